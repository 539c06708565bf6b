// The slots of a Realm card: each variant as drawn, the confirmation and command of each slot button,
// renaming a slot, and markup in any of its texts shown literally.
import { describe, test } from "node:test";
import assert from "node:assert/strict";

import { useBrowser, withPage } from "./harness.mjs";
import { cardAnswers } from "./realms-support.mjs";
import * as fx from "./fixtures.mjs";

const holder = useBrowser();

function readSlots(p) {
  return p.page.$$eval(".slot", (slots) => slots.map((slot) => {
    const parts = [];
    for (const node of slot.children) {
      if (node.classList.contains("slot-head")) parts.push(`head: ${[...node.children].map((n) => n.textContent).join(" / ")}`);
      else if (node.classList.contains("slot-shot")) parts.push("picture");
      else if (node.classList.contains("chips")) parts.push(`chips: ${[...node.children].map((n) => n.textContent).join(", ")}`);
      else if (node.classList.contains("slot-packs")) {
        parts.push(`packs: ${[...node.children].map((n) => `${n.querySelector("img") ? "[icon]" : ""}${n.textContent}|${n.className}`).join(", ")}`);
      } else if (node.classList.contains("row-actions")) parts.push(`buttons: ${[...node.children].map((b) => b.textContent).join(", ")}`);
      else parts.push(`${node.className}: ${node.textContent}`);
    }
    return { className: slot.className, parts };
  }));
}

