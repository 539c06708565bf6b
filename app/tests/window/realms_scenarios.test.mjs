// The Realms tab driven through the page in the real window against corvanel-fake-services: the
// device-code sign-in, a Realm card's slot copied into the vault, and then a restart of the program
// that keeps the zoom level and the sign-in.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { TestUser, closeWindow, startDriven, startFakeServices, vaultWorlds } from "./program.mjs";
import { PageUser } from "./page.mjs";

describe("the Realms through the page, and what a restart keeps", () => {
  const user = new TestUser("corvanel-realms-scenarios-");
  let services;
  let driven;
  let page;

  async function startProgram() {
    driven = await startDriven(user, services.args);
    page = new PageUser(driven.session);
    await page.useWallpaper("snow");
  }

  before(async () => {
    // One pending answer before the tokens, so the code stays on screen for a poll period.
    services = await startFakeServices(["--polls", "1"]);
    await startProgram();
  });
  after(async () => {
    await driven?.end();
    await services?.stop();
    user.remove();
  });

  test("the device-code sign-in shows the code, then \"Signed in as Fake Player\"", async () => {
    await page.tab("realms");
    const end = await page.act(async () => {
      await page.pressLabel("Sign in with Microsoft");
      const code = await page.session.until("the code", "return document.querySelector('#grid .big-code')?.textContent;");
      assert.equal(code, "FAKE-CODE");
      await page.screenshot("window-realms-code");
    });
    assert.deepEqual(end, { kind: "ok", text: "Signed in as Fake Player" });
    const account = await page.session.until(
      "the account box",
      `const box = document.getElementById("account");
       return box.classList.contains("hidden") ? null : [document.getElementById("account-name").textContent, document.getElementById("account-sub").textContent];`,
    );
    assert.deepEqual(account, ["Fake Player", "1,234 gamerscore"]);
    // The Realm list loads after the account box shows, so its counter is waited for too.
    const counted = await page.session.until(
      "the Realm list's counter",
      `const text = document.getElementById("count-realms").textContent;
       return text === "1 active of 1" ? text : null;`,
    );
    assert.equal(counted, "1 active of 1");
    assert.ok(fs.existsSync(path.join(user.config, "Corvanel", "auth.json")), "the sign-in is stored");
  });

  test("a Realm card's slot copies its world into the vault", async () => {
    await page.waitForNames("the Realm's slots", (names) => names.includes("Survival"), "slot");
    await page.screenshot("window-tab-realms");
    const end = await page.act(async () => {
      await page.press("Survival", "Copy to vault", "slot");
      const shown = await page.confirm("Copy \"Survival\" into your vault?");
      assert.equal(shown.ok, "Yes, copy it");
    });
    assert.equal(end.kind, "ok", end.text);

    const copies = vaultWorlds(user).filter((world) => world.meta?.source === "realm");
    assert.equal(copies.length, 1, JSON.stringify(vaultWorlds(user)));
    assert.equal(copies[0].meta.realm_slot, "1001/1");
    assert.ok(fs.existsSync(path.join(copies[0].folder, "level.dat")));
    assert.equal(fs.readdirSync(path.join(user.vault, "exports")).length, 0, "the download's archive is gone");
    await page.tab("vault");
    await page.waitForNames("the copy in the vault", (names) => names.includes("Survival"));
    assert.ok((await page.chips("Survival")).includes("REALM"));
  });

  test("two quick clicks on \"Put a vault world here\" open one chooser, and a later confirmation holds none of it", async () => {
    await page.tab("realms");
    // Both clicks in one script, as fast as a double click: the card may still be fetching its slots.
    await page.session.execute(`
      const opener = [...document.querySelectorAll("#grid button")].find((b) => b.textContent === "Put a vault world here");
      opener.click();
      opener.click();`);
    const listed = await page.session.until(
      "the chooser",
      `const modal = document.getElementById("modal");
       if (modal.classList.contains("hidden")) return null;
       return [...modal.querySelectorAll(".realm-choices")].map((list) => list.querySelectorAll("button").length);`,
    );
    assert.deepEqual(listed, [vaultWorlds(user).length], "one list of the vault's worlds");
    await page.pressAt("#modal-cancel");

    await page.tab("vault");
    await page.press("Survival", "Delete");
    const shown = await page.session.until(
      "the delete confirmation",
      `const modal = document.getElementById("modal");
       if (modal.classList.contains("hidden")) return null;
       return {
         title: document.getElementById("modal-title").textContent,
         lists: modal.querySelectorAll(".realm-choices").length,
         buttons: [...modal.querySelectorAll("button")].filter((b) => b.checkVisibility()).map((b) => b.textContent),
       };`,
    );
    assert.deepEqual(shown, { title: "Delete \"Survival\" from the vault?", lists: 0, buttons: ["No, go back", "Yes, delete it"] });
    await page.pressAt("#modal-cancel");
    assert.equal(vaultWorlds(user).filter((world) => world.meta?.source === "realm").length, 1, "nothing was sent or deleted");
  });

  test("the zoom level set with Ctrl+= and the sign-in are there after a restart", async () => {
    await page.session.pressWithControl("=");
    await page.session.pressWithControl("=");
    const zoom = "return [document.body.style.zoom, localStorage.getItem('corvanel-zoom')];";
    assert.deepEqual(await page.session.execute(zoom), ["1.2", "1.2"]);

    await closeWindow("Corvanel");
    assert.equal((await driven.program.ended).code, 0);
    await driven.end();
    await startProgram();

    assert.deepEqual(await page.session.execute(zoom), ["1.2", "1.2"]);
    const signedIn = await page.session.until(
      "the stored sign-in to show",
      `return document.getElementById("count-realms").textContent === "1 active of 1" &&
              document.getElementById("account-name").textContent;`,
    );
    assert.equal(signedIn, "Fake Player");
    // WebDriver aims its clicks without the page's zoom, so this one is the page's own.
    await page.session.execute(`document.querySelector('.tab[data-section="realms"]').click();`);
    await page.waitForNames("the Realm's slots", (names) => names.includes("Survival"), "slot");
    await page.screenshot("window-restart-zoomed");
  });
});
