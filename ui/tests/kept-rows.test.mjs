// The world tabs keep their rows: the search and the tabs show or hide rows already built, a row
// is drawn again when what it shows changed, a world that left the list leaves the tab, and the
// busy flag reaches every kept button, also those the search hides.
import { describe, test } from "node:test";
import assert from "node:assert/strict";

import { NOW, answersWithOverview, useBrowser, withPage } from "./harness.mjs";
import * as fx from "./fixtures.mjs";

const holder = useBrowser();

const NAMES = ["Snowy Peaks", "Desert Temple", "SNOW BASE", "Ocean Monument", "snowfall"];

function liveWorlds(over = {}) {
  return NAMES.map((name, i) => fx.liveWorld({ folder: `f${i}`, name, icon: fx.PIXEL, ...(over[name] ?? {}) }));
}

function vaultWorlds() {
  return NAMES.map((name, i) => fx.vaultWorld({ id: `v${i}`, name, icon: fx.PIXEL }));
}

// Gives every row of the grid (and its picture) a mark, so a later look can tell a kept element
// from a new one.
function markRows(p) {
  return p.fake(() => {
    window.__marks = (window.__marks ?? 0) + 1;
    document.querySelectorAll("#grid .row").forEach((row, i) => {
      row.dataset.mark = `${window.__marks}.${i}`;
      const img = row.querySelector("img");
      if (img) img.dataset.mark = row.dataset.mark;
    });
  });
}

// Each row as shown: name, mark (null for a row built since), picture kept, hidden.
function rowsNow(p) {
  return p.page.$$eval("#grid .row", (rows) => rows.map((row) => ({
    name: row.querySelector(".row-name").textContent,
    mark: row.dataset.mark ?? null,
    picture: row.querySelector("img")?.dataset.mark ?? null,
    hidden: row.hidden,
  })));
}

const shownNames = async (p) => (await rowsNow(p)).filter((r) => !r.hidden).map((r) => r.name);

