// The two choosers that put a vault world on a Realm: the vault-world chooser of a slot and the
// Realm chooser of "Send to Realm". Their warning is worded from the detail of the slot that is
// about to be replaced, fetched when it is not loaded; without it nothing is sent.
import { describe, test } from "node:test";
import assert from "node:assert/strict";

import { useBrowser, withPage } from "./harness.mjs";
import { quietStart } from "./realms-support.mjs";
import * as fx from "./fixtures.mjs";

const holder = useBrowser();

const KEPT = "The world already on this slot is downloaded into your vault first, so nothing is lost. The Realm closes while the swap happens and reopens afterwards.";
const EMPTY = "This slot is empty, so nothing will be replaced. The Realm closes while the world is sent and reopens afterwards.";
const LOST = "Careful: Minecraft has no saved copy of \"Island Base\" yet, so it cannot be kept — replacing it will lose it. Minecraft only keeps a copy once it has made its own backup, which usually means playing the world for a while first.";

function answersFor({ mine = [fx.realmSummary()], vault = [fx.vaultWorld()], detail = fx.realmDetail() } = {}) {
  return quietStart({
    overview: { value: fx.overview({ vault, unsaved: 0 }) },
    realms_overview: { value: fx.realmsSignedIn({ mine }) },
    realm_detail: detail === null ? { hold: true } : { value: detail },
    realm_upload: { value: "Sent." },
  });
}

const choices = (p) => p.page.$$eval("#modal .realm-choices button", (nodes) => nodes.map((n) => `${n.textContent}|${n.className}`));

describe("Choosing a vault world for a slot", () => {
  test("the first 40 vault worlds in overview order, whatever the search; a click sends at once", async () => {
    const vault = Array.from({ length: 41 }, (_, i) => fx.vaultWorld({ id: `w${i}`, name: `World ${i}`, size_bytes: 1536 * (i + 1) }));
    await withPage(holder, { answers: answersFor({ vault }) }, async (p) => {
      await p.tab("realms");
      await p.search("no realm has this name");
      await p.search("");
      await p.click("text=Put a vault world here");
      const listed = await choices(p);
      assert.equal(listed.length, 40);
      assert.equal(listed[0], "World 0  ·  2 KB|mc-btn");
      assert.equal(listed[39], "World 39  ·  60 KB|mc-btn");
      assert.equal(await p.className("#modal .realm-choices"), "realm-choices scroll");
      assert.deepEqual(await p.modal(), { title: "Put which world on slot 1?", body: KEPT, ok: null, okClass: "mc-btn" });
      await p.click("#modal .realm-choices >> text=World 7");
      assert.equal(await p.modal(), null);
      assert.deepEqual(await p.calls("realm_upload"), [{ realmId: 101, slot: 1, id: "w7" }]);
    });
  });

  test("the warning follows the target slot", async () => {
    const slots = [
      fx.realmSlot({ slot_id: 1, active: true }),
      fx.realmSlot({ slot_id: 2, can_backup: false }),
      fx.realmSlot({ slot_id: 3, empty: true, name: "Unnamed world", can_backup: false }),
    ];
    const cases = [
      { open: "text=Put a vault world here", title: "Put which world on slot 1?", body: KEPT, slot: 1 },
      { open: ".slot:nth-child(2) >> text=Replace", title: "Put which world on slot 2?", body: LOST, slot: 2 },
      { open: ".slot:nth-child(3) >> text=Put a world here", title: "Put which world on slot 3?", body: EMPTY, slot: 3 },
    ];
    await withPage(holder, { answers: answersFor({ detail: fx.realmDetail({ slots }) }) }, async (p) => {
      await p.tab("realms");
      for (const { open, title, body, slot } of cases) {
        await p.click(open);
        assert.deepEqual(await p.modal(), { title, body, ok: null, okClass: "mc-btn" }, open);
        await p.click("#modal .realm-choices button");
        assert.deepEqual((await p.calls("realm_upload")).at(-1), { realmId: 101, slot, id: "snowy-peaks" });
      }
    });
  });

  test("an empty vault shows a banner and no dialog", async () => {
    await withPage(holder, { answers: answersFor({ vault: [] }) }, async (p) => {
      await p.tab("realms");
      await p.click("text=Put a vault world here");
      assert.deepEqual(await p.banner(), { text: "Your vault has no worlds to send yet.", kind: "" });
      assert.equal(await p.modal(), null);
    });
  });

  test("Escape and No, go back leave the dialog ready for the next confirmation", async () => {
    for (const close of ["Escape", "#modal-cancel"]) {
      await withPage(holder, { answers: answersFor() }, async (p) => {
        await p.tab("realms");
        await p.click("text=Put a vault world here");
        if (close === "Escape") await p.page.keyboard.press("Escape");
        else await p.click(close);
        await p.settle();
        assert.equal(await p.modal(), null);
        assert.equal(await p.page.$$eval("#modal .realm-choices", (n) => n.length), 0);
        assert.deepEqual(await p.calls("realm_upload"), []);
        await p.click(".slot >> text=Rename");
        assert.equal((await p.modal()).ok, "Save", `${close}: OK is displayed again`);
      });
    }
  });
});

