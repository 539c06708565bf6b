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
  // Each change of the strip or the banner, as it happens: the top of the row named `name` and the
  // points of a grid over the stuck feedback where something else than the feedback is on top.
  const watchFeedback = (name) => page.session.execute(
    `const row = [...document.querySelectorAll("#grid .row")].find((r) => r.querySelector(".row-name").textContent === arguments[0]);
     const feedback = document.getElementById("feedback");
     const seen = () => {
       const { left, right, top, bottom } = feedback.getBoundingClientRect();
       const covered = [];
       for (let i = 0; i <= 16; i += 1) {
         for (let j = 0; j <= 6; j += 1) {
           const x = left + 1 + ((right - left - 2) * i) / 16;
           const y = top + 1 + ((bottom - top - 2) * j) / 6;
           const hit = document.elementFromPoint(x, y);
           if (!hit || !feedback.contains(hit)) covered.push([x, y, hit?.className ?? null]);
         }
       }
       window.feedbackLog.push({ strip: document.getElementById("progress").className, row: row.getBoundingClientRect().top, covered });
     };
     window.feedbackLog = [];
     seen();
     new MutationObserver(seen).observe(feedback, { attributes: true, childList: true, characterData: true, subtree: true });`,
    [name],
  );

  test("at 900x600, scrolled to the middle, Back up leaves its row where it is below the stuck feedback, which no row covers, and a 14-part error takes at most a third of the view", async () => {
    await page.session.setWindowRect({ width: 900, height: 600 });
    await page.session.until("the size 900x600", "return innerWidth === 900 && innerHeight === 600;");
    const name = nameOf(150);
    await page.session.execute(
      `[...document.querySelectorAll("#grid .row")].find((r) => r.querySelector(".row-name").textContent === arguments[0]).scrollIntoView({ block: "center" });`,
      [name]);
    await page.session.until("the feedback stuck", "return document.getElementById('feedback').classList.contains('stuck');");
    await watchFeedback(name);
    const end = await page.act(() => page.press(name, "Back up"));
    assert.equal(end.kind, "ok", end.text);
    const log = await page.session.execute("return window.feedbackLog;");
    assert.ok(log.some((entry) => entry.strip === "progress"), JSON.stringify(log));
    for (const entry of log) {
      assert.ok(Math.abs(entry.row - log[0].row) <= 0.5, `the row's top at each change ${JSON.stringify(log.map((e) => e.row))}`);
      assert.deepEqual(entry.covered, [], "nothing of a row over the feedback");
    }
    await page.screenshot("window-many-vault-middle-backed-up");

    // The message a save into a nearly full disk answers, as the page shows it.
    const failures = Array.from({ length: 14 }, (_, i) =>
      `${nameOf(i + 3)}: copying ${user.worldsFolder}/w${i + 3}/db/${"000123".repeat(12)}.ldb: No space left on device (os error 28)`);
    const message = `Saved 12, but 14 failed — ${failures.join("; ")}`;
    const seen = await page.session.execute(
      `banner(arguments[0], "error");
       const feedback = document.getElementById("feedback").getBoundingClientRect();
       const node = document.getElementById("banner");
       const button = [...document.querySelectorAll("#grid .row button")]
         .find((b) => b.getBoundingClientRect().top > feedback.bottom + 4 && b.getBoundingClientRect().bottom < innerHeight);
       const b = button.getBoundingClientRect();
       return {
         view: innerHeight, top: feedback.top, height: feedback.height, text: node.textContent,
         wraps: node.scrollWidth <= node.clientWidth, scrolls: node.scrollHeight > node.clientHeight,
         onTop: document.elementFromPoint((b.left + b.right) / 2, (b.top + b.bottom) / 2) === button,
       };`,
      [message]);
    assert.equal(seen.text, message);
    assert.ok(seen.top >= -0.5 && seen.height <= seen.view / 3 + 1, `within a third of the view ${JSON.stringify({ ...seen, text: undefined })}`);
    assert.deepEqual([seen.wraps, seen.scrolls, seen.onTop], [true, true, true]);
    await page.screenshot("window-many-vault-middle-long-error");
  });
});
