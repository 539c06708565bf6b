// Three hundred small worlds, each with a picture of its own, through the page in the real window:
// the search finds one of them and it is saved into the vault; then every world is saved and each
// world tab is kept as a screenshot, for the eye.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { TestUser, startDriven, vaultWorlds, levelNameOf, worldPicture, writeGameWorld } from "./program.mjs";
import { PageUser } from "./page.mjs";

const COUNT = 300;
const nameOf = (i) => `World ${String(i).padStart(3, "0")}`;

describe("three hundred worlds through the page", () => {
  const user = new TestUser("corvanel-many-worlds-");
  for (let i = 1; i <= COUNT; i++) {
    const world = writeGameWorld(user, `w${i}`, nameOf(i), 1, 512);
    fs.writeFileSync(path.join(world, "world_icon.jpeg"), worldPicture(i));
  }

  let driven;
  let page;

  before(async () => {
    driven = await startDriven(user);
    page = new PageUser(driven.session);
    await page.useWallpaper("snow");
    await page.waitForNames("the game's worlds", (names) => names.length === COUNT, "row", 60000);
  });
  after(async () => {
    await driven?.end();
    user.remove();
  });

  test("the search finds one world of 300, and Save to vault saves that one", async () => {
    await page.screenshot("window-many-live");
    await page.session.execute(
      `const field = document.getElementById("search");
       field.value = "world 123";
       field.dispatchEvent(new Event("input"));`);
    assert.deepEqual(await page.waitForNames("the one world found", (names) => names.length === 1), [nameOf(123)]);
    const end = await page.act(() => page.press(nameOf(123), "Save to vault"));
    assert.equal(end.kind, "ok", end.text);
    assert.ok((await page.chips(nameOf(123))).includes("Saved in the vault"));
    assert.deepEqual(vaultWorlds(user).map((world) => levelNameOf(world.folder)), [nameOf(123)]);

    await page.session.execute(
      `const field = document.getElementById("search");
       field.value = "";
       field.dispatchEvent(new Event("input"));`);
    await page.waitForNames("every world again", (names) => names.length === COUNT);
    assert.equal(await page.session.execute("return document.getElementById('main-action').textContent;"), `Save ${COUNT - 1} worlds to the vault`);
  });

  test("every world saved, and each world tab with 300 of them", async () => {
    const end = await page.act(() => page.pressAt("#main-action"), 300000);
    assert.equal(end.kind, "ok", end.text);
    assert.equal(vaultWorlds(user).length, COUNT);
    await page.screenshot("window-many-live-saved");
    await page.tab("vault");
    await page.waitForNames("the vault's worlds", (names) => names.length === COUNT);
    await page.screenshot("window-many-vault");
    await page.session.execute("document.getElementById('grid').lastElementChild.scrollIntoView();");
    await page.screenshot("window-many-vault-end");
  });

  // Where the banner and the row named `name` lie in the view.
  const feedbackLayout = (name) => page.session.execute(
    `const box = (node) => { const { top, bottom } = node.getBoundingClientRect(); return { top, bottom }; };
     const row = [...document.querySelectorAll("#grid .row")].find((r) => r.querySelector(".row-name").textContent === arguments[0]);
     return { view: innerHeight, banner: box(document.getElementById("banner")), row: box(row) };`,
    [name],
  );

  test("at the end of the long list, at the window's first and smallest sizes, Share's banner is in view above the uncovered row", async () => {
    for (const [label, size] of [["start", null], ["smallest", { width: 900, height: 600 }]]) {
      if (size) await page.session.setWindowRect(size);
      // The view may take the window's new size a moment after the window has it: measured before,
      // the page would still be laid out for the old one.
      const { width, height } = size ?? (await page.session.windowRect());
      await page.session.until(`the ${label} size, ${width}x${height}`, "return innerWidth === arguments[0] && innerHeight === arguments[1];", [width, height]);
      await page.session.execute("window.scrollTo(0, document.documentElement.scrollHeight);");
      const names = await page.names();
      const last = names[names.length - 1];
      const end = await page.act(() => page.press(last, "Share"));
      assert.equal(end.kind, "ok", end.text);
      const seen = await feedbackLayout(last);
      assert.ok(seen.banner.top >= 0 && seen.banner.bottom <= seen.view, `${label}: the banner in view ${JSON.stringify(seen)}`);
      assert.ok(seen.row.top >= seen.banner.bottom - 0.5 && seen.row.bottom <= seen.view + 0.5, `${label}: the row shown whole ${JSON.stringify(seen)}`);
      await page.screenshot(`window-many-vault-end-shared-${label}`);
    }
  });
  // Where things lie in the view's pixels, at any zoom of the page: offsetTop and offsetHeight
  // count the page's pixels, which the body's zoom scales, and elementFromPoint takes the view's.
  // (Under that zoom the web view's client rectangles count in neither.) rowTop is the first line
  // of the row at which a click lands on it; covered gives the points of a grid over the
  // feedback's box where something else than the feedback is on top.
  const GEOMETRY = `
    const zoom = currentZoom();
    const feedback = document.getElementById("feedback");
    const box = (node) => {
      let top = 0;
      let left = 0;
      for (let n = node; n; n = n.offsetParent) {
        top += n.offsetTop;
        left += n.offsetLeft;
      }
      return { top: top * zoom - scrollY, bottom: (top + node.offsetHeight) * zoom - scrollY,
               left: left * zoom - scrollX, right: (left + node.offsetWidth) * zoom - scrollX };
    };
    const rowNamed = (name) => [...document.querySelectorAll("#grid .row:not([hidden])")].find((r) => r.querySelector(".row-name").textContent === name);
    const rowTop = (name) => {
      const row = rowNamed(name);
      const x = box(row).left + 10;
      for (let y = 0; y < innerHeight; y += 1) if (row.contains(document.elementFromPoint(x, y))) return y;
      return null;
    };
    const covered = () => {
      const { left, right, top, bottom } = box(feedback);
      const wrong = [];
      for (let i = 0; i <= 16; i += 1) {
        for (let j = 0; j <= 6; j += 1) {
          const x = left + 2 + ((right - left - 4) * i) / 16;
          const y = top + 2 + ((bottom - top - 4) * j) / 6;
          const hit = document.elementFromPoint(x, y);
          if (!hit || !feedback.contains(hit)) wrong.push([x, y, hit?.className ?? null]);
        }
      }
      return wrong;
    };`;

  // Each change of the strip or the banner, as it happens: the top of the row named `name`, the
  // stuck feedback's top and the points where something else than the feedback is on top of it.
  const watchFeedback = (name) => page.session.execute(
    `${GEOMETRY}
     const seen = () => window.feedbackLog.push({
       strip: document.getElementById("progress").className, row: rowTop(arguments[0]), top: box(feedback).top, covered: covered(),
     });
     window.feedbackLog = [];
     seen();
     window.feedbackWatch?.disconnect();
     window.feedbackWatch = new MutationObserver(seen);
     window.feedbackWatch.observe(feedback, { attributes: true, childList: true, characterData: true, subtree: true });`,
    [name],
  );

  // Sets the page's zoom and scrolls the list so that its 151st row is in the middle of the view,
  // or to the list's end; gives the name of the row at that place.
  async function scrollAt(zoom, place) {
    await page.session.execute("applyZoom(arguments[0]);", [zoom]);
    const name = await page.session.execute(
      `const rows = [...document.querySelectorAll("#grid .row:not([hidden])")];
       if (arguments[0] === "end") {
         window.scrollTo(0, document.documentElement.scrollHeight);
         return rows[rows.length - 1].querySelector(".row-name").textContent;
       }
       rows[150].scrollIntoView({ block: "center" });
       return rows[150].querySelector(".row-name").textContent;`,
      [place]);
    await page.session.until("the feedback stuck", "return document.getElementById('feedback').classList.contains('stuck');");
    return name;
  }

  for (const zoom of [1, 1.2]) {
    const percent = Math.round(zoom * 100);
    test(`at 900x600 and ${percent}%, scrolled to the middle and to the end, Back up leaves its row where it is below the stuck feedback, which no row covers`, async () => {
      await page.session.setWindowRect({ width: 900, height: 600 });
      await page.session.until("the size 900x600", "return innerWidth === 900 && innerHeight === 600;");
      for (const place of ["middle", "end"]) {
        const name = await scrollAt(zoom, place);
        await watchFeedback(name);
        // WebDriver aims its clicks without the page's zoom: zoomed, the click is the page's own.
        const end = await page.act(() => (zoom === 1
          ? page.press(name, "Back up")
          : page.session.execute(
            `${GEOMETRY}
             [...rowNamed(arguments[0]).querySelectorAll("button")].find((b) => b.textContent === "Back up").click();`,
            [name])));
        assert.equal(end.kind, "ok", end.text);
        const log = await page.session.execute("return window.feedbackLog;");
        assert.ok(log.some((entry) => entry.strip === "progress"), JSON.stringify(log));
        assert.ok(log[0].row !== null, `${place}: the row in view ${JSON.stringify(log[0])}`);
        for (const entry of log) {
          assert.ok(Math.abs(entry.row - log[0].row) <= 1, `${place}: the row's top at each change ${JSON.stringify(log.map((e) => e.row))}`);
          assert.ok(Math.abs(entry.top) <= 1.5, `${place}: the feedback at the top of the view ${JSON.stringify(entry)}`);
          assert.deepEqual(entry.covered, [], `${place}: nothing of a row over the feedback`);
        }
        await page.screenshot(`window-many-vault-${place}-backed-up-${percent}`);
      }
    });
  }

  test("at 900x600 and 60%, 100% and 120%, a 14-part error takes at most a third of the view, all of it readable, the rows below take clicks and stay where they are, with the strip too", async () => {
    await page.session.setWindowRect({ width: 900, height: 600 });
    await page.session.until("the size 900x600", "return innerWidth === 900 && innerHeight === 600;");
    // The message a save into a nearly full disk answers, as the page shows it.
    const failures = Array.from({ length: 14 }, (_, i) =>
      `${nameOf(i + 3)}: copying ${user.worldsFolder}/w${i + 3}/db/${"000123".repeat(12)}.ldb: No space left on device (os error 28)`);
    const message = `Saved 12, but 14 failed — ${failures.join("; ")}`;
    for (const zoom of [0.6, 1, 1.2]) {
      const percent = Math.round(zoom * 100);
      const name = await scrollAt(zoom, "middle");
      const measure = (change) => page.session.execute(
        `${GEOMETRY}
         ${change}
         const fb = box(feedback);
         const node = document.getElementById("banner");
         const button = [...document.querySelectorAll("#grid .row button")]
           .find((b) => box(b).top > fb.bottom + 4 && box(b).bottom < innerHeight);
         const b = box(button);
         return {
           view: innerHeight, top: fb.top, height: fb.bottom - fb.top, text: node.textContent, row: rowTop(arguments[1]), covered: covered(),
           wraps: node.scrollWidth <= node.clientWidth, scrolls: node.scrollHeight > node.clientHeight,
           onTop: document.elementFromPoint((b.left + b.right) / 2, (b.top + b.bottom) / 2) === button,
         };`,
        [message, name]);
      const steps = [
        ["before", ""],
        ["the error", `banner(arguments[0], "error");`],
        ["the strip", `showProgress("Refreshing…", 0, 0);`],
        ["the strip gone", "hideProgress();"],
      ];
      const seen = [];
      for (const [what, change] of steps) {
        seen.push({ what, ...(await measure(change)) });
        if (what === "the error") await page.screenshot(`window-many-vault-middle-long-error-${percent}`);
        if (what === "the strip") await page.screenshot(`window-many-vault-middle-long-error-strip-${percent}`);
      }
      const brief = (entry) => JSON.stringify({ ...entry, text: undefined });
      // About a third: at 60% the web view's smallest font (9 px) draws the strip's text larger
      // than the style sheet's size, and the strip takes a few pixels more than its room.
      const bound = (view) => view / 3 + (zoom < 1 ? 3 : 1.5);
      for (const entry of seen) {
        const what = `${percent}%, ${entry.what}`;
        assert.ok(entry.row !== null && Math.abs(entry.row - seen[0].row) <= 1, `${what}: the row's top ${seen.map((e) => e.row)}`);
        assert.ok(Math.abs(entry.top) <= 1.5 && entry.height <= bound(entry.view), `${what}: within a third of the view ${brief(entry)}`);
        assert.deepEqual(entry.covered, [], `${what}: nothing of a row over the feedback`);
        assert.equal(entry.onTop, true, `${what}: a row's button below takes the click ${brief(entry)}`);
        if (entry.what === "before") continue;
        assert.equal(entry.text, message, what);
        assert.deepEqual([entry.wraps, entry.scrolls], [true, true], `${what}: ${brief(entry)}`);
      }
    }
    await page.session.execute("applyZoom(1);");
  });

  test("at 900x600 and 100% and 200%, scrolled to the middle, with nothing to show the feedback lies over no row", async () => {
    await page.session.setWindowRect({ width: 900, height: 600 });
    await page.session.until("the size 900x600", "return innerWidth === 900 && innerHeight === 600;");
    for (const zoom of [1, 2]) {
      const percent = Math.round(zoom * 100);
      await scrollAt(zoom, "middle");
      // Every world is saved: the overview read again leaves no standing banner.
      assert.equal(await page.session.executeAsync("const done = arguments[0]; load().then(() => done(true), (e) => done(String(e)));"), true);
      const seen = await page.session.execute(
        `${GEOMETRY}
         const shown = [...feedback.children].filter((node) => !node.classList.contains("hidden")).map((node) => node.id);
         const wrong = [];
         // The offsets count whole page pixels, so an edge of a row whose height is not whole lies
         // up to a page pixel (the zoom's view pixels) off: the grid keeps that far inside.
         const inset = 2 * zoom;
         for (const row of document.querySelectorAll("#grid .row:not([hidden])")) {
           const { left, right, top, bottom } = box(row);
           for (let i = 0; i <= 16; i += 1) {
             for (let j = 0; j <= 6; j += 1) {
               const x = left + inset + ((right - left - 2 * inset) * i) / 16;
               const y = top + inset + ((bottom - top - 2 * inset) * j) / 6;
               if (y < 0 || y >= innerHeight) continue;
               const hit = document.elementFromPoint(x, y);
               if (!hit || !row.contains(hit)) wrong.push([x, y, hit?.id || hit?.className || null]);
             }
           }
         }
         return { shown, stuck: feedback.classList.contains("stuck"), wrong };`);
      assert.deepEqual(seen, { shown: [], stuck: true, wrong: [] }, `${percent}%`);
      await page.screenshot(`window-many-vault-middle-quiet-${percent}`);
    }
    await page.session.execute("applyZoom(1);");
  });
});