describe("Send to Realm", () => {
  test("the Vault rows carry it only while a Realm of one's own runs, also while the game runs", async () => {
    const cases = [
      { mine: [], has: false },
      { mine: [fx.realmSummary()], has: true },
    ];
    for (const { mine, has } of cases) {
      const answers = answersFor({ mine });
      answers.overview = { value: fx.overview({ unsaved: 0, game_running: ["Minecraft.Windows.exe"] }) };
      await withPage(holder, { answers }, async (p) => {
        await p.tab("vault");
        const send = (await p.rowButtons("Snowy Peaks")).find((b) => b.label === "Send to Realm");
        assert.equal(Boolean(send), has);
        if (has) {
          assert.deepEqual(send, {
            label: "Send to Realm", disabled: false, className: "mc-btn small purple",
            title: "Put this world onto one of your Realms, so everyone can play it.",
          });
        }
      });
    }
  });

  test("one Realm: a confirmation worded for the slot it plays", async () => {
    const cases = [
      {
        slot: fx.realmSlot({ active: true }),
        body: "This replaces the world currently on Family Realm. That world is downloaded into your vault first, so nothing is lost, and the Realm is closed while the swap happens and reopened afterwards.",
      },
      {
        slot: fx.realmSlot({ active: true, can_backup: false }),
        body: "Careful: this replaces \"Island Base\" on Family Realm, and Minecraft has no saved copy of it yet, so it cannot be kept — replacing it will lose it. Minecraft only keeps a copy once it has made its own backup, which usually means playing the world for a while first.",
      },
      {
        slot: fx.realmSlot({ active: true, empty: true }),
        body: "The slot Family Realm plays is empty, so nothing will be replaced. The Realm is closed while the world is sent and reopened afterwards.",
      },
    ];
    for (const { slot, body } of cases) {
      await withPage(holder, { answers: answersFor({ detail: fx.realmDetail({ slots: [slot] }) }) }, async (p) => {
        await p.tab("vault");
        await p.clickRowButton("Snowy Peaks", "Send to Realm");
        assert.deepEqual(await p.modal(), { title: "Put \"Snowy Peaks\" on Family Realm?", body, ok: "Yes, send it", okClass: "mc-btn purple" });
        await p.click("#modal-ok");
        assert.deepEqual(await p.calls("realm_upload"), [{ realmId: 101, slot: 1, id: "snowy-peaks" }]);
      });
    }
  });

  test("several Realms: purple choices, then the picked Realm's own warning", async () => {
    const mine = [fx.realmSummary({ id: 101, name: "Family Realm" }), fx.realmSummary({ id: 202, name: "Build Club", active_slot: 2 })];
    await withPage(holder, { answers: answersFor({ mine, detail: null }) }, async (p) => {
      await p.tab("vault");
      await p.clickRowButton("Snowy Peaks", "Send to Realm");
      assert.deepEqual(await choices(p), ["Family Realm|mc-btn purple", "Build Club|mc-btn purple"]);
      assert.equal(await p.className("#modal .realm-choices"), "realm-choices");
      const first = await p.modal();
      assert.equal(first.title, "Send \"Snowy Peaks\" to which Realm?");
      assert.doesNotMatch(first.body, /nothing is lost/, "no promise before the Realm is known");
      await p.click("#modal .realm-choices >> text=Build Club");
      assert.deepEqual(await p.calls("realm_detail"), [{ realmId: 202 }], "the picked Realm's detail is asked for");
      assert.deepEqual(await p.calls("realm_upload"), []);
      await p.release("realm_detail", fx.realmDetail({ id: 202, slots: [fx.realmSlot({ slot_id: 2, active: true, can_backup: false })] }));
      const confirm = await p.modal();
      assert.equal(confirm.title, "Put \"Snowy Peaks\" on Build Club?");
      assert.match(confirm.body, /^Careful: this replaces "Island Base" on Build Club/);
      await p.click("#modal-ok");
      assert.deepEqual(await p.calls("realm_upload"), [{ realmId: 202, slot: 2, id: "snowy-peaks" }]);
    });
  });

  test("a detail that cannot be had shows its error and sends nothing", async () => {
    const openers = [
      { tab: "vault", open: (p) => p.clickRowButton("Snowy Peaks", "Send to Realm") },
      { tab: "realms", open: (p) => p.click("text=Put a vault world here") },
    ];
    for (const { tab, open } of openers) {
      await withPage(holder, { answers: answersFor({ detail: null }) }, async (p) => {
        await p.tab(tab);
        await open(p);
        assert.equal(await p.modal(), null, `${tab}: no dialog while the detail is asked for`);
        await p.reject("realm_detail", "reading the Realm: timed out");
        assert.deepEqual(await p.banner(), { text: "reading the Realm: timed out", kind: "error" }, tab);
        assert.equal(await p.modal(), null);
        assert.deepEqual(await p.calls("realm_upload"), []);
      });
    }
  });

  test("with no Realm left to send to, a banner instead of a dialog", async () => {
    await withPage(holder, { answers: answersFor() }, async (p) => {
      await p.tab("vault");
      await p.fake(() => { state.realmTargets = []; });
      await p.fake(() => chooseRealm(state.data.vault[0]));
      await p.settle();
      assert.deepEqual(await p.banner(), { text: "You have no Realm of your own running to send a world to.", kind: "" });
      assert.equal(await p.modal(), null);
    });
  });
});