describe("kept rows", () => {
  test("the search and the tabs show or hide the rows already built", async () => {
    const answers = answersWithOverview(fx.overview({ live: liveWorlds(), vault: vaultWorlds() }));
    await withPage(holder, { answers }, async (p) => {
      await markRows(p);
      const built = await rowsNow(p);
      const steps = [
        { search: "snow", shown: ["Snowy Peaks", "SNOW BASE", "snowfall"] },
        { search: "Snow ", shown: ["SNOW BASE"] },
        { search: "zzz", shown: [], empty: "Nothing matches that name." },
        { search: "", shown: NAMES },
      ];
      for (const { search, shown, empty } of steps) {
        await p.search(search);
        assert.deepEqual(await shownNames(p), shown, `"${search}"`);
        assert.deepEqual(await p.shownTexts("#grid .empty"), empty ? [empty] : [], `"${search}"`);
        assert.deepEqual((await rowsNow(p)).map((r) => r.mark), built.map((r) => r.mark), `"${search}": no row built again`);
      }
      await p.search("desert");
      await p.tab("vault");
      assert.deepEqual(await shownNames(p), ["Desert Temple"]);
      await p.tab("live");
      assert.deepEqual(await rowsNow(p), built.map((r) => ({ ...r, hidden: r.name !== "Desert Temple" })));
    });
  });

  test("a kept row's play time follows the clock: after the next redraw, by itself within a minute, and alike on every tab", async () => {
    const played = NOW / 1000 - 3600; // an hour before the page opened, at noon
    const live = [fx.liveWorld({ last_played: played, saved: true, saved_label: "Saved in the vault" }), fx.liveWorld({ folder: "g", name: "Old Camp", last_played: NOW / 1000 - 90 * 86400 })];
    const vault = [fx.vaultWorld({ last_played: played, in_game: true })];
    const answers = answersWithOverview(fx.overview({ live, vault }), { back_up: { value: "Backed up." }, game_status: { value: [] } });
    const day = 86400 * 1000;
    const meta = (p) => p.shownTexts("#grid .row-meta");
    await withPage(holder, { answers }, async (p) => {
      assert.deepEqual(await meta(p), ["5.0 MB · played today · v1.21.50", "5.0 MB · played Mar 2025 · v1.21.50"]);
      await markRows(p);
      await p.search("s");
      assert.deepEqual((await rowsNow(p)).map((r) => r.mark !== null), [true, true], "a keystroke keeps the rows the clock did not move");

      await p.page.clock.setSystemTime(NOW + day);
      await p.search("");
      assert.deepEqual(await meta(p), ["5.0 MB · played yesterday · v1.21.50", "5.0 MB · played Mar 2025 · v1.21.50"], "the next keystroke");
      assert.deepEqual((await rowsNow(p)).map((r) => r.mark !== null), [false, true], "only the row whose time moved is drawn again");
      await p.tab("vault");
      assert.deepEqual(await meta(p), ["5.0 MB · played yesterday · v1.21.50"], "a tab drawn first now agrees");

      await p.page.clock.setSystemTime(NOW + 2 * day);
      await p.clickRowButton("Snowy Peaks", "Back up");
      assert.deepEqual(await meta(p), ["5.0 MB · played 2 days ago · v1.21.50"], "the reload after a command");
      await p.tab("live");
      assert.equal((await meta(p))[0], "5.0 MB · played 2 days ago · v1.21.50", "the tab switch back");

      await p.page.clock.setSystemTime(NOW + 3 * day);
      await p.runFor(60000);
      assert.equal((await meta(p))[0], "5.0 MB · played 3 days ago · v1.21.50", "the window left alone");
    });
  });

  test("pictures decode off the main thread, and those far down the list wait to be seen", async () => {
    const live = Array.from({ length: 14 }, (_, i) => fx.liveWorld({ folder: `f${i}`, name: `World ${i}`, icon: fx.PIXEL }));
    await withPage(holder, { answers: answersWithOverview(fx.overview({ live })) }, async (p) => {
      const pictures = await p.page.$$eval("#grid img.thumb", (imgs) => imgs.map((img) => `${img.decoding} ${img.loading}`));
      assert.deepEqual(pictures, [...Array(12).fill("async auto"), "async lazy", "async lazy"]);
    });
  });

  test("a row changed by a command is drawn again, and the others are kept", async () => {
    const answers = answersWithOverview(fx.overview({ live: liveWorlds() }), { save_to_vault: { value: "Saved." } });
    await withPage(holder, { answers }, async (p) => {
      await markRows(p);
      const before = await rowsNow(p);
      await p.answer("overview", fx.overview({ live: liveWorlds({ "SNOW BASE": { saved: true, saved_label: "Saved in the vault" } }) }));
      await p.clickRowButton("SNOW BASE", "Save to vault");
      const after = await rowsNow(p);
      assert.deepEqual(after.map((r) => r.name), NAMES);
      after.forEach((row, i) => {
        if (row.name === "SNOW BASE") {
          assert.equal(row.mark, null, "the saved world's row is new");
          assert.equal(row.picture, before[i].mark, "its picture is the one already decoded");
        } else {
          assert.equal(row.mark, before[i].mark, `${row.name} is kept`);
        }
      });
      assert.deepEqual(
        (await p.page.$$eval("#grid .row", (rows) => [...rows[2].querySelectorAll(".chip")].map((c) => c.textContent))),
        ["Survival", "Saved in the vault"],
      );
      assert.deepEqual((await p.rowButtons("SNOW BASE")).map((b) => b.label), ["Put away"]);
    });
  });

  test("a world that left the game leaves the In Minecraft tab, also while the search hides it", async () => {
    const answers = answersWithOverview(fx.overview({ live: liveWorlds() }), { put_away: { value: "Put away." } });
    for (const search of ["", "ocean monument"]) {
      await withPage(holder, { answers }, async (p) => {
        await p.search("o");
        await p.answer("overview", fx.overview({ live: liveWorlds().filter((w) => w.name !== "Ocean Monument") }));
        await p.clickRowButton("Ocean Monument", "Put away");
        await p.click("#modal-ok");
        await p.search(search);
        const names = (await rowsNow(p)).map((r) => r.name);
        assert.deepEqual(names, NAMES.filter((n) => n !== "Ocean Monument"), `"${search}"`);
        assert.equal(await p.text("#count-live"), "4 worlds");
        if (search) assert.deepEqual(await p.shownTexts("#grid .empty"), ["Nothing matches that name."]);
      });
    }
  });

  test("while a command runs every kept button is disabled, also on hidden rows and on the tab visited before", async () => {
    const overview = fx.overview({ live: liveWorlds(), vault: vaultWorlds(), game_running: ["Minecraft.Windows.exe"] });
    const answers = answersWithOverview(overview, { back_up: { hold: true } });
    const allButtons = (p) => p.page.$$eval("#grid .row button", (nodes) => nodes.map((n) => ({ disabled: n.disabled, title: n.title })));
    await withPage(holder, { answers }, async (p) => {
      const guardedLive = await allButtons(p);
      assert.ok(guardedLive.every((b) => b.disabled && b.title === "Close Minecraft first"), "the game guard holds first");
      await p.tab("vault");
      await p.search("snow");
      await p.answer("overview", overview);
      await p.clickRowButton("SNOW BASE", "Back up");
      const busyVault = await allButtons(p);
      assert.equal(busyVault.length, NAMES.length * 4, "every vault row's four buttons, the hidden ones too");
      assert.ok(busyVault.every((b) => b.disabled), JSON.stringify(busyVault));
      assert.ok(busyVault.every((b) => b.title !== "Close Minecraft first"), "while busy the tooltip is the help text");
      await p.tab("live");
      assert.ok((await allButtons(p)).every((b) => b.disabled && b.title !== "Close Minecraft first"));

      await p.release("back_up", "Backed up.");
      assert.deepEqual(await allButtons(p), guardedLive, "the game guard and its tooltip are back");
      await p.tab("vault");
      const after = await allButtons(p);
      assert.deepEqual(after.map((b) => b.disabled), busyVault.map((_, i) => i % 4 === 0), "only Send to Minecraft stays off while the game runs");
    });
  });
});
