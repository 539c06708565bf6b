// The look's script and rules: zoom, sizes and dates as the page writes them, the hidden rule and
// the slot grid.
import { describe, test } from "node:test";
import assert from "node:assert/strict";

import { startAnswers, useBrowser, withPage } from "./harness.mjs";
import * as fx from "./fixtures.mjs";

const holder = useBrowser();

const zoomNow = (p) => p.fake(() => [document.body.style.zoom, localStorage.getItem("corvanel-zoom")]);

describe("zoom", () => {
  test("the stored level is read at start, clamped and stored back", async () => {
    const cases = [
      { stored: null, level: "1" },
      { stored: "5", level: "2" },
      { stored: "0", level: "1" },
      { stored: "abc", level: "1" },
      { stored: "0.3", level: "0.6" },
      { stored: "1.2", level: "1.2" },
      { stored: "1.5x", level: "1.5" },
    ];
    await withPage(holder, {}, async (p) => {
      for (const c of cases) {
        await p.fake((text) => {
          if (text === null) localStorage.removeItem("corvanel-zoom");
          else localStorage.setItem("corvanel-zoom", text);
        }, c.stored);
        await p.page.reload();
        await p.settle();
        assert.deepEqual(await zoomNow(p), [c.level, c.level], `stored ${c.stored}`);
      }
    });
  });

  test("keys step, reset and clamp, with their size banner", async () => {
    const cases = [
      { keys: ["Control+Equal", "Control+Equal", "Control+Equal"], level: "1.3", banner: "Size 130%" },
      { keys: ["Control+Shift+Equal"], level: "1.4", banner: "Size 140%" },
      { keys: ["Control+Digit0"], level: "1", banner: "Size reset" },
      { keys: ["Control+Minus"], level: "0.9", banner: "Size 90%" },
      { keys: ["Control+Equal"], level: "1", banner: "Size reset" },
      { keys: Array(15).fill("Control+Equal"), level: "2", banner: "Size 200%" },
      { keys: Array(20).fill("Control+Minus"), level: "0.6", banner: "Size 60%" },
    ];
    await withPage(holder, {}, async (p) => {
      for (const c of cases) {
        for (const key of c.keys) await p.page.keyboard.press(key);
        assert.deepEqual(await zoomNow(p), [c.level, c.level], c.keys.join(" "));
        assert.deepEqual(await p.banner(), { text: c.banner, kind: "ok" });
      }
      // Keys without Ctrl, and other Ctrl keys, keep their own effect.
      const prevented = await p.fake(() => ["=", "a", "0"].map((key, i) => {
        const event = new KeyboardEvent("keydown", { key, ctrlKey: i === 1, cancelable: true });
        window.dispatchEvent(event);
        return event.defaultPrevented;
      }));
      assert.deepEqual(prevented, [false, false, false]);
      await p.page.fill("#search", "=-0");
      assert.equal(await p.page.inputValue("#search"), "=-0");
      assert.equal((await zoomNow(p))[0], "0.6");
    });
  });

  test("the size banner goes after 1200 ms and gives back the banner it replaced, unless a real message replaced it", async () => {
    const standing = { text: "1 world is not saved in the vault yet.", kind: "" };
    await withPage(holder, { answers: { ...startAnswers(), back_up: { value: "Backed up." } } }, async (p) => {
      assert.deepEqual(await p.banner(), standing);
      await p.page.keyboard.press("Control+Equal");
      await p.runFor(1199);
      assert.equal((await p.banner()).text, "Size 110%");
      await p.runFor(1);
      assert.deepEqual(await p.banner(), standing, "the standing banner is back");
      await p.page.keyboard.press("Control+Minus");
      await p.runFor(600);
      await p.page.keyboard.press("Control+Minus");
      await p.runFor(1200);
      assert.deepEqual(await p.banner(), standing, "also after two steps");
      await p.fake(() => clearBanner());
      await p.page.keyboard.press("Control+Digit0");
      await p.runFor(1200);
      assert.equal(await p.banner(), null, "a note over no banner leaves none");

      await p.page.keyboard.press("Control+Equal");
      await p.runFor(600);
      await p.page.keyboard.press("Control+Equal");
      await p.runFor(600);
      assert.equal((await p.banner()).text, "Size 120%", "each step starts the timer again");
      await p.tab("vault");
      await p.clickRowButton("Snowy Peaks", "Back up");
      await p.runFor(1200);
      assert.deepEqual(await p.banner(), { text: "Backed up.", kind: "ok" });
      await p.page.keyboard.press("Control+Equal");
      await p.runFor(1200);
      assert.deepEqual(await p.banner(), { text: "Backed up.", kind: "ok" }, "a command's message is given back too");
    });
  });

  test("Ctrl and the wheel zoom without scrolling; the level survives a reload", async () => {
    const many = Array.from({ length: 30 }, (_, i) => fx.liveWorld({ folder: `w${i}`, name: `World ${i}` }));
    await withPage(holder, { answers: { ...startAnswers(), overview: { value: fx.overview({ live: many }) } } }, async (p) => {
      await p.page.mouse.move(600, 500);
      await p.page.keyboard.down("Control");
      await p.page.mouse.wheel(0, -120);
      await p.page.mouse.wheel(0, -120);
      await p.page.mouse.wheel(0, 120);
      await p.page.keyboard.up("Control");
      await p.settle();
      assert.deepEqual(await zoomNow(p), ["1.1", "1.1"]);
      assert.equal(await p.fake(() => window.scrollY), 0);
      // The page can scroll: without Ctrl the wheel does.
      await p.page.mouse.wheel(0, 300);
      await p.page.waitForFunction(() => window.scrollY > 0);

      await p.page.reload();
      await p.settle();
      assert.deepEqual(await zoomNow(p), ["1.1", "1.1"]);
    });
  });

  test("zoom reflows the layout instead of scaling it", async () => {
    await withPage(holder, {}, async (p) => {
      const rowWidth = () => p.page.$eval(".row", (row) => row.getBoundingClientRect().width);
      const before = await rowWidth();
      await p.fake(() => applyZoom(2));
      // A reflowed row still fits the window (in the zoomed page's own pixels).
      const after = await rowWidth();
      assert.ok(after < before, `${after} < ${before}`);
      assert.equal(await p.fake(() => document.documentElement.scrollWidth <= window.innerWidth), true);
    });
  });
});

