// Every text from the native side is shown as plain text: markup in a name, an error, a
// description, a gamertag or a progress label is shown literally and never runs.
import { test } from "node:test";
import assert from "node:assert/strict";

import { startAnswers, useBrowser, withPage } from "./harness.mjs";
import * as fx from "./fixtures.mjs";

const holder = useBrowser();
const EVIL = "<img src=x onerror=\"window.__ran=(window.__ran||0)+1\">";

test("markup from the native side is shown literally and never runs", async () => {
  const answers = {
    ...startAnswers(),
    overview: {
      value: fx.overview({
        live: [fx.liveWorld({ name: `Live ${EVIL}`, saved_label: EVIL, mode: EVIL, packs: [EVIL] })],
        vault: [fx.vaultWorld({ name: `Vault ${EVIL}`, version: EVIL })],
        backups: [fx.backupGroup(`Group ${EVIL}`, [fx.backupEntry({ label: EVIL })])],
        vault_root: EVIL,
      }),
    },
    profile: { value: fx.profile({ gamertag: EVIL }) },
    packs_overview: { value: fx.packsOverview({ packs: [fx.pack({ name: `Pack ${EVIL}`, description: EVIL, category: EVIL, used_by: [EVIL] })] }) },
    back_up: { error: `copying ${EVIL}: No space left on device` },
  };
  await withPage(holder, { answers }, async (p) => {
    const requests = [];
    p.page.on("request", (request) => requests.push(request.url()));
    const seen = [];
    for (const section of ["live", "vault", "backups", "packs"]) {
      await p.tab(section);
      seen.push(await p.text("#grid"));
    }
    assert.match(seen[0], /Live <img src=x onerror=/);
    assert.ok(seen[0].split(EVIL).length - 1 >= 4, "name, mode, saved label and pack names in the live row");
    assert.match(seen[1], /Vault <img src=x/);
    assert.match(seen[2], /Group <img src=x/);
    assert.ok(seen[3].split(EVIL).length - 1 >= 4, "category, name, description and used-by in the pack row");
    assert.equal(await p.text("#account-name"), EVIL);
    assert.equal(await p.text("#vault-path"), `Vault folder: ${EVIL}`);

    await p.tab("vault");
    await p.clickRowButton(`Vault ${EVIL}`, "Back up");
    assert.deepEqual(await p.banner(), { text: `copying ${EVIL}: No space left on device`, kind: "error" });
    await p.clickRowButton(`Vault ${EVIL}`, "Delete");
    assert.equal((await p.modal()).title, `Delete "Vault ${EVIL}" from the vault?`);
    await p.page.keyboard.press("Escape");
    await p.emit("progress", { done: 1, total: 2, current: EVIL });
    assert.equal((await p.progress()).label, `Saving "${EVIL}"…`);

    // Only the page's own pictures are images: no thumbnail was given, so none at all.
    assert.equal(await p.page.$$eval("img:not(#account-pic)", (imgs) => imgs.length), 0);
    assert.equal(await p.fake(() => window.__ran ?? 0), 0);
    assert.deepEqual(requests.filter((url) => url.endsWith("/x")), []);
  });
});
