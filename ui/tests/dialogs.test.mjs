// The one dialog: confirmations, the text dialog, and the file and folder dialogs of the shell.
import { describe, test } from "node:test";
import assert from "node:assert/strict";

import { answersWithOverview, startAnswers, useBrowser, withPage } from "./harness.mjs";
import * as fx from "./fixtures.mjs";

const holder = useBrowser();

describe("confirmations", () => {
  const answers = {
    ...answersWithOverview(fx.overview({ vault: [fx.vaultWorld({ in_game: true })] })),
    realms_overview: { value: fx.realmsSignedIn() },
    put_away: { value: "" }, delete: { value: "" }, restore: { value: "" }, delete_backup: { value: "" },
    set_vault_location: { value: "" }, realms_sign_out: { value: "" },
  };
  const cases = [
    {
      open: async (p) => { await p.tab("live"); await p.clickRowButton("Snowy Peaks", "Put away"); },
      title: "Put \"Snowy Peaks\" away?",
      body: "It goes into the vault and disappears from Minecraft's world list. Press Send to Minecraft in the Vault to bring it back whenever you like.",
      ok: "Yes, put it away", colour: "green", cmd: "put_away", args: { folder: "Abc123=" }, press: "click",
    },
    {
      open: async (p) => { await p.tab("vault"); await p.clickRowButton("Snowy Peaks", "Delete"); },
      title: "Delete \"Snowy Peaks\" from the vault?",
      body: "A backup is kept in the Backups tab, so you can still get it back. The copy inside Minecraft is not touched.",
      ok: "Yes, delete it", colour: "orange", cmd: "delete", args: { id: "snowy-peaks" }, press: "Enter",
    },
    {
      open: async (p) => { await p.tab("backups"); await p.clickRowButton("Snowy Peaks", "Restore"); },
      title: "Restore \"Snowy Peaks\"?",
      body: "The copy from 2025-06-14 18:30 is added to the vault as a separate world, so nothing you have now is changed or lost.",
      ok: "Yes, restore it", colour: "red", cmd: "restore",
      args: { path: "/vault/backups/snowy-peaks/20250614-183000.mcworld" }, press: "click",
    },
    {
      open: async (p) => { await p.tab("backups"); await p.clickRowButton("Snowy Peaks", "Delete"); },
      title: "Delete the copy of \"Snowy Peaks\" from 2025-06-14 18:30?",
      body: "This copy is thrown away for good and cannot be brought back. It is the last copy of \"Snowy Peaks\" kept in Backups.",
      ok: "Yes, delete it", colour: "orange", cmd: "delete_backup",
      args: { path: "/vault/backups/snowy-peaks/20250614-183000.mcworld" }, press: "Enter",
    },
    {
      open: async (p) => { await p.tab("realms"); await p.click("#main-action"); },
      title: "Sign out?",
      body: "The saved sign-in is deleted from this PC. You can sign in again at any time.",
      ok: "Yes, sign out", colour: "purple", cmd: "realms_sign_out", args: {}, press: "click",
    },
  ];

  test("each confirmation's texts, OK colour, command and arguments", async () => {
    await withPage(holder, { answers }, async (p) => {
      for (const c of cases) {
        await p.forgetCalls();
        await c.open(p);
        assert.deepEqual(await p.modal(), { title: c.title, body: c.body, ok: c.ok, okClass: `mc-btn ${c.colour}` });
        assert.equal(await p.text("#modal-cancel"), "No, go back");
        assert.equal(await p.callNames().then((n) => n.includes(c.cmd)), false, "nothing is sent before OK");
        if (c.press === "Enter") await p.page.keyboard.press("Enter");
        else await p.page.click("#modal-ok");
        await p.settle();
        assert.equal(await p.modal(), null);
        assert.deepEqual(await p.calls(c.cmd), [c.args], c.cmd);
      }
    });
  });

  test("Escape and No, go back close without sending; a click beside the box does nothing", async () => {
    await withPage(holder, { answers }, async (p) => {
      await p.forgetCalls();
      await p.clickRowButton("Snowy Peaks", "Put away");
      await p.page.mouse.click(5, 5);
      assert.equal((await p.modal()).title, "Put \"Snowy Peaks\" away?");
      await p.page.keyboard.press("Escape");
      assert.equal(await p.modal(), null);
      // Escape works wherever the focus is.
      await p.clickRowButton("Snowy Peaks", "Put away");
      await p.page.focus("#search");
      await p.page.keyboard.press("Escape");
      assert.equal(await p.modal(), null);
      await p.clickRowButton("Snowy Peaks", "Put away");
      await p.click("#modal-cancel");
      assert.equal(await p.modal(), null);
      // A closed dialog's OK and keys act no more.
      await p.page.keyboard.press("Enter");
      await p.page.$eval("#modal-ok", (node) => node.click());
      await p.settle();
      assert.deepEqual(await p.callNames(), []);
    });
  });

  test("the OK colour follows the command", async () => {
    const colours = {
      delete: "orange", delete_backup: "orange", realm_clear_packs: "orange",
      realm_download: "purple", realm_upload: "purple", realms_sign_out: "purple",
      put_away: "green", play: "green",
      restore: "red", set_vault_location: "red", import: "red",
    };
    await withPage(holder, {}, async (p) => {
      for (const [cmd, colour] of Object.entries(colours)) {
        await p.fake((c) => confirmRun("T", "B", "OK", c, {}), cmd);
        assert.equal((await p.modal()).okClass, `mc-btn ${colour}`, cmd);
        await p.page.keyboard.press("Escape");
      }
    });
  });
});

