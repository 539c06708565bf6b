// The frame: start-up, run and busy, confirmations, the text dialog, dialogs of files and folders,
// the game watch and progress events.
import { describe, test } from "node:test";
import assert from "node:assert/strict";

import { startAnswers, useBrowser, withPage } from "./harness.mjs";
import * as fx from "./fixtures.mjs";

const holder = useBrowser();

function withOverview(overview, extra = {}) {
  return { ...startAnswers(), overview: { value: overview }, ...extra };
}

describe("start-up", () => {
  const cases = [
    {
      name: "one unsaved world, one copy",
      overview: fx.overview({ vault: [], backups: [fx.backupGroup("Snowy Peaks", [fx.backupEntry()])] }),
      counters: ["1 world", "0 worlds", "1 copy"],
      status: ["Ready", "status"],
      banner: { text: "1 world is not saved in the vault yet.", kind: "" },
      main: { text: "Save 1 world to the vault", disabled: false },
    },
    {
      name: "two unsaved worlds, three copies in two groups",
      overview: fx.overview({
        live: [fx.liveWorld(), fx.liveWorld({ folder: "b", name: "B" })],
        vault: [fx.vaultWorld(), fx.vaultWorld({ id: "b", name: "B" })],
        backups: [
          fx.backupGroup("A", [fx.backupEntry(), fx.backupEntry()]),
          fx.backupGroup("B", [fx.backupEntry()]),
        ],
      }),
      counters: ["2 worlds", "2 worlds", "3 copies"],
      status: ["Ready", "status"],
      banner: { text: "2 worlds are not saved in the vault yet.", kind: "" },
      main: { text: "Save 2 worlds to the vault", disabled: false },
    },
    {
      name: "nothing anywhere",
      overview: fx.overview({ live: [], vault: [], backups: [] }),
      counters: ["0 worlds", "0 worlds", "0 copies"],
      status: ["Ready", "status"],
      banner: null,
      main: { text: "Everything is saved", disabled: true },
    },
    {
      name: "the game runs",
      overview: fx.overview({ game_running: ["Minecraft.Windows.exe"] }),
      counters: ["1 world", "1 world", "1 copy"],
      status: ["Minecraft is open — close it to move worlds", "status warn"],
      banner: { text: "Minecraft is open. Close the game before moving worlds around, so nothing gets damaged.", kind: "" },
      main: { text: "Save 1 world to the vault", disabled: true },
    },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      await withPage(holder, { answers: withOverview(c.overview) }, async (p) => {
        assert.deepEqual(await p.callNames(), ["overview", "profile", "realms_overview", "packs_overview"]);
        assert.deepEqual(await p.texts(".tab-sub"), [...c.counters, "0 items", "not signed in"]);
        assert.deepEqual([await p.text("#status"), await p.className("#status")], c.status);
        assert.deepEqual(await p.banner(), c.banner);
        const main = await p.page.$eval("#main-action", (b) => ({ text: b.textContent, disabled: b.disabled, className: b.className }));
        assert.deepEqual(main, { ...c.main, className: "mc-btn red" });
      });
    });
  }

  test("sizes line and vault path", async () => {
    const overview = fx.overview({
      live: [fx.liveWorld({ size_bytes: 1536 })],
      vault: [fx.vaultWorld({ size_bytes: 10 * 1024 * 1024 })],
      backups: [fx.backupGroup("A", [fx.backupEntry({ size_bytes: 1023 })])],
    });
    await withPage(holder, { answers: withOverview(overview) }, async (p) => {
      assert.equal(await p.text("#footer"), "Minecraft 2 KB · Vault 10 MB · Backups 1023 B");
      assert.equal(await p.text("#vault-path"), "Vault folder: /home/player/Corvanel");
    });
  });

  test("a failed overview stops the start; the world tabs stay empty and the vault can still be moved", async () => {
    const answers = { ...startAnswers(), overview: { error: "opening /vault/library: Permission denied" } };
    await withPage(holder, { answers }, async (p) => {
      assert.deepEqual(await p.callNames(), ["overview"]);
      assert.deepEqual(await p.banner(), { text: "opening /vault/library: Permission denied", kind: "error" });
      await p.tab("live");
      assert.equal(await p.text("#grid"), "");
      assert.equal(await p.shown("#main-action"), false);
      await p.tab("vault");
      assert.match(await p.text("#explain"), /^Every world you own lives here/);
      assert.equal(await p.text("#grid"), "");
      assert.equal(await p.text("#main-action"), "Import a world");
      await p.tab("packs");
      assert.deepEqual(await p.calls("packs_overview"), [{}]);

      await p.answerDialog("/mnt/big/Corvanel");
      await p.answer("set_vault_location", "The vault now lives in /mnt/big/Corvanel.");
      await p.click("#change-location");
      assert.deepEqual(await p.dialogs(), [{ directory: true }]);
      const modal = await p.modal();
      assert.equal(modal.title, "Move the vault here?");
      assert.match(modal.body, /will be moved to \/mnt\/big\/Corvanel\. The old copy/);
      assert.equal(modal.ok, "Yes, use this folder");
      assert.equal(modal.okClass, "mc-btn red");
      await p.click("#modal-ok");
      assert.deepEqual(await p.calls("set_vault_location"), [{ path: "/mnt/big/Corvanel" }]);
    });
  });

  test("a tab click, a search and Open in Explorer before the first overview leave nothing busy", async () => {
    const answers = { ...startAnswers(), overview: { hold: true }, open_folder: { value: "" } };
    await withPage(holder, { answers }, async (p) => {
      await p.tab("backups");
      await p.search("snow");
      await p.click("#open-vault");
      assert.deepEqual(await p.calls("open_folder"), [{ which: "root" }]);
      assert.equal(await p.fake(() => state.busy), false);
      assert.equal(await p.text("#grid"), "");
    });
  });
});

