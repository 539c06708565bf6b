// The native side's own records (app/testdata/golden, written by its JSON writers) drawn by the
// page, so that both sides agree on one form: every member the page reads is there, texts come
// out literally, and no value turns into NaN, "undefined" or an invalid date.
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { startAnswers, useBrowser, withPage } from "./harness.mjs";

const holder = useBrowser();
const here = path.dirname(fileURLToPath(import.meta.url));
const GOLDEN = process.env.CORVANEL_GOLDEN || path.resolve(here, "../../app/testdata/golden");
const present = existsSync(path.join(GOLDEN, "vault_overview.json"));
const golden = (name) => JSON.parse(readFileSync(path.join(GOLDEN, `${name}.json`), "utf8"));

const BROKEN = /NaN|undefined|Invalid Date|\[object Object\]/;

test("the page draws the native side's records", { skip: !present && `no golden records in ${GOLDEN}` }, async () => {
  const overview = golden("vault_overview");
  const packs = golden("packs_overview");
  const answers = { ...startAnswers(), overview: { value: overview }, packs_overview: { value: packs } };
  await withPage(holder, { answers }, async (p) => {
    const copies = overview.backups.reduce((sum, g) => sum + g.backups.length, 0);
    const counted = await p.texts(".tab-sub");
    assert.deepEqual(counted.slice(0, 4), [
      `${overview.live.length} world${overview.live.length === 1 ? "" : "s"}`,
      `${overview.vault.length} world${overview.vault.length === 1 ? "" : "s"}`,
      `${copies} ${copies === 1 ? "copy" : "copies"}`,
      `${packs.packs.length} item${packs.packs.length === 1 ? "" : "s"}`,
    ]);
    assert.doesNotMatch(await p.text("#footer"), BROKEN);
    assert.equal(await p.text("#status"), overview.game_running.length ? "Minecraft is open — close it to move worlds" : "Ready");

    const lists = { live: overview.live, vault: overview.vault, backups: overview.backups, packs: packs.packs };
    for (const [section, records] of Object.entries(lists)) {
      await p.tab(section);
      assert.deepEqual(await p.texts("#grid .row-name"), records.map((r) => r.name), section);
      const text = await p.text("#grid");
      assert.doesNotMatch(text, BROKEN, section);
    }

    for (const name of ["progress", "progress_step"]) {
      const payload = golden(name);
      await p.emit("progress", payload);
      const shown = await p.progress();
      assert.equal(shown.label, payload.current ? `Saving "${payload.current}"…` : "Finishing…", name);
      assert.equal(shown.count, payload.total ? `${payload.done} of ${payload.total}` : "", name);
      assert.doesNotMatch(shown.width, BROKEN, name);
    }
  });
});
