// The banner and the progress strip over a long, scrolled list: they stay in view, take a bounded
// share of it, are drawn above the rows, and the rows in view stay where they are while a command
// starts, runs and answers.
import { describe, test } from "node:test";
import assert from "node:assert/strict";

import { answersWithOverview, startAnswers, useBrowser, withPage } from "./harness.mjs";
import * as fx from "./fixtures.mjs";

const holder = useBrowser();

const COUNT = 300;
const nameOf = (i) => `World ${String(i).padStart(3, "0")}`;
const worlds = (saved = -1) => Array.from({ length: COUNT }, (_, i) =>
  fx.liveWorld({ folder: `w${i}`, name: nameOf(i), ...(i === saved ? { saved: true, saved_label: "Saved in the vault" } : {}) }));
const answers = (extra = {}) => ({ ...startAnswers(), overview: { value: fx.overview({ live: worlds() }) }, ...extra });

const SIZES = [
  { label: "1180x820", viewport: { width: 1180, height: 820 }, zoom: 1 },
  { label: "900x600", viewport: { width: 900, height: 600 }, zoom: 1 },
  { label: "900x600 at 120%", viewport: { width: 900, height: 600 }, zoom: 1.2 },
];
// At the largest zoom too, in the middle of the list only: at the end a row there is taller than
// what the footer and the feedback leave of the view.
const LARGEST = { label: "900x600 at 200%", viewport: { width: 900, height: 600 }, zoom: 2 };
const BOUNDED = [...SIZES.flatMap((size) => ["middle", "end"].map((place) => ({ size, place }))), { size: LARGEST, place: "middle" }];

// Nothing to say: every world saved, so no standing banner.
const savedWorlds = () => Array.from({ length: COUNT }, (_, i) =>
  fx.liveWorld({ folder: `w${i}`, name: nameOf(i), saved: true, saved_label: "Saved in the vault" }));
const QUIET_SIZES = [
  { label: "1180x820", viewport: { width: 1180, height: 820 }, zoom: 1 },
  { label: "900x600", viewport: { width: 900, height: 600 }, zoom: 1 },
  { label: "1180x820 at 200%", viewport: { width: 1180, height: 820 }, zoom: 2 },
  { label: "900x600 at 200%", viewport: { width: 900, height: 600 }, zoom: 2 },
];

// Scrolls the list so that row `index` lies at `place` (the middle of the view, its bottom edge,
// just below the stuck feedback, or the end of the list), and waits until the feedback is stuck.
async function scrollTo(p, index, place) {
  await p.fake(([at, where]) => {
    const row = document.querySelectorAll("#grid .row")[at];
    if (where === "end") window.scrollTo(0, document.documentElement.scrollHeight);
    else row.scrollIntoView({ block: { bottom: "end", middle: "center", top: "start" }[where] });
  }, [index, place]);
  // Attached, not visible: with nothing to show, the stuck feedback has no height.
  await p.page.waitForSelector("#feedback.stuck", { state: "attached" });
  if (place === "top") await p.fake(() => window.scrollBy(0, -document.getElementById("feedback").getBoundingClientRect().height));
}

// The view's height, the feedback's box and that of the row named `name`, in the view's pixels.
const layout = (p, name) => p.fake((wanted) => {
  const box = (node) => {
    const { top, bottom, left, right } = node.getBoundingClientRect();
    return { top, bottom, left, right };
  };
  const row = [...document.querySelectorAll("#grid .row")].find((r) => r.querySelector(".row-name").textContent === wanted);
  const shown = [...document.querySelectorAll("#banner, #progress")].filter((n) => !n.classList.contains("hidden"));
  return { view: innerHeight, feedback: box(document.getElementById("feedback")), row: row && box(row), shown: shown.map((n) => ({ id: n.id, ...box(n) })) };
}, name);

// The banner and the strip that show are these, and lie in the view.
function assertShown(seen, ids, what) {
  assert.deepEqual(seen.shown.map((s) => s.id), ids, what);
  for (const part of seen.shown) assert.ok(part.top >= 0 && part.bottom <= seen.view, `${what}: ${part.id} in view ${JSON.stringify(seen)}`);
}