describe("A chooser waiting for its Realm's detail", () => {
  const modalButtons = (p) => p.page.$$eval("#modal button", (nodes) => nodes.filter((n) => n.checkVisibility()).map((n) => n.textContent));
  const lists = (p) => p.page.$$eval("#modal .realm-choices", (nodes) => nodes.length);
  const disabledOpeners = (p) => p.page.$$eval("#grid button", (nodes) => nodes
    .filter((n) => ["Put a vault world here", "Send to Realm"].includes(n.textContent))
    .map((n) => `${n.textContent}|${n.disabled}`));

  test("a double click opens one chooser, and a later confirmation holds nothing of it", async () => {
    const vault = [fx.vaultWorld({ id: "a", name: "Alpha" }), fx.vaultWorld({ id: "b", name: "Beta" })];
    await withPage(holder, { answers: answersFor({ vault, detail: null }) }, async (p) => {
      await p.tab("realms");
      await p.page.dblclick("text=Put a vault world here");
      await p.settle();
      assert.deepEqual(await disabledOpeners(p), ["Put a vault world here|true"], "drawn disabled while the detail is fetched");
      assert.equal(await p.progress(), null, "the detail fetch shows no progress");
      // Whatever else asks for a chooser meanwhile returns at once.
      await p.fake(() => {
        chooseVaultWorld(state.realms.mine[0]);
        chooseRealm(state.data.vault[0]);
        confirmSendToRealm(state.data.vault[0], state.realms.mine[0]);
      });
      assert.deepEqual(await p.calls("realm_detail"), [{ realmId: 101 }]);
      await p.release("realm_detail", fx.realmDetail());
      assert.equal(await lists(p), 1);
      assert.deepEqual(await choices(p), ["Alpha  ·  5.0 MB|mc-btn", "Beta  ·  5.0 MB|mc-btn"]);
      await p.click("#modal-cancel");
      assert.equal(await lists(p), 0);

      await p.tab("vault");
      assert.deepEqual(await disabledOpeners(p), ["Send to Realm|false", "Send to Realm|false"]);
      await p.clickRowButton("Alpha", "Delete");
      assert.equal((await p.modal()).title, "Delete \"Alpha\" from the vault?");
      assert.equal(await lists(p), 0);
      assert.deepEqual(await modalButtons(p), ["No, go back", "Yes, delete it"]);
      await p.click("#modal-cancel");
      assert.deepEqual(await p.calls("realm_upload"), []);
      assert.deepEqual(await p.calls("delete"), []);
    });
  });

  test("Send to Realm clicked twice asks one confirmation", async () => {
    await withPage(holder, { answers: answersFor({ detail: null }) }, async (p) => {
      await p.tab("vault");
      await p.clickRowButton("Snowy Peaks", "Send to Realm");
      assert.deepEqual(await disabledOpeners(p), ["Send to Realm|true"]);
      await p.fake(() => chooseRealm(state.data.vault[0]));
      await p.release("realm_detail", fx.realmDetail());
      assert.equal((await p.modal()).title, "Put \"Snowy Peaks\" on Family Realm?");
      assert.deepEqual(await disabledOpeners(p), ["Send to Realm|false"]);
      await p.click("#modal-ok");
      assert.deepEqual(await p.calls("realm_upload"), [{ realmId: 101, slot: 1, id: "snowy-peaks" }]);
    });
  });

  test("a detail that arrives after another dialog opened or the tab changed opens nothing", async () => {
    const movesOn = [
      {
        what: "another dialog",
        start: (p) => p.clickRowButton("Snowy Peaks", "Send to Realm"),
        meanwhile: async (p) => {
          await p.answerDialog("/mnt/big/Corvanel");
          await p.click("#change-location");
        },
        shown: "Move the vault here?",
      },
      { what: "the tab", start: (p) => p.clickRowButton("Snowy Peaks", "Send to Realm"), meanwhile: (p) => p.tab("backups"), shown: null },
      { what: "the tab, from the card", tab: "realms", start: (p) => p.click("text=Put a vault world here"), meanwhile: (p) => p.tab("vault"), shown: null },
    ];
    for (const { what, tab = "vault", start, meanwhile, shown } of movesOn) {
      await withPage(holder, { answers: answersFor({ detail: null }) }, async (p) => {
        await p.tab(tab);
        await start(p);
        await meanwhile(p);
        await p.release("realm_detail", fx.realmDetail());
        assert.equal((await p.modal())?.title ?? null, shown, what);
        assert.equal(await lists(p), 0, what);
        if (shown) await p.click("#modal-cancel");
        assert.deepEqual(await p.calls("realm_upload"), [], what);
      });
    }
  });
});
