// The frame: start-up, and run with its busy spells.
import { describe, test } from "node:test";
import assert from "node:assert/strict";

import { answersWithOverview, startAnswers, useBrowser, withPage } from "./harness.mjs";
import * as fx from "./fixtures.mjs";

const holder = useBrowser();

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
      await withPage(holder, { answers: answersWithOverview(c.overview) }, async (p) => {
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
    await withPage(holder, { answers: answersWithOverview(overview) }, async (p) => {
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

  // No game installed: the overview fails with the store's own text. Before it answers, too.
  const noOverview = [
    { name: "failing", overview: { error: "no Bedrock com.mojang directory found (is Minecraft installed?)" } },
    { name: "not answered yet", overview: { hold: true } },
  ];
  for (const c of noOverview) {
    test(`with the overview ${c.name}, every control the page shows carries its label, on every tab`, async () => {
      const unlabelled = (p) => p.fake(() => [...document.querySelectorAll("button, input, select, textarea, a[href]")]
        .filter((node) => node.checkVisibility())
        .filter((node) => !(node.getAttribute("aria-label") || node.textContent.trim() || node.placeholder?.trim()))
        .map((node) => node.id || node.className));
      await withPage(holder, { answers: { ...startAnswers(), overview: c.overview } }, async (p) => {
        if (c.overview.error) assert.deepEqual(await p.banner(), { text: c.overview.error, kind: "error" });
        assert.deepEqual(await unlabelled(p), [], "at start");
        for (const section of ["vault", "backups", "packs", "realms", "live"]) {
          await p.tab(section);
          assert.deepEqual(await unlabelled(p), [], section);
        }
      });
    });
  }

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
    const answers = answersWithOverview(fx.overview(), { save_to_vault: { hold: true } });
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
      reads: ["overview"],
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

  test("after a failed command the rows show what the reload found on disk, under the command's error", async () => {
    const gone = "that backup is no longer at /vault/backups/snowy-peaks/20250614-183000.mcworld";
    const noWorld = "no library world with id snowy-peaks";
    const saved = fx.liveWorld({ saved: true, saved_label: "Saved in the vault" });
    const before = fx.overview({ live: [saved], vault: [fx.vaultWorld({ in_game: true, backup_count: 1 })] });
    const cases = [
      { tab: "backups", press: ["Restore", true], cmd: "restore", error: gone, after: fx.overview({ live: [saved], backups: [] }) },
      { tab: "backups", press: ["Delete", true], cmd: "delete_backup", error: gone, after: fx.overview({ live: [saved], backups: [] }) },
      { tab: "vault", press: ["Back up", false], cmd: "back_up", error: noWorld, after: fx.overview({ vault: [] }) },
      { tab: "vault", press: ["Share", false], cmd: "export", error: noWorld, after: fx.overview({ vault: [] }) },
    ];
    for (const c of cases) {
      await withPage(holder, { answers: answersWithOverview(before) }, async (p) => {
        await p.tab(c.tab);
        await p.failWith(c.cmd, c.error);
        await p.answer("overview", c.after);
        await p.forgetCalls();
        await p.clickRowButton("Snowy Peaks", c.press[0]);
        if (c.press[1]) await p.click("#modal-ok");
        assert.deepEqual(await p.callNames(), [c.cmd, "overview"], c.cmd);
        assert.deepEqual(await p.banner(), { text: c.error, kind: "error" }, c.cmd);
        assert.deepEqual(await p.shownTexts("#grid .row-name"), [], `${c.cmd}: the row is gone`);
        await p.tab("live");
        const chips = await p.shownTexts("#grid .chip");
        assert.equal(chips.includes("Saved in the vault"), c.tab === "backups", `${c.cmd}: ${chips}`);
      });
    }
  });

  test("the end of an older run leaves a newer run busy, with its strip shown", async () => {
    const answers = answersWithOverview(fx.overview(), { save_to_vault: { hold: true }, open_folder: { hold: true } });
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