describe("sizes and dates", () => {
  test("humanSize", async () => {
    const KiB = 1024;
    const MiB = KiB * KiB;
    const GiB = MiB * KiB;
    const cases = [
      [0, "0 B"], [1023, "1023 B"], [1024, "1 KB"], [1536, "2 KB"], [MiB - 1, "1024 KB"],
      [MiB, "1.0 MB"], [5 * MiB, "5.0 MB"], [10 * MiB - 1000, "10.0 MB"], [10 * MiB, "10 MB"],
      [1.5 * GiB, "1.5 GB"], [2 * 1024 * GiB, "2048 GB"], [9.94 * GiB, "9.9 GB"], [512 * MiB, "512 MB"],
    ];
    await withPage(holder, {}, async (p) => {
      const shown = await p.fake((sizes) => sizes.map((s) => humanSize(s)), cases.map(([bytes]) => bytes));
      assert.deepEqual(shown, cases.map(([, text]) => text));
    });
  });

  test("fmtTime", async () => {
    const HOUR = 3600;
    const DAY = 24 * HOUR;
    // Seconds before now (page time: 2025-06-15 12:00:01 UTC), or an absolute value.
    const cases = [
      [{ absolute: null }, "never played"],
      [{ absolute: 0 }, "never played"],
      [{ ago: 23 * HOUR + 59 * 60 }, "played today"],
      [{ ago: DAY }, "played yesterday"],
      [{ ago: 2 * DAY }, "played 2 days ago"],
      [{ ago: 29 * DAY + 23 * HOUR }, "played 29 days ago"],
      [{ ago: 30 * DAY }, "played May 2025"],
      [{ absolute: Date.UTC(2025, 2, 3) / 1000 }, "played Mar 2025"],
      [{ ago: -HOUR }, "played today"],
      [{ absolute: -9223372036854775808 }, "never played"],
    ];
    await withPage(holder, {}, async (p) => {
      const shown = await p.fake((times) => {
        const now = Math.floor(Date.now() / 1000);
        return times.map((t) => fmtTime("ago" in t ? now - t.ago : t.absolute));
      }, cases.map(([time]) => time));
      assert.deepEqual(shown, cases.map(([, text]) => text));
    });
  });
});

describe("rules of the style sheet", () => {
  test("hidden wins over every class that lays an element out", async () => {
    await withPage(holder, {}, async (p) => {
      const shown = await p.fake(() => {
        const classes = ["banner hidden", "banner error hidden", "banner ok hidden", "progress hidden", "modal hidden", "account hidden"];
        const ids = ["banner", "banner", "banner", "progress", "modal", "account"];
        return classes.map((className, i) => {
          const node = document.getElementById(ids[i]);
          node.className = className;
          return getComputedStyle(node).display;
        });
      });
      assert.deepEqual(shown, Array(6).fill("none"));
    });
  });

  test("three slot cards share a wide window; a narrow one stacks them", async () => {
    await withPage(holder, {}, async (p) => {
      const layout = () => p.fake(() => {
        const grid = document.getElementById("grid");
        grid.replaceChildren();
        const slots = el("div", "slots");
        for (let i = 0; i < 3; i += 1) slots.append(el("div", "slot", `Slot ${i + 1}`));
        grid.append(slots);
        const boxes = [...slots.children].map((s) => s.getBoundingClientRect());
        return {
          width: slots.getBoundingClientRect().width,
          tops: boxes.map((b) => Math.round(b.top)),
          right: Math.round(boxes[2].right - slots.getBoundingClientRect().left),
        };
      });
      const wide = await layout();
      assert.equal(new Set(wide.tops).size, 1, "one row");
      assert.equal(wide.right, Math.round(wide.width), "the three fill the whole width");
      await p.page.setViewportSize({ width: 520, height: 800 });
      const narrow = await layout();
      assert.equal(new Set(narrow.tops).size, 3, "one column");
    });
  });
});