// The points of a grid over the feedback's box where something else than the feedback is on top.
const pointsNotOnFeedback = (p) => p.fake(() => {
  const feedback = document.getElementById("feedback");
  const { left, right, top, bottom } = feedback.getBoundingClientRect();
  const wrong = [];
  for (let i = 0; i <= 24; i += 1) {
    for (let j = 0; j <= 8; j += 1) {
      const x = left + 1 + ((right - left - 2) * i) / 24;
      const y = top + 1 + ((bottom - top - 2) * j) / 8;
      const hit = document.elementFromPoint(x, y);
      if (!hit || !feedback.contains(hit)) wrong.push({ x, y, hit: hit?.className ?? null });
    }
  }
  return wrong;
});

// The points of a grid over each row in view where something else than that row is on top.
const rowPointsOffRow = (p) => p.fake(() => {
  const wrong = [];
  for (const row of document.querySelectorAll("#grid .row:not([hidden])")) {
    const { left, right, top, bottom } = row.getBoundingClientRect();
    for (let i = 0; i <= 16; i += 1) {
      for (let j = 0; j <= 6; j += 1) {
        const x = left + 1 + ((right - left - 2) * i) / 16;
        const y = top + 1 + ((bottom - top - 2) * j) / 6;
        if (y < 0 || y >= innerHeight) continue;
        const hit = document.elementFromPoint(x, y);
        if (!hit || !row.contains(hit)) wrong.push({ row: row.querySelector(".row-name").textContent, x, y, hit: hit?.id || hit?.className || null });
      }
    }
  }
  return wrong;
});

