// The Realm card: its head, the detail it fetches once per list load, the slot variants, the
// confirmations of its buttons, and renaming a slot.
import { describe, test } from "node:test";
import assert from "node:assert/strict";

import { useBrowser, withPage } from "./harness.mjs";
import { cardAnswers } from "./realms-support.mjs";
import * as fx from "./fixtures.mjs";

const holder = useBrowser();

// Each card's head, and how many buttons the whole card has.
function readHeads(p) {
  return p.page.$$eval(".hero", (heroes) => heroes.map((hero) => ({
    name: hero.querySelector(".hero-title h2").textContent,
    sub: [...hero.querySelectorAll(".hero-sub > *")].map((n) => `${n.textContent}|${n.className}`),
    actions: [...hero.querySelectorAll(".hero-head > .row-actions button")].map((b) => `${b.textContent}|${b.className}|${b.title}`),
    buttons: hero.querySelectorAll("button").length,
  })));
}

describe("Realm card", () => {
  test("the head: state chip, Open button, subscription, player limit and the owner's actions", async () => {
    const COPY = "Copy world to vault|mc-btn small red|Download this Realm's current world into your vault. Nothing on the Realm changes.";
    const PUT = "Put a vault world here|mc-btn small purple|Replace this Realm's world with one from your vault.";
    const OPEN = "Open|mc-btn small purple";
    const cases = [
      { over: {}, sub: ["Open|chip mode", "12 days left|chip saved", "Up to 10 players|chip"], actions: [COPY, PUT] },
      { over: { state: "CLOSED", max_players: null }, sub: ["Closed|chip warn", OPEN, "12 days left|chip saved", "Up to ? players|chip"], actions: [COPY, PUT] },
      { over: { state: "UNKNOWN", subscription: "1 day left" }, sub: ["Closed|chip warn", OPEN, "1 day left|chip saved", "Up to 10 players|chip"], actions: [COPY, PUT] },
      { over: { state: "CLOSED", can_download: false }, sub: ["Closed|chip warn", "12 days left|chip saved", "Up to 10 players|chip"], actions: [] },
    ];
    const realms = cases.map(({ over }, i) => fx.realmSummary({ id: i + 1, name: `Realm ${i}`, ...over }));
    const answers = cardAnswers(realms[0], fx.realmDetail());
    answers.realms_overview = { value: fx.realmsSignedIn({ mine: realms }) };
    await withPage(holder, { answers }, async (p) => {
      await p.tab("realms");
      const heads = await readHeads(p);
      cases.forEach(({ over, sub, actions }, i) => {
        const { buttons, ...head } = heads[i];
        assert.deepEqual(head, { name: `Realm ${i}`, sub, actions }, JSON.stringify(over));
        if (over.can_download === false) assert.equal(buttons, 0, "no button anywhere on the card");
      });
    });
  });

  test("Open sends realm_open at once and reloads the lists", async () => {
    const realm = fx.realmSummary({ state: "CLOSED" });
    await withPage(holder, { answers: cardAnswers(realm, fx.realmDetail(), { realm_open: { value: "The Realm is open." } }) }, async (p) => {
      await p.tab("realms");
      await p.forgetCalls();
      await p.click(".hero-sub button");
      assert.equal(await p.modal(), null);
      assert.deepEqual((await p.calls()).slice(0, 3), [
        { cmd: "realm_open", args: { realmId: 101 } },
        { cmd: "overview", args: {} },
        { cmd: "realms_overview", args: {} },
      ]);
    });
  });

  test("the detail loads once per list load: redraws show the loading line, a failure stays", async () => {
    await withPage(holder, { answers: cardAnswers(fx.realmSummary()) }, async (p) => {
      await p.tab("realms");
      assert.equal(await p.text(".hero-loading"), "Loading worlds…");
      await p.search("fam");
      await p.search("family");
      assert.equal(await p.text(".hero-loading"), "Loading worlds…");
      assert.deepEqual(await p.calls("realm_detail"), [{ realmId: 101 }], "one request whatever the redraws");
      await p.reject("realm_detail", "reading the Realm: timed out");
      assert.equal(await p.text(".hero-loading"), "reading the Realm: timed out");
      await p.search("");
      assert.equal(await p.text(".hero-loading"), "reading the Realm: timed out");
      assert.equal((await p.calls("realm_detail")).length, 1, "a failed detail is not asked again on a redraw");
      assert.equal((await readHeads(p))[0].actions.length, 2, "the head's buttons stay");

      await p.click("#refresh-action");
      assert.equal((await p.calls("realm_detail")).length, 2, "Refresh empties the cache");
      await p.release("realm_detail", fx.realmDetail());
      assert.equal(await p.page.$$eval(".slot", (s) => s.length), 1);
    });
  });

  test("a detail fetched while the tab is hidden is drawn on the next visit", async () => {
    await withPage(holder, { answers: cardAnswers(fx.realmSummary()) }, async (p) => {
      await p.tab("realms");
      await p.tab("vault");
      await p.release("realm_detail", fx.realmDetail());
      assert.equal(await p.page.$$eval(".slot", (s) => s.length), 0);
      await p.tab("realms");
      assert.equal(await p.page.$$eval(".slot", (s) => s.length), 1);
      assert.equal((await p.calls("realm_detail")).length, 1);
    });
  });

  test("a detail that arrives after a newer one does not replace it", async () => {
    const older = fx.realmDetail({ slots: [fx.realmSlot({ name: "Old name" })] });
    const newer = fx.realmDetail({ slots: [fx.realmSlot({ name: "New name" })] });
    for (const newerFirst of [true, false]) {
      await withPage(holder, { answers: cardAnswers(fx.realmSummary()) }, async (p) => {
        await p.tab("realms");
        await p.click("#refresh-action");  // empties the cache; the card asks again
        assert.equal((await p.calls("realm_detail")).length, 2);
        await p.fake(([answers, flip]) => {
          const [first, second] = window.__fake.held.filter((c) => c.cmd === "realm_detail");
          window.__fake.held = window.__fake.held.filter((c) => c.cmd !== "realm_detail");
          if (flip) { second.resolve(answers.newer); first.resolve(answers.older); }
          else { first.resolve(answers.older); second.resolve(answers.newer); }
        }, [{ older, newer }, newerFirst]);
        await p.settle();
        assert.deepEqual(await p.texts(".slot-name"), ["New name"], `newer first: ${newerFirst}`);
      });
    }
  });
});
