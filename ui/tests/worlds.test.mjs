// The In Minecraft, Vault and Backups tabs: rows, chips, meta lines, buttons, the game guard,
// the search and the commands the buttons send.
import { describe, test } from "node:test";
import assert from "node:assert/strict";

import { NOW, answersWithOverview, useBrowser, withPage } from "./harness.mjs";
import * as fx from "./fixtures.mjs";

const holder = useBrowser();
const DAY = 86400;
const yesterday = Math.floor(NOW / 1000) - DAY;

// Every row of the list as name, chips (text and classes), meta line and buttons.
function readRows(p) {
  return p.page.$$eval("#grid .row", (rows) => rows.map((row) => ({
    name: row.querySelector(".row-name").textContent,
    chips: [...row.querySelectorAll(".chip")].map((c) => `${c.textContent}|${c.className}`),
    meta: row.querySelector(":scope > .row-main > .row-meta")?.textContent ?? null,
    buttons: [...row.querySelectorAll(":scope > .row-actions button")].map((b) => `${b.textContent}|${b.className}`),
    thumb: row.querySelector(".thumb")?.outerHTML ?? null,
  })));
}

function openWith(overview, extra = {}) {
  return { answers: answersWithOverview(overview, extra) };
}

describe("In Minecraft", () => {
  test("rows by saved state, missing add-ons and packs", async () => {
    const cases = [
      {
        world: fx.liveWorld({ name: "Saved", saved: true, saved_label: "Saved in the vault", icon: fx.PIXEL }),
        chips: ["Survival|chip mode", "Saved in the vault|chip saved"],
        meta: "5.0 MB · never played · v1.21.50",
        buttons: ["Put away|mc-btn small green"],
      },
      {
        world: fx.liveWorld({ name: "Unsaved", mode: "Creative", missing_packs: 1, last_played: yesterday }),
        chips: ["Creative|chip mode", "Not in the vault yet|chip unsaved", "1 add-on missing|chip warn"],
        meta: "5.0 MB · played yesterday · v1.21.50",
        buttons: ["Save to vault|mc-btn small red", "Put away|mc-btn small green"],
      },
      {
        world: fx.liveWorld({ name: "Modded", missing_packs: 3, packs: ["Faithful Blocks", "More Mobs"], version: "1.20.81" }),
        chips: ["Survival|chip mode", "Not in the vault yet|chip unsaved", "3 add-ons missing|chip warn"],
        meta: "5.0 MB · never played · v1.20.81 · Faithful Blocks, More Mobs",
        buttons: ["Save to vault|mc-btn small red", "Put away|mc-btn small green"],
      },
      {
        world: fx.liveWorld({ name: "Unreadable", error: "reading level.dat: truncated", mode: "", version: "" }),
        chips: ["|chip mode", "Not in the vault yet|chip unsaved"],
        meta: "5.0 MB · never played · v",
        buttons: ["Save to vault|mc-btn small red", "Put away|mc-btn small green"],
      },
    ];
    await withPage(holder, openWith(fx.overview({ live: cases.map((c) => c.world) })), async (p) => {
      const rows = await readRows(p);
      assert.deepEqual(rows.map((r) => r.name), cases.map((c) => c.world.name));
      cases.forEach((c, i) => {
        assert.deepEqual(rows[i].chips, c.chips, c.world.name);
        assert.equal(rows[i].meta, c.meta, c.world.name);
        assert.deepEqual(rows[i].buttons, c.buttons, c.world.name);
      });
      assert.match(rows[0].thumb, /^<img class="thumb" alt="" src="data:image\/png;base64,/);
      assert.equal(rows[1].thumb, '<div class="thumb placeholder">🌍</div>');
    });
  });

  test("the buttons' commands and tooltips", async () => {
    await withPage(holder, openWith(fx.overview(), { save_to_vault: { value: "" }, save_all: { value: "" } }), async (p) => {
      assert.deepEqual((await p.rowButtons("Snowy Peaks")).map((b) => b.title), [
        "Copy this world into the vault. It stays in Minecraft.",
        "Save it to the vault and take it out of Minecraft's world list.",
      ]);
      await p.forgetCalls();
      await p.clickRowButton("Snowy Peaks", "Save to vault");
      await p.click("#main-action");
      assert.deepEqual(await p.calls(), [
        { cmd: "save_to_vault", args: { folder: "Abc123=" } },
        { cmd: "overview", args: {} },
        { cmd: "save_all", args: {} },
        { cmd: "overview", args: {} },
      ]);
    });
  });
});

describe("Vault", () => {
  test("chips and buttons by source, game copy, backups and missing add-ons", async () => {
    const cases = [
      { over: { source: "minecraft" }, chips: ["Survival|chip mode", "MC|chip mode"] },
      { over: { source: "realm" }, chips: ["Survival|chip mode", "REALM|chip realm"] },
      { over: { source: "file" }, chips: ["Survival|chip mode", "FILE|chip"] },
      { over: { source: "backup" }, chips: ["Survival|chip mode", "BACKUP|chip"] },
      { over: { source: null }, chips: ["Survival|chip mode"] },
      { over: { source: "toString" }, chips: ["Survival|chip mode"] },
      { over: { source: null, in_game: true }, chips: ["Survival|chip mode", "In Minecraft now|chip live"] },
      { over: { source: null, backup_count: 1 }, chips: ["Survival|chip mode", "1 backup|chip"] },
      { over: { source: null, backup_count: 2, missing_packs: 1 }, chips: ["Survival|chip mode", "2 backups|chip", "1 add-on missing|chip warn"] },
    ];
    const worlds = cases.map((c, i) => fx.vaultWorld({ id: `w${i}`, name: `World ${i}`, ...c.over }));
    await withPage(holder, openWith(fx.overview({ vault: worlds })), async (p) => {
      await p.tab("vault");
      const rows = await readRows(p);
      cases.forEach((c, i) => {
        assert.deepEqual(rows[i].chips, c.chips, JSON.stringify(c.over));
        const inGame = Boolean(c.over.in_game);
        assert.deepEqual(rows[i].buttons, [
          ...(inGame ? [] : ["Send to Minecraft|mc-btn small green"]),
          "Back up|mc-btn small red", "Share|mc-btn small red", "Delete|mc-btn small orange",
        ], JSON.stringify(c.over));
      });
    });
  });

  test("the buttons' commands, tooltips and the delete confirmation of a world not in the game", async () => {
    const answers = { play: { value: "" }, back_up: { value: "" }, export: { value: "" }, delete: { value: "" } };
    await withPage(holder, openWith(fx.overview({ vault: [fx.vaultWorld()] }), answers), async (p) => {
      await p.tab("vault");
      assert.deepEqual((await p.rowButtons("Snowy Peaks")).map((b) => b.title), [
        "Copy this world into Minecraft on this PC, so it appears in your single-player world list.",
        "Save an extra copy in Backups that you can go back to later.",
        "Make a .mcworld file you can send to a friend or copy to another device.",
        "Remove it from the vault. A backup is kept, so it can still be restored.",
      ]);
      await p.forgetCalls();
      for (const label of ["Send to Minecraft", "Back up", "Share"]) await p.clickRowButton("Snowy Peaks", label);
      await p.clickRowButton("Snowy Peaks", "Delete");
      assert.equal((await p.modal()).body, "A backup is kept in the Backups tab, so you can still get it back.");
      await p.click("#modal-ok");
      const sent = (await p.calls()).filter((c) => c.cmd !== "overview");
      assert.deepEqual(sent, ["play", "back_up", "export", "delete"].map((cmd) => ({ cmd, args: { id: "snowy-peaks" } })));
    });
  });

  test("while the game runs only the buttons that touch the game's folders are disabled", async () => {
    const overview = fx.overview({
      game_running: ["Minecraft.Windows.exe"],
      live: [fx.liveWorld()],
      vault: [fx.vaultWorld()],
    });
    await withPage(holder, openWith(overview), async (p) => {
      const seen = [];
      for (const section of ["live", "vault", "backups"]) {
        await p.tab(section);
        for (const b of await p.buttons()) seen.push([b.label, b.disabled, b.title === "Close Minecraft first"]);
      }
      assert.deepEqual(seen, [
        ["Save to vault", true, true], ["Put away", true, true],
        ["Send to Minecraft", true, true], ["Back up", false, false], ["Share", false, false], ["Delete", false, false],
        ["Restore", false, false], ["Delete", false, false],
      ]);
    });
  });

  test("while a command runs every row button is disabled and shows its help text", async () => {
    await withPage(holder, openWith(fx.overview({ vault: [fx.vaultWorld()] }), { back_up: { hold: true } }), async (p) => {
      await p.tab("vault");
      await p.clickRowButton("Snowy Peaks", "Back up");
      const buttons = await p.rowButtons("Snowy Peaks");
      assert.equal(buttons.every((b) => b.disabled), true);
      assert.equal(buttons[0].title, "Copy this world into Minecraft on this PC, so it appears in your single-player world list.");
    });
  });
});

describe("Backups", () => {
  test("groups, their copies and both confirmations", async () => {
    const two = [
      fx.backupEntry({ label: "2025-06-14 18:30", size_bytes: 1024, path: "/b/two/1.mcworld" }),
      fx.backupEntry({ label: "2025-06-10 09:00 (kept when the world was deleted)", size_bytes: 2048, path: "/b/two/2.mcworld" }),
    ];
    const overview = fx.overview({
      backups: [fx.backupGroup("One Copy", [fx.backupEntry()]), fx.backupGroup("Two Copies", two)],
    });
    await withPage(holder, openWith(overview, { delete_backup: { value: "" } }), async (p) => {
      await p.tab("backups");
      const groups = await p.page.$$eval("#grid .row", (rows) => rows.map((row) => ({
        name: row.querySelector(".row-name").textContent,
        meta: row.querySelector(".row-meta").textContent,
        thumb: row.querySelector(".thumb"),
        lines: [...row.querySelectorAll(".backup-row")].map((line) =>
          [...line.children].map((c) => `${c.textContent}|${c.className}`)),
      })));
      assert.deepEqual(groups, [
        {
          name: "One Copy", meta: "1 backup · 3.0 MB", thumb: null,
          lines: [["2025-06-14 18:30|backup-when", "3.0 MB|backup-size", "Restore|mc-btn small red", "Delete|mc-btn small orange"]],
        },
        {
          name: "Two Copies", meta: "2 backups · 3 KB", thumb: null,
          lines: [
            ["2025-06-14 18:30|backup-when", "1 KB|backup-size", "Restore|mc-btn small red", "Delete|mc-btn small orange"],
            ["2025-06-10 09:00 (kept when the world was deleted)|backup-when", "2 KB|backup-size", "Restore|mc-btn small red", "Delete|mc-btn small orange"],
          ],
        },
      ]);
      await p.clickRowButton("Two Copies", "Delete", 1);
      assert.deepEqual(await p.modal(), {
        title: "Delete the copy of \"Two Copies\" from 2025-06-10 09:00 (kept when the world was deleted)?",
        body: "This copy is thrown away for good and cannot be brought back. The other copies are not touched.",
        ok: "Yes, delete it",
        okClass: "mc-btn orange",
      });
      await p.click("#modal-ok");
      assert.deepEqual(await p.calls("delete_backup"), [{ path: "/b/two/2.mcworld" }]);
    });
  });
});

describe("search and empty lists", () => {
  const overview = fx.overview({
    live: [
      fx.liveWorld({ name: "Snowy Peaks" }), fx.liveWorld({ name: "SNOW BASE" }),
      fx.liveWorld({ name: "Desert" }), fx.liveWorld({ name: "snowfall" }),
    ],
    vault: [fx.vaultWorld({ name: "Snowy Peaks" }), fx.vaultWorld({ name: "Ocean" })],
    backups: [
      fx.backupGroup("Snowy Peaks", [fx.backupEntry({ label: "2025-06-14" }), fx.backupEntry({ label: "2025-06-13" })]),
      fx.backupGroup("Ocean", [fx.backupEntry({ label: "2025-06-14" })]),
    ],
  });
  const cases = [
    { section: "live", search: "", names: ["Snowy Peaks", "SNOW BASE", "Desert", "snowfall"] },
    { section: "live", search: "snow", names: ["Snowy Peaks", "SNOW BASE", "snowfall"] },
    { section: "live", search: "Snow ", names: ["SNOW BASE"] },
    { section: "live", search: "EAK", names: ["Snowy Peaks"] },
    { section: "live", search: "zzz", names: [], empty: "Nothing matches that name." },
    { section: "vault", search: "ocean", names: ["Ocean"] },
    { section: "backups", search: "snowy", names: ["Snowy Peaks"], copies: 2 },
    { section: "backups", search: "2025-06-14", names: [], empty: "Nothing matches that name." },
  ];

  test("the search keeps names holding its text, in any case; a group stays whole", async () => {
    await withPage(holder, openWith(overview), async (p) => {
      for (const c of cases) {
        await p.tab(c.section);
        await p.search(c.search);
        const where = `${c.section} "${c.search}"`;
        assert.deepEqual(await p.shownTexts("#grid .row-name"), c.names, where);
        assert.deepEqual(await p.shownTexts("#grid .empty"), c.empty ? [c.empty] : [], where);
        if (c.copies) assert.equal((await p.shownTexts("#grid .backup-row")).length, c.copies, where);
      }
    });
  });

  test("each world tab's text for an empty list", async () => {
    const empty = fx.overview({ live: [], vault: [], backups: [] });
    const texts = {
      live: "No worlds in Minecraft right now. Press Send to Minecraft on a vault world to add one.",
      vault: "The vault is empty. Save a world from Minecraft, or import a .mcworld file.",
      backups: "No backups yet. They are made automatically whenever a world is saved.",
    };
    await withPage(holder, openWith(empty), async (p) => {
      for (const [section, text] of Object.entries(texts)) {
        await p.tab(section);
        assert.deepEqual(await p.texts("#grid > *"), [text], section);
        assert.equal(await p.className("#grid > *"), "empty");
      }
    });
  });
});