describe("the stuck feedback over 300 rows", () => {
  for (const size of SIZES) {
    test(`at ${size.label} the clicked row stays where it is while the strip comes and goes, with nothing of a row over the feedback`, async () => {
      const storage = { "corvanel-zoom": String(size.zoom) };
      await withPage(holder, { answers: answers({ save_to_vault: { hold: true } }), viewport: size.viewport, storage }, async (p) => {
        const cases = [
          { index: 150, place: "middle" },
          { index: 200, place: "top" },
          { index: 60, place: "bottom" },
          { index: COUNT - 1, place: "end" },
        ];
        for (const c of cases) {
          const name = nameOf(c.index);
          const what = `${c.place}, ${name}`;
          await scrollTo(p, c.index, c.place);
          const before = await layout(p, name);
          assert.ok(before.row.top >= before.feedback.bottom - 0.5 && before.row.bottom <= before.view + 0.5, `${what}: in view ${JSON.stringify(before)}`);
          const tops = [before.row.top];

          await p.clickRowButton(name, "Save to vault");
          assert.equal((await p.progress())?.label, "Saving to the vault…", what);
          const running = await layout(p, name);
          assertShown(running, ["banner", "progress"], `${what}: running`);
          tops.push(running.row.top);
          assert.deepEqual(await pointsNotOnFeedback(p), [], `${what}: running`);

          await p.hold("overview");
          await p.release("save_to_vault", "Saved.");
          assert.equal((await p.progress())?.label, "Refreshing…", what);
          tops.push((await layout(p, name)).row.top);
          assert.deepEqual(await pointsNotOnFeedback(p), [], `${what}: refreshing`);

          await p.fake((live) => window.__fake.release("overview", { value: live }), fx.overview({ live: worlds(c.index) }));
          await p.settle();
          assert.equal(await p.progress(), null, what);
          assert.deepEqual(await p.banner(), { text: "Saved.", kind: "ok" }, what);
          const after = await layout(p, name);
          assertShown(after, ["banner"], `${what}: done`);
          tops.push(after.row.top);
          for (const top of tops) assert.ok(Math.abs(top - tops[0]) <= 0.5, `${what}: the row's top before, running, refreshing and after: ${tops}`);
          assert.ok(after.row.top >= after.feedback.bottom - 0.5, `${what}: not covered ${JSON.stringify(after)}`);

          await p.answer("overview", fx.overview({ live: worlds() }));
          await p.fake(() => load());
          await p.hold("save_to_vault");
        }
        // The stuck backdrop is opaque: no row shows through it.
        assert.match(await p.fake(() => getComputedStyle(document.getElementById("feedback")).backgroundColor), /^rgb\(/);
      });
    });
  }

  for (const size of QUIET_SIZES) {
    test(`at ${size.label}, with nothing to show, the feedback lies over no row, before a command and after one that answers no message, and the clicked row stays where it is`, async () => {
      const storage = { "corvanel-zoom": String(size.zoom) };
      const answers = answersWithOverview(fx.overview({ live: savedWorlds() }), { put_away: { hold: true } });
      await withPage(holder, { answers, viewport: size.viewport, storage }, async (p) => {
        for (const place of ["middle", "top"]) {
          const name = nameOf(150);
          await scrollTo(p, 150, place);
          const before = await layout(p, name);
          assertShown(before, [], `${place}: before`);
          assert.ok(before.row.top >= -0.5 && before.row.bottom <= before.view + 0.5, `${place}: in view ${JSON.stringify(before)}`);
          assert.deepEqual(await rowPointsOffRow(p), [], `${place}: before`);
          const tops = [before.row.top];

          await p.clickRowButton(name, "Put away");
          await p.click("#modal-ok");
          assert.equal((await p.progress())?.label, "Putting away…", place);
          const running = await layout(p, name);
          assertShown(running, ["progress"], `${place}: running`);
          tops.push(running.row.top);
          assert.deepEqual(await pointsNotOnFeedback(p), [], `${place}: running`);

          await p.release("put_away", "");
          assert.equal(await p.progress(), null, place);
          assert.equal(await p.banner(), null, place);
          const after = await layout(p, name);
          assertShown(after, [], `${place}: after`);
          tops.push(after.row.top);
          for (const top of tops) assert.ok(Math.abs(top - tops[0]) <= 0.5, `${place}: the row's top before, running and after: ${tops}`);
          assert.deepEqual(await rowPointsOffRow(p), [], `${place}: after`);
          await p.hold("put_away");
        }
      });
    });
  }

  // A save into a nearly full disk: fourteen failures, each with a long path.
  const failures = Array.from({ length: 14 }, (_, i) =>
    `${nameOf(i + 3)}: copying /home/player/.local/share/mcpelauncher/games/com.mojang/minecraftWorlds/${"Xq7LmN2pRt".repeat(8)}${i}/db/00${i}123.ldb: No space left on device (os error 28)`);
  const LONG_ERROR = `Saved 12, but 14 failed — ${failures.join("; ")}`;

  for (const { size, place } of BOUNDED) {
    test(`at ${size.label}, scrolled to the ${place}, a 14-part error takes at most a third of the view, all of it readable, and the rows below take clicks`, async () => {
      const storage = { "corvanel-zoom": String(size.zoom) };
      await withPage(holder, { answers: answers({ save_all: { hold: true } }), viewport: size.viewport, storage }, async (p) => {
        await p.click("#main-action");
        await scrollTo(p, place === "end" ? COUNT - 1 : 150, place);
        await p.reject("save_all", LONG_ERROR);
        assert.deepEqual(await p.banner(), { text: LONG_ERROR, kind: "error" });
        const seen = await p.fake(() => {
          const feedback = document.getElementById("feedback").getBoundingClientRect();
          const node = document.getElementById("banner");
          const box = node.getBoundingClientRect();
          const wraps = node.scrollWidth <= node.clientWidth;
          // Scrolled within the banner, the message's last word is in the banner's box.
          node.scrollTop = node.scrollHeight;
          const range = document.createRange();
          range.setStart(node.firstChild, node.firstChild.length - 5);
          range.setEnd(node.firstChild, node.firstChild.length);
          const end = range.getBoundingClientRect();
          const lastSeen = end.top >= box.top - 0.5 && end.bottom <= box.bottom + 0.5;
          // A row button below the feedback is what a click at its centre lands on.
          const button = [...document.querySelectorAll("#grid .row button")]
            .find((b) => b.getBoundingClientRect().top > feedback.bottom + 4 && b.getBoundingClientRect().bottom < innerHeight);
          const b = button.getBoundingClientRect();
          const onTop = document.elementFromPoint((b.left + b.right) / 2, (b.top + b.bottom) / 2) === button;
          return { view: innerHeight, height: feedback.height, top: feedback.top, wraps, lastSeen, onTop };
        });
        assert.ok(seen.top >= -0.5 && seen.height <= seen.view / 3 + 1, `the feedback within a third of the view ${JSON.stringify(seen)}`);
        assert.deepEqual([seen.wraps, seen.lastSeen, seen.onTop], [true, true, true], JSON.stringify(seen));
      });
    });
  }
});
