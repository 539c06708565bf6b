// The vault's everyday work driven through the page in the real window, one program start for the
// whole story: a world saved into the vault, put away after its confirmation and sent back to the
// game; the main action saving the rest; a backup made, one deleted and one restored; and a
// screenshot of each tab with one fixed wallpaper.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import {
  TestUser,
  levelNameOf,
  markPlayed,
  startDriven,
  useResourcePacks,
  vaultWorlds,
  wallpaperFile,
  writeGameWorld,
  writeInstalledPack,
  writeWorldIcon,
} from "./program.mjs";
import { PageUser } from "./page.mjs";

// The game's world folders that hold a world of this name.
function gameFoldersNamed(user, name) {
  return fs.readdirSync(user.worldsFolder).filter((folder) => levelNameOf(path.join(user.worldsFolder, folder)) === name);
}

function vaultWorldsNamed(user, name) {
  return vaultWorlds(user).filter((world) => levelNameOf(world.folder) === name);
}

describe("the vault's work through the page", () => {
  const user = new TestUser("corvanel-vault-scenarios-");
  const NOW = Math.floor(Date.now() / 1000);
  const beach = writeGameWorld(user, "beach-house", "Beach House", 3, 4096);
  writeWorldIcon(beach, wallpaperFile("beach"));
  markPlayed(beach, { lastPlayed: NOW - 86400 });
  const cabin = writeGameWorld(user, "fireside", "Fireside Cabin", 2, 4096);
  writeWorldIcon(cabin, wallpaperFile("fireplace"));
  markPlayed(cabin, { lastPlayed: NOW - 5 * 86400, gameType: 1 });
  const PACK = "5f1c3c9e-0a8d-4b51-9c39-4d7e6c2a1b01";
  writeInstalledPack(user, "resource_packs", "soft-light", {
    uuid: PACK, name: "Soft Light", description: "Warmer torches and softer shadows", icon: wallpaperFile("cherry"),
  });
  writeInstalledPack(user, "behavior_packs", "castles", {
    uuid: "8a7e2f10-3b4c-4d5e-8f60-718293a4b5c6", name: "Castle Builder", description: "Drop-in castles and drawbridges",
  });
  useResourcePacks(beach, [PACK]);

  let driven;
  let page;

  before(async () => {
    driven = await startDriven(user);
    page = new PageUser(driven.session);
    await page.useWallpaper("snow");
    await page.waitForNames("the game's worlds", (names) => names.includes("Beach House") && names.includes("Fireside Cabin"));
  });
  after(async () => {
    await driven?.end();
    user.remove();
  });

  test("the game's worlds are listed as not saved yet, with their pictures and details", async () => {
    assert.equal(await page.session.execute("return document.getElementById('banner').textContent;"), "2 worlds are not saved in the vault yet.");
    assert.equal(await page.session.execute("return document.getElementById('main-action').textContent;"), "Save 2 worlds to the vault");
    assert.deepEqual(await page.chips("Fireside Cabin"), ["Creative", "Not in the vault yet"]);
    const meta = await page.session.execute(
      `return [...document.querySelectorAll("#grid .row-meta")].map((n) => n.textContent);`);
    assert.match(meta[0], /^\d+ KB · played yesterday · v1\.21\.50 · Soft Light$/);
    await page.screenshot("window-tab-live");
  });

  test("Save to vault moves the row to \"Saved in the vault\" and the world is in the vault on disk", async () => {
    assert.ok(!(await page.chips("Beach House")).includes("Saved in the vault"));
    const end = await page.act(() => page.press("Beach House", "Save to vault"));
    assert.equal(end.kind, "ok", end.text);
    assert.ok((await page.chips("Beach House")).includes("Saved in the vault"));

    const [saved] = vaultWorldsNamed(user, "Beach House");
    assert.ok(saved, "a library world named Beach House");
    assert.deepEqual(fs.readFileSync(path.join(saved.folder, "level.dat")), fs.readFileSync(path.join(beach, "level.dat")));
    assert.deepEqual(fs.readdirSync(path.join(saved.folder, "db")), fs.readdirSync(path.join(beach, "db")));
    assert.equal(saved.meta?.origin_folder, "beach-house");
  });

  test("Put away asks first, then the world leaves the game and stays in the vault", async () => {
    const end = await page.act(async () => {
      await page.press("Beach House", "Put away");
      const shown = await page.confirm("Put \"Beach House\" away?");
      assert.equal(shown.ok, "Yes, put it away");
    });
    assert.equal(end.kind, "ok", end.text);
    await page.waitForNames("Beach House to leave the list", (names) => !names.includes("Beach House"));
    assert.equal(fs.existsSync(beach), false, "the game's folder is gone");
    assert.equal(vaultWorldsNamed(user, "Beach House").length, 1);
  });

  test("Send to Minecraft puts the vault world into the game's folder again", async () => {
    await page.tab("vault");
    const end = await page.act(() => page.press("Beach House", "Send to Minecraft"));
    assert.equal(end.kind, "ok", end.text);
    const [folder] = gameFoldersNamed(user, "Beach House");
    assert.ok(folder, "the world is in the game's worlds folder");
    const [kept] = vaultWorldsNamed(user, "Beach House");
    assert.deepEqual(fs.readdirSync(path.join(user.worldsFolder, folder, "db")), fs.readdirSync(path.join(kept.folder, "db")));
    assert.ok((await page.chips("Beach House")).includes("In Minecraft now"));
    await page.tab("live");
    await page.waitForNames("Beach House back in the list", (names) => names.includes("Beach House"));
  });

  test("the main action saves every world that needs it, and Back up keeps a copy of one that changed", async () => {
    // Played a little: the game's copy of Beach House changes behind the page's back.
    const [folder] = gameFoldersNamed(user, "Beach House");
    fs.writeFileSync(path.join(user.worldsFolder, folder, "db", "000100.ldb"), "new chunks");
    markPlayed(path.join(user.worldsFolder, folder), { lastPlayed: NOW });
    const label = await page.session.execute("return document.getElementById('main-action').textContent;");
    assert.equal(label, "Save 1 world to the vault");
    let end = await page.act(() => page.pressAt("#main-action"));
    assert.equal(end.kind, "ok", end.text);
    assert.equal(vaultWorldsNamed(user, "Fireside Cabin").length, 1);
    const [kept] = vaultWorldsNamed(user, "Beach House");
    assert.equal(fs.readFileSync(path.join(kept.folder, "db", "000100.ldb"), "utf8"), "new chunks");
    assert.equal(await page.session.execute("return document.getElementById('main-action').textContent;"), "Everything is saved");

    await page.tab("vault");
    end = await page.act(() => page.press("Beach House", "Back up"));
    assert.deepEqual(end, { kind: "ok", text: "Backed up \"Beach House\"" });
    const overview = (await page.session.invoke("overview")).ok;
    const group = overview.backups.find((g) => g.name === "Beach House");
    assert.equal(group?.backups.length, 2, JSON.stringify(overview.backups));
  });

  test("deleting a copy removes its file, and restoring one adds a separate vault world", async () => {
    await page.tab("backups");
    let overview = (await page.session.invoke("overview")).ok;
    const beachCopy = overview.backups.find((g) => g.name === "Beach House").backups[0];
    let end = await page.act(async () => {
      await page.press("Beach House", "Delete");
      await page.confirm(`Delete the copy of "Beach House" from ${beachCopy.label}?`);
    });
    assert.equal(end.kind, "ok", end.text);
    assert.equal(fs.existsSync(beachCopy.path), false, "the copy's file is gone");
    overview = (await page.session.invoke("overview")).ok;
    assert.equal(overview.backups.find((g) => g.name === "Beach House").backups.length, 1);

    const before = vaultWorlds(user).length;
    end = await page.act(async () => {
      await page.press("Fireside Cabin", "Restore");
      await page.confirm("Restore \"Fireside Cabin\"?");
    });
    assert.equal(end.kind, "ok", end.text);
    assert.equal(vaultWorlds(user).length, before + 1);
    assert.equal(vaultWorldsNamed(user, "Fireside Cabin").length, 2);
    await page.tab("vault");
    await page.waitForNames("both Fireside Cabins in the vault", (names) => names.filter((n) => n === "Fireside Cabin").length === 2);
  });

  test("the other tabs and a confirmation, for the eye", async () => {
    for (const section of ["vault", "backups", "packs"]) {
      await page.tab(section);
      if (section === "packs") await page.waitForNames("the packs", (names) => names.includes("Soft Light"));
      await page.screenshot(`window-tab-${section}`);
    }
    await page.tab("vault");
    await page.press("Beach House", "Delete");
    await page.session.until("the confirmation", "return !document.getElementById('modal').classList.contains('hidden');");
    await page.screenshot("window-confirm-delete");
    await page.pressAt("#modal-cancel");
    // A confirmed command would have shown its progress strip at once.
    const after = await page.session.execute(
      `return ["modal", "progress"].map((id) => document.getElementById(id).classList.contains("hidden"));`);
    assert.deepEqual(after, [true, true], "No, go back closes the box and sends nothing");
    assert.equal(vaultWorldsNamed(user, "Beach House").length, 1);
  });
});
