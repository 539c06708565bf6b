// What runs beside the commands: the game watch, progress events and the Realms refresh.
import { describe, test } from "node:test";
import assert from "node:assert/strict";

import { answersWithOverview, startAnswers, useBrowser, withPage } from "./harness.mjs";
import * as fx from "./fixtures.mjs";

const holder = useBrowser();

describe("game watch", () => {
  const RUNNING = ["Minecraft.Windows.exe"];

  test("the game starting, running on and closing", async () => {
    await withPage(holder, { answers: { ...startAnswers(), game_status: { value: RUNNING } } }, async (p) => {
      await p.forgetCalls();
      await p.runFor(29000);
      assert.deepEqual(await p.callNames(), []);
      await p.runFor(1000);
      assert.deepEqual(await p.callNames(), ["game_status"]);
      assert.deepEqual(await p.banner(), {
        text: "Minecraft is open. Close the game before moving worlds around, so nothing gets damaged.", kind: "",
      });
      assert.equal(await p.className("#status"), "status warn");
      assert.deepEqual((await p.rowButtons("Snowy Peaks")).map((b) => [b.label, b.disabled, b.title]), [
        ["Save to vault", true, "Close Minecraft first"],
        ["Put away", true, "Close Minecraft first"],
      ]);
      assert.equal(await p.text("#main-action").then(() => p.page.$eval("#main-action", (b) => b.disabled)), true);
      await p.tab("vault");
      const vault = (await p.rowButtons("Snowy Peaks")).map((b) => [b.label, b.disabled]);
      assert.deepEqual(vault, [["Back up", false], ["Share", false], ["Delete", false]]);

      // Only the names change: nothing but the poll.
      await p.forgetCalls();
      await p.answer("game_status", ["Minecraft.Windows.exe", "helper.exe"]);
      await p.runFor(30000);
      assert.deepEqual(await p.callNames(), ["game_status"]);

      await p.forgetCalls();
      await p.answer("game_status", []);
      await p.runFor(30000);
      assert.deepEqual(await p.callNames(), ["game_status", "overview"]);
      assert.equal(await p.className("#status"), "status");
    });
  });

  test("no poll while busy, hidden or without an overview; the window's focus polls at once", async () => {
    const answers = { ...startAnswers(), game_status: { value: [] }, back_up: { hold: true } };
    await withPage(holder, { answers }, async (p) => {
      await p.tab("vault");
      await p.clickRowButton("Snowy Peaks", "Back up");
      await p.forgetCalls();
      await p.runFor(30000);
      assert.deepEqual(await p.callNames(), []);
      await p.release("back_up", "");

      await p.fake(() => Object.defineProperty(document, "hidden", { value: true, configurable: true }));
      await p.forgetCalls();
      await p.runFor(30000);
      await p.fake(() => window.dispatchEvent(new Event("focus")));
      assert.deepEqual(await p.callNames(), []);

      await p.fake(() => delete document.hidden);
      await p.fake(() => window.dispatchEvent(new Event("focus")));
      await p.settle();
      assert.deepEqual(await p.callNames(), ["game_status"]);

      await p.fake(() => { state.data = null; });
      await p.forgetCalls();
      await p.runFor(30000);
      assert.deepEqual(await p.callNames(), []);
    });
  });

  test("a failed poll changes nothing on screen", async () => {
    await withPage(holder, { answers: { ...startAnswers(), game_status: { error: "listing processes failed" } } }, async (p) => {
      const before = [await p.banner(), await p.text("#status"), await p.text("#grid")];
      await p.runFor(30000);
      assert.deepEqual([await p.banner(), await p.text("#status"), await p.text("#grid")], before);
    });
  });
});

describe("progress events", () => {
  test("label, count and fill of each event", async () => {
    const cases = [
      { payload: { done: 0, total: 0, current: "" }, label: "Finishing…", count: "", width: "0%" },
      { payload: { done: 0, total: 12, current: "Snowy Peaks" }, label: "Saving \"Snowy Peaks\"…", count: "0 of 12", width: "0%" },
      { payload: { done: 1, total: 300, current: "" }, label: "Finishing…", count: "1 of 300", width: "0%" },
      { payload: { done: 3, total: 300, current: "" }, label: "Finishing…", count: "3 of 300", width: "1%" },
      { payload: { done: 5, total: 8, current: "B" }, label: "Saving \"B\"…", count: "5 of 8", width: "63%" },
      { payload: { done: 12, total: 12, current: "" }, label: "Finishing…", count: "12 of 12", width: "100%" },
    ];
    await withPage(holder, {}, async (p) => {
      assert.equal(await p.progress(), null);
      for (const c of cases) {
        await p.emit("progress", c.payload);
        assert.deepEqual(await p.progress(), { label: c.label, count: c.count, width: c.width }, JSON.stringify(c.payload));
      }
      await p.tab("realms");
      await p.emit("progress", { done: 2, total: 40, current: "Family Realm" });
      assert.equal((await p.progress()).label, "Downloading \"Family Realm\"…");
      await p.tab("vault");
      await p.emit("progress", { done: 2, total: 40, current: "Family Realm" });
      assert.equal((await p.progress()).label, "Saving \"Family Realm\"…");
    });
  });

  test("a fill at 0% sweeps; one at 1% is a thin bar", async () => {
    await withPage(holder, {}, async (p) => {
      await p.page.addStyleTag({ content: "* { transition: none !important; }" });
      const look = () => p.page.$eval("#progress-fill", (node) => {
        const style = getComputedStyle(node);
        return { animation: style.animationName, width: node.getBoundingClientRect().width };
      });
      await p.emit("progress", { done: 0, total: 10, current: "" });
      const sweeping = await look();
      assert.equal(sweeping.animation, "sweep");
      await p.emit("progress", { done: 1, total: 100, current: "" });
      const thin = await look();
      assert.equal(thin.animation, "none");
      assert.ok(thin.width > 0 && thin.width < sweeping.width, `${thin.width} is a thin bar`);
    });
  });
});

describe("the Realms refresh in the bar", () => {
  test("shown only on the Realms tab while signed in; it reads the overview with its strip and banner", async () => {
    const answers = { ...startAnswers(), realms_overview: { value: fx.realmsSignedIn() } };
    await withPage(holder, { answers }, async (p) => {
      assert.equal(await p.shown("#refresh-action"), false);
      await p.tab("realms");
      assert.equal(await p.shown("#refresh-action"), true);
      await p.hold("realms_overview");
      await p.forgetCalls();
      await p.click("#refresh-action");
      assert.deepEqual(await p.progress(), { label: "Checking your Realms…", count: "", width: "0%" });
      assert.equal(await p.page.$eval("#refresh-action", (b) => b.disabled), true);
      await p.release("realms_overview", fx.realmsSignedIn());
      assert.deepEqual(await p.callNames(), ["realms_overview"]);
      assert.deepEqual(await p.banner(), { text: "Your Realms are up to date", kind: "ok" });
      assert.equal(await p.progress(), null);
      assert.equal(await p.page.$eval("#refresh-action", (b) => b.disabled), false);

      await p.answer("realms_overview", fx.realmsSignedIn({ error: "renewing the sign-in: 401" }));
      await p.fake(() => clearBanner());
      await p.click("#refresh-action");
      assert.equal(await p.banner(), null, "an overview with an error gets no ok banner");

      await p.answer("realms_overview", fx.realmsSignedOut());
      await p.click("#refresh-action");
      assert.equal(await p.shown("#refresh-action"), false);
      assert.equal(await p.shown("#main-action"), false);
    });
  });
});