describe("text dialog", () => {
  async function ask(p, initial) {
    await p.fake((value) => {
      window.__answers = [];
      askText("Rename the world on slot 2", "This is the name Minecraft shows for the world on this Realm.", value,
        (text) => window.__answers.push(text));
    }, initial);
  }

  test("trims, refuses blanks, takes at most 64 characters and leaves the dialog as it found it", async () => {
    await withPage(holder, {}, async (p) => {
      await ask(p, "Old name");
      const modal = await p.modal();
      assert.deepEqual([modal.ok, modal.okClass], ["Save", "mc-btn purple"]);
      assert.equal(await p.page.$eval(".text-field", (f) => [f.value, f.selectionStart, f.selectionEnd].join()), "Old name,0,8");
      await p.page.keyboard.type("  New name  ");
      await p.page.keyboard.press("Enter");
      assert.deepEqual(await p.fake(() => window.__answers), ["New name"]);
      assert.equal(await p.modal(), null);
      assert.equal(await p.page.$(".text-field"), null);

      await ask(p, "");
      await p.page.keyboard.type("     ");
      await p.click("#modal-ok");
      assert.deepEqual(await p.fake(() => window.__answers), []);
      assert.equal(await p.modal(), null);

      await ask(p, "");
      await p.page.keyboard.type("x".repeat(70));
      assert.equal(await p.page.$eval(".text-field", (f) => f.value.length), 64);
      await p.page.keyboard.press("Escape");
      assert.deepEqual(await p.fake(() => window.__answers), []);

      await p.fake(() => confirmRun("T", "B", "Yes", "restore", {}));
      assert.equal(await p.page.$(".text-field"), null);
      assert.equal((await p.modal()).ok, "Yes");
      await p.page.keyboard.press("Escape");
    });
  });
});

describe("file and folder dialogs", () => {
  test("importing a world: the filter, a cancel, a pick and a failing dialog", async () => {
    await withPage(holder, { answers: { ...startAnswers(), import: { value: "Imported \"Old Base\"." } } }, async (p) => {
      await p.tab("vault");
      await p.forgetCalls();
      await p.click("#main-action");
      assert.deepEqual(await p.dialogs(), [{ filters: [{ name: "Minecraft world", extensions: ["mcworld", "zip"] }] }]);
      assert.deepEqual(await p.callNames(), []);

      await p.answerDialog("/home/player/Old Base.mcworld");
      await p.click("#main-action");
      assert.deepEqual(await p.calls("import"), [{ path: "/home/player/Old Base.mcworld" }]);
      assert.deepEqual(await p.banner(), { text: "Imported \"Old Base\".", kind: "ok" });

      await p.failDialog("the dialog could not be opened");
      await p.click("#main-action");
      assert.deepEqual(await p.banner(), { text: "the dialog could not be opened", kind: "error" });
      await p.click("#change-location");
      assert.equal(await p.modal(), null, "a cancelled folder dialog asks nothing");
    });
  });

  test("while a chooser waits for its answer, further clicks on either opener ask for none", async () => {
    const openers = [
      { selector: "#main-action", picked: "/home/player/Old Base.mcworld", then: async (p) => {
        assert.deepEqual(await p.calls("import"), [{ path: "/home/player/Old Base.mcworld" }]);
      } },
      { selector: "#change-location", picked: "/mnt/games/Vault", then: async (p) => {
        assert.equal((await p.modal()).title, "Move the vault here?");
        await p.click("#modal-cancel");
      } },
    ];
    await withPage(holder, { answers: { ...startAnswers(), import: { value: "Imported." } } }, async (p) => {
      await p.tab("vault");
      for (const { selector, picked, then } of openers) {
        await p.fake(() => { window.__fake.dialogs.length = 0; });
        await p.holdDialog();
        await p.page.dblclick(selector);
        await p.settle();
        await p.click("#change-location");
        await p.click("#main-action");
        assert.equal((await p.dialogs()).length, 1, `${selector}: one chooser`);
        await p.releaseDialog(picked);
        await then(p);
        // Once it has answered, the next click opens a chooser again.
        await p.click(selector);
        assert.equal((await p.dialogs()).length, 2, `${selector}: a chooser again`);
      }
    });
  });
});