describe("Realm card", () => {
  test("the slot variants", async () => {
    const NO_COPY = "slot-warn: Minecraft has no saved copy of this world yet, so it cannot be copied to your vault.";
    const cases = [
      {
        name: "the active slot with everything",
        slot: fx.realmSlot({
          active: true, icon: fx.PIXEL, hardcore: true, seed: "-12345",
          packs: [fx.slotPack({ icon: fx.PIXEL }), fx.slotPack({ name: "Old Pack", installed: false })],
          rules: [["Keep inventory", "on"], ["Fire spreads", "off"]],
        }),
        className: "slot live",
        parts: [
          "head: Slot 1 / Playing now", "picture", "slot-name: Island Base", "chips: Survival, Normal, Hardcore",
          "packs: [icon]Castle Kit|pack-chip, Old Pack|pack-chip warn",
          "slot-rules: Keep inventory: on · Fire spreads: off", "slot-rules: Seed -12345",
          "buttons: Replace, Rename, Copy to vault, Turn off add-ons",
        ],
      },
      {
        name: "no saved copy",
        slot: fx.realmSlot({ slot_id: 2, can_backup: false, game_mode: null, difficulty: "" }),
        className: "slot",
        parts: ["head: Slot 2", "slot-name: Island Base", "chips: ", NO_COPY, "buttons: Play this one, Replace, Rename"],
      },
      {
        name: "an older saved world",
        slot: fx.realmSlot({ slot_id: 2, stored_is_older_world: true }),
        className: "slot",
        parts: [
          "head: Slot 2", "slot-name: Island Base", "chips: Survival, Normal",
          "slot-warn: Minecraft's saved copy of this slot is an older world, not \"Island Base\". Copying it would bring that older world into your vault.",
          "buttons: Play this one, Replace, Rename, Copy older world",
        ],
      },
      {
        name: "an older saved world that cannot be copied",
        slot: fx.realmSlot({ slot_id: 2, stored_is_older_world: true, can_backup: false }),
        className: "slot",
        parts: ["head: Slot 2", "slot-name: Island Base", "chips: Survival, Normal", NO_COPY, "buttons: Play this one, Replace, Rename"],
      },
      {
        name: "an empty slot",
        slot: fx.realmSlot({ slot_id: 3, empty: true, name: "Unnamed world", can_backup: false, packs: [fx.slotPack()] }),
        className: "slot empty",
        parts: ["head: Slot 3", "slot-name empty-name: No world here yet", "slot-rules: Put one of your vault worlds here to use this slot.", "buttons: Put a world here"],
      },
      {
        name: "an empty active slot",
        slot: fx.realmSlot({ slot_id: 3, empty: true, active: true }),
        className: "slot live empty",
        parts: ["head: Slot 3 / Playing now", "slot-name empty-name: No world here yet", "slot-rules: Put one of your vault worlds here to use this slot.", "buttons: Put a world here"],
      },
    ];
    const detail = fx.realmDetail({
      slots: cases.map((c) => c.slot),
      players: [fx.realmPlayer({ name: "Alex", role: "OPERATOR", online: true }), fx.realmPlayer({ name: "Steve", role: "" })],
    });
    for (const canDownload of [true, false]) {
      const realm = fx.realmSummary({ can_download: canDownload });
      await withPage(holder, { answers: cardAnswers(realm, detail) }, async (p) => {
        await p.tab("realms");
        const slots = await readSlots(p);
        cases.forEach(({ name, className, parts }, i) => {
          const expected = canDownload ? parts : parts.filter((part) => !part.startsWith("buttons"));
          assert.deepEqual(slots[i], { className, parts: expected }, `${name}, owner ${canDownload}`);
        });
        assert.deepEqual(await p.page.$eval(".players", (n) => [...n.children].map((c) => `${c.textContent}|${c.className}`)),
          ["Players:|players-label", "Alex (OPERATOR)|chip saved", "Steve|chip"]);
      });
    }
  });

  test("each slot button's confirmation and the command it sends", async () => {
    const slots = [
      fx.realmSlot({ slot_id: 1, active: true, packs: [fx.slotPack()] }),
      fx.realmSlot({ slot_id: 2, name: "Sky Race", stored_is_older_world: true }),
    ];
    const cases = [
      {
        slot: 2, label: "Play this one",
        modal: { title: "Switch the Realm to \"Sky Race\"?", body: "Everyone on the Realm moves to this world. The other slots keep their worlds, and you can switch back at any time.", ok: "Yes, switch", okClass: "mc-btn purple" },
        cmd: "realm_switch_slot", args: { realmId: 101, slot: 2 },
      },
      {
        slot: 1, label: "Copy to vault",
        modal: { title: "Copy \"Island Base\" into your vault?", body: "The world is downloaded and added to your vault. Nothing on the Realm is changed.", ok: "Yes, copy it", okClass: "mc-btn purple" },
        cmd: "realm_download", args: { realmId: 101, slot: 1, name: "Island Base" },
      },
      {
        slot: 2, label: "Copy older world",
        modal: {
          title: "Copy the older world saved for slot 2?",
          body: "Minecraft's saved copy of this slot is not \"Sky Race\" — it is a world that was here before. That older world is what lands in your vault. Nothing on the Realm is changed.",
          ok: "Yes, copy it", okClass: "mc-btn purple",
        },
        cmd: "realm_download", args: { realmId: 101, slot: 2, name: "Sky Race" },
      },
      {
        slot: 1, label: "Turn off add-ons",
        modal: {
          title: "Turn off the add-ons on slot 1?",
          body: "The world keeps everything already built with them, but the add-ons stop being applied. You can put them back from inside Minecraft.",
          ok: "Yes, turn them off", okClass: "mc-btn orange",
        },
        cmd: "realm_clear_packs", args: { realmId: 101, slot: 1 },
      },
      {
        slot: null, label: "Copy world to vault",
        modal: {
          title: "Copy \"Family Realm\" into your vault?",
          body: "The Realm's current world is downloaded and added to your vault as a new world. Nothing on the Realm itself is changed.",
          ok: "Yes, copy it", okClass: "mc-btn purple",
        },
        cmd: "realm_download", args: { realmId: 101, slot: 1, name: "Family Realm" },
      },
    ];
    const answers = cardAnswers(fx.realmSummary(), fx.realmDetail({ slots }), {
      realm_switch_slot: { value: "" }, realm_download: { value: "" }, realm_clear_packs: { value: "" },
    });
    await withPage(holder, { answers }, async (p) => {
      await p.tab("realms");
      for (const { slot, label, modal, cmd, args } of cases) {
        await p.forgetCalls();
        await p.page.$$eval(".hero button", (buttons, [wantedSlot, text]) => {
          const inSlot = (b) => b.closest(".slot")?.querySelector(".slot-num").textContent === `Slot ${wantedSlot}`;
          buttons.find((b) => b.textContent === text && (wantedSlot === null ? !b.closest(".slot") : inSlot(b))).click();
        }, [slot, label]);
        await p.settle();
        assert.deepEqual(await p.modal(), modal, label);
        await p.click("#modal-ok");
        assert.deepEqual((await p.calls())[0], { cmd, args }, label);
      }
    });
  });

  test("Rename starts from the slot's name (empty for an unnamed world) and sends the trimmed text", async () => {
    const cases = [
      { name: "Island Base", initial: "Island Base", typed: "  Castle Isle  ", sent: "Castle Isle" },
      { name: "Unnamed world", initial: "", typed: "Fresh Start", sent: "Fresh Start" },
      { name: "Island Base", initial: "Island Base", typed: "   ", sent: null },
    ];
    for (const { name, initial, typed, sent } of cases) {
      const detail = fx.realmDetail({ slots: [fx.realmSlot({ slot_id: 2, name })] });
      await withPage(holder, { answers: cardAnswers(fx.realmSummary(), detail, { realm_rename_slot: { value: "" } }) }, async (p) => {
        await p.tab("realms");
        await p.click(".slot >> text=Rename");
        assert.deepEqual(await p.modal(), {
          title: "Rename the world on slot 2",
          body: "This is the name Minecraft shows for the world on this Realm.",
          ok: "Save", okClass: "mc-btn purple",
        });
        assert.equal(await p.page.inputValue(".text-field"), initial);
        await p.page.fill(".text-field", typed);
        await p.page.keyboard.press("Enter");
        await p.settle();
        assert.equal(await p.modal(), null);
        assert.deepEqual(await p.calls("realm_rename_slot"), sent ? [{ realmId: 101, slot: 2, name: sent }] : [], name);
      });
    }
  });

  test("names, gamertags, rules and errors holding markup are shown literally and never run", async () => {
    const EVIL = "<img src=x onerror=\"window.__ran=(window.__ran||0)+1\">";
    const realm = fx.realmSummary({ name: `Realm ${EVIL}`, subscription: EVIL });
    const detail = fx.realmDetail({
      slots: [fx.realmSlot({ name: `Slot ${EVIL}`, game_mode: EVIL, seed: EVIL, rules: [[EVIL, EVIL]], packs: [fx.slotPack({ name: EVIL })] })],
      players: [fx.realmPlayer({ name: EVIL, role: EVIL })],
    });
    const answers = cardAnswers(realm, detail);
    answers.realms_overview = { value: fx.realmsSignedIn({ profile: fx.profile({ gamertag: EVIL }), mine: [realm], joined: [fx.realmSummary({ id: 9, name: `Joined ${EVIL}`, role: "joined" })] }) };
    answers.profile = { value: fx.profile({ gamertag: EVIL }) };
    await withPage(holder, { answers }, async (p) => {
      await p.tab("realms");
      const text = await p.text("#grid");
      assert.ok(text.split(EVIL).length - 1 >= 10, "every field shows the markup as text");
      assert.equal(await p.text("#account-name"), EVIL);
      await p.click(".slot >> text=Rename");
      assert.equal(await p.page.inputValue(".text-field"), `Slot ${EVIL}`);
      await p.page.keyboard.press("Escape");
      await p.click(".slot >> text=Play this one");
      assert.equal((await p.modal()).title, `Switch the Realm to "Slot ${EVIL}"?`);
      assert.equal(await p.page.$$eval("#grid img, #modal img", (imgs) => imgs.length), 0);
      assert.equal(await p.fake(() => window.__ran ?? 0), 0);
    });
  });
});