describe("run and busy", () => {
  test("a command disables every button, drops a second one, reloads and shows its message", async () => {
    const answers = withOverview(fx.overview(), { save_to_vault: { hold: true } });
    await withPage(holder, { answers }, async (p) => {
      await p.forgetCalls();
      await p.clickRowButton("Snowy Peaks", "Save to vault");
      assert.deepEqual(await p.calls(), [{ cmd: "save_to_vault", args: { folder: "Abc123=" } }]);
      assert.deepEqual(await p.progress(), { label: "Saving to the vault…", count: "", width: "0%" });
      const drawn = await p.page.$$eval("#grid button, #main-action, #refresh-action", (nodes) => nodes.map((n) => [n.textContent, n.disabled]));
      assert.deepEqual(drawn, [["Refresh", true], ["Save 1 world to the vault", true], ["Save to vault", true], ["Put away", true]]);
      // Disabled buttons send nothing, and run itself drops a second command.
      await p.page.$$eval("#grid button", (nodes) => nodes.forEach((node) => node.click()));
      await p.fake(() => run("back_up", { id: "x" }));
      await p.click("#open-vault");
      assert.deepEqual(await p.callNames(), ["save_to_vault"]);

      await p.hold("overview");
      await p.release("save_to_vault", "\"Snowy Peaks\" is saved in the vault.");
      assert.deepEqual(await p.progress(), { label: "Refreshing…", count: "", width: "0%" });
      const saved = fx.overview({ live: [fx.liveWorld({ saved: true, saved_label: "Saved in the vault" })] });
      await p.release("overview", saved);
      assert.deepEqual(await p.callNames(), ["save_to_vault", "overview"]);
      assert.deepEqual(await p.banner(), { text: "\"Snowy Peaks\" is saved in the vault.", kind: "ok" });
      assert.equal(await p.progress(), null);
      assert.deepEqual((await p.rowButtons("Snowy Peaks")).map((b) => [b.label, b.disabled]), [["Put away", false]]);
    });
  });

  test("what is read again after each kind of command", async () => {
    const answers = {
      ...startAnswers(),
      profile: { value: fx.profile() },
      realms_overview: { value: fx.realmsSignedIn() },
      back_up: { value: "Backed up." },
      realm_open: { value: "The Realm is open." },
      realms_sign_out: { value: "Signed out." },
      open_folder: { value: "" },
    };
    const cases = [
      { cmd: "back_up", args: { id: "snowy-peaks" }, reads: ["overview"], banner: "Backed up." },
      { cmd: "realm_open", args: { realmId: 7 }, reads: ["overview", "realms_overview"], banner: "The Realm is open." },
      { cmd: "open_folder", args: { which: "backups" }, reads: ["overview"], banner: null },
      { cmd: "realms_sign_out", args: {}, reads: ["realms_overview"], banner: "Signed out." },
    ];
    await withPage(holder, { answers }, async (p) => {
      assert.equal(await p.className("#account"), "account");
      for (const c of cases) {
        if (c.cmd === "realms_sign_out") await p.answer("realms_overview", fx.realmsSignedOut());
        await p.forgetCalls();
        await p.fake(([cmd, args]) => run(cmd, args), [c.cmd, c.args]);
        assert.deepEqual(await p.callNames(), [c.cmd, ...c.reads], c.cmd);
        const shown = await p.banner();
        if (c.banner) assert.deepEqual(shown, { text: c.banner, kind: "ok" }, c.cmd);
        else assert.notEqual(shown?.kind, "ok", `${c.cmd} shows no ok banner for an empty answer`);
      }
      assert.equal(await p.className("#account"), "account hidden");
      assert.equal(await p.fake(() => state.profile), null);
    });
  });

  const failures = [
    {
      name: "a failed command shows its error text unchanged",
      answers: { back_up: { error: "copying /vault/library/a/world: No space left on device" } },
      banner: "copying /vault/library/a/world: No space left on device",
      reads: [],
    },
    {
      name: "a failed reload after a good command shows the reload's error instead of the message",
      answers: { back_up: { value: "Backed up." }, overview: { error: "reading /vault/settings.json: Input/output error" } },
      banner: "reading /vault/settings.json: Input/output error",
      reads: ["overview"],
    },
  ];
  for (const c of failures) {
    test(c.name, async () => {
      await withPage(holder, {}, async (p) => {
        await p.forgetCalls();
        for (const [cmd, answer] of Object.entries(c.answers)) {
          if ("error" in answer) await p.failWith(cmd, answer.error);
          else await p.answer(cmd, answer.value);
        }
        await p.tab("vault");
        await p.clickRowButton("Snowy Peaks", "Back up");
        assert.deepEqual(await p.callNames(), ["back_up", ...c.reads]);
        assert.deepEqual(await p.banner(), { text: c.banner, kind: "error" });
        assert.equal(await p.progress(), null);
        assert.equal(await p.fake(() => state.busy), false);
        assert.equal((await p.rowButtons("Snowy Peaks")).every((b) => !b.disabled), true);
      });
    });
  }

  test("the end of an older run leaves a newer run busy, with its strip shown", async () => {
    const answers = withOverview(fx.overview(), { save_to_vault: { hold: true }, open_folder: { hold: true } });
    await withPage(holder, { answers }, async (p) => {
      await p.clickRowButton("Snowy Peaks", "Save to vault");
      await p.hold("overview");
      await p.release("save_to_vault", "Saved.");
      // The first run is reloading; the footer link starts a second one.
      await p.click("#open-vault");
      assert.deepEqual(await p.calls("open_folder"), [{ which: "root" }]);
      await p.release("overview", fx.overview());
      assert.equal(await p.fake(() => state.busy), true);
      assert.deepEqual(await p.progress(), { label: "Opening…", count: "", width: "0%" });
      assert.equal((await p.rowButtons("Snowy Peaks")).every((b) => b.disabled), true);

      await p.answer("overview", fx.overview());
      await p.release("open_folder", "");
      assert.equal(await p.fake(() => state.busy), false);
      assert.equal(await p.progress(), null);
    });
  });
});

describe("confirmations", () => {
  const answers = {
    ...withOverview(fx.overview({ vault: [fx.vaultWorld({ in_game: true })] })),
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
});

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
