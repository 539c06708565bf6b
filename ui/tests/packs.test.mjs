// The Packs tab: headings per category, rows, closing notes, the counter, reading and Refresh.
import { describe, test } from "node:test";
import assert from "node:assert/strict";

import { startAnswers, useBrowser, withPage } from "./harness.mjs";
import * as fx from "./fixtures.mjs";

const holder = useBrowser();

// The list as the user reads it: headings as "# title | note", rows as their parts.
function readList(p) {
  return p.page.$$eval("#grid > *", (nodes) => nodes.map((node) => {
    if (node.classList.contains("section-head")) {
      const note = node.querySelector(".section-note");
      return `# ${node.querySelector(".section-title").textContent}${note ? ` | ${note.textContent}` : ""}`;
    }
    if (node.classList.contains("empty")) return `empty: ${node.textContent}`;
    return {
      thumb: node.querySelector(".thumb").className + (node.querySelector("img") ? "" : ` ${node.querySelector(".thumb").textContent}`),
      name: node.querySelector(".row-name").textContent,
      description: node.querySelector(".row-meta")?.textContent ?? null,
      chips: [...node.querySelectorAll(".chip")].map((c) => `${c.textContent}|${c.className}`),
    };
  }));
}

const PACKS = fx.packsOverview({
  packs: [
    fx.pack({ name: "Castle Kit", category: "Behavior packs", description: null, used_by: [], size_bytes: 2048 }),
    fx.pack({ name: "Faithful Blocks", category: "Resource packs", icon: fx.PIXEL, used_by: ["Snowy Peaks", "Ocean"] }),
    fx.pack({ name: "Soft Light", category: "Resource packs", description: "", version: "2.0.1", size_bytes: 1536 }),
  ],
  persona_count: 12,
  missing: ["Old Pack"],
});

describe("Packs", () => {
  test("headings above each category's first pack, rows, notes and the counter", async () => {
    const answers = { ...startAnswers(), packs_overview: { value: PACKS } };
    await withPage(holder, { answers }, async (p) => {
      assert.equal(await p.text("#count-packs"), "3 items");
      await p.tab("packs");
      assert.deepEqual(await readList(p), [
        "# Behavior packs",
        { thumb: "thumb pack placeholder 📦", name: "Castle Kit", description: null, chips: ["v1.2.0|chip", "2 KB|chip"] },
        "# Resource packs",
        {
          thumb: "thumb pack", name: "Faithful Blocks", description: "Sharper textures for every block",
          chips: ["v1.2.0|chip", "12 MB|chip", "Used by Snowy Peaks, Ocean|chip live"],
        },
        { thumb: "thumb pack placeholder 📦", name: "Soft Light", description: null, chips: ["v2.0.1|chip", "2 KB|chip"] },
        "# Character creator | 12 items owned — shown in game, not here",
        "# Not installed on this PC | 1 add-on is used by a world but not downloaded here",
      ]);
      assert.equal(await p.text("#main-action"), "Refresh");
      assert.equal(await p.className("#main-action"), "mc-btn");

      await p.search("soft");
      assert.deepEqual((await readList(p)).map((r) => r.name ?? r), ["# Resource packs", "Soft Light"]);
      await p.search("nothing like it");
      assert.deepEqual(await readList(p), ["empty: No pack matches that name."]);
    });
  });

  test("the notes' counts and the empty tab", async () => {
    const cases = [
      { over: {}, list: ["empty: No marketplace content is installed on this PC."], counter: "0 items" },
      { over: { packs: [fx.pack()] }, list: 2, counter: "1 item" },
      { over: { persona_count: 1 }, list: ["empty: No marketplace content is installed on this PC.", "# Character creator | 1 item owned — shown in game, not here"] },
      { over: { missing: ["a", "b", "c"] }, list: ["empty: No marketplace content is installed on this PC.", "# Not installed on this PC | 3 add-ons are used by a world but not downloaded here"] },
    ];
    await withPage(holder, {}, async (p) => {
      await p.tab("packs");
      for (const c of cases) {
        await p.answer("packs_overview", fx.packsOverview(c.over));
        await p.click("#main-action");
        const list = await readList(p);
        if (typeof c.list === "number") assert.equal(list.length, c.list);
        else assert.deepEqual(list, c.list, JSON.stringify(c.over));
        if (c.counter) assert.equal(await p.text("#count-packs"), c.counter);
      }
    });
  });

  test("Refresh shows the loading text at once and sends one read for two clicks", async () => {
    await withPage(holder, {}, async (p) => {
      await p.tab("packs");
      await p.hold("packs_overview");
      await p.forgetCalls();
      await p.click("#main-action");
      await p.click("#main-action");
      await p.search("x");
      assert.deepEqual(await readList(p), ["empty: Reading your marketplace content…"]);
      assert.deepEqual(await p.callNames(), ["packs_overview"]);
      await p.search("");
      await p.release("packs_overview", PACKS);
      assert.equal((await readList(p)).length, 7);
      assert.equal(await p.fake(() => [state.busy, state.packsLoading].join()), "false,false");
    });
  });

  test("a failed read shows its error; opening the tab reads once more", async () => {
    const answers = { ...startAnswers(), packs_overview: { error: "listing packs: Permission denied" } };
    await withPage(holder, { answers }, async (p) => {
      assert.deepEqual(await p.banner(), { text: "listing packs: Permission denied", kind: "error" });
      assert.equal(await p.text("#count-packs"), "");
      await p.forgetCalls();
      await p.hold("packs_overview");
      await p.tab("packs");
      assert.deepEqual(await p.callNames(), ["packs_overview"]);
      assert.deepEqual(await readList(p), ["empty: Reading your marketplace content…"]);
    });
  });

  test("an answer that arrives on another tab only sets the counter", async () => {
    await withPage(holder, {}, async (p) => {
      await p.hold("packs_overview");
      await p.tab("packs");
      await p.click("#main-action");
      await p.tab("vault");
      const vault = await p.text("#grid");
      await p.release("packs_overview", PACKS);
      assert.equal(await p.text("#count-packs"), "3 items");
      assert.equal(await p.text("#grid"), vault);
      await p.tab("packs");
      assert.equal((await readList(p)).length, 7);
    });
  });
});
