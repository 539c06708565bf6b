// Screenshots of each tab, a confirmation and a running command, with one fixed wallpaper, under
// the build folder (CORVANEL_SCREENSHOTS), to be looked at after a change of the look.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdir } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { startAnswers, useBrowser, withPage } from "./harness.mjs";
import * as fx from "./fixtures.mjs";

const holder = useBrowser();
const here = path.dirname(fileURLToPath(import.meta.url));
const OUT = process.env.CORVANEL_SCREENSHOTS || path.resolve(here, "../../build/screenshots");

// A blocky little landscape as a world's picture: sky, a hill of grass and dirt.
function scene(sky, grass) {
  const blocks = [];
  const heights = [5, 5, 4, 4, 3, 3, 4, 5, 5, 6, 6, 5, 4, 4, 5, 6];
  heights.forEach((h, x) => {
    blocks.push(`<rect x="${x}" y="${h}" width="1" height="1" fill="${grass}"/>`);
    blocks.push(`<rect x="${x}" y="${h + 1}" width="1" height="${9 - h}" fill="#7a5230"/>`);
  });
  const svg = `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 9" shape-rendering="crispEdges">` +
    `<rect width="16" height="9" fill="${sky}"/>${blocks.join("")}</svg>`;
  return `data:image/svg+xml;base64,${Buffer.from(svg).toString("base64")}`;
}

const DAY = 86400;
const now = Math.floor(Date.UTC(2025, 5, 15, 12) / 1000);

function richAnswers() {
  const live = [
    fx.liveWorld({ folder: "a", name: "Snowy Peaks", saved: true, saved_label: "Saved in the vault", icon: scene("#cfe3f5", "#f4f8fb"), last_played: now - DAY, packs: ["Faithful Blocks"] }),
    fx.liveWorld({ folder: "b", name: "Cherry Valley", mode: "Creative", icon: scene("#f6c6d8", "#e58fb1"), last_played: now - 3 * DAY, size_bytes: 84 * 1024 * 1024 }),
    fx.liveWorld({ folder: "c", name: "Mangrove Outpost", saved_label: "Changed since it was saved", missing_packs: 2, icon: scene("#9bb7a0", "#4f7a3a"), last_played: now - 40 * DAY }),
  ];
  const vault = [
    fx.vaultWorld({ id: "a", name: "Snowy Peaks", in_game: true, backup_count: 3, icon: scene("#cfe3f5", "#f4f8fb"), last_played: now - DAY }),
    fx.vaultWorld({ id: "d", name: "Warm Ocean Reef", source: "realm", backup_count: 1, icon: scene("#5fb7d6", "#e3d38f"), size_bytes: 230 * 1024 * 1024 }),
    fx.vaultWorld({ id: "e", name: "Old Fireplace Cabin", source: "file", mode: "Adventure", icon: null, last_played: now - 400 * DAY }),
  ];
  const backups = [
    fx.backupGroup("Snowy Peaks", [
      fx.backupEntry({ label: "15 Jun 2025, 11:02" }),
      fx.backupEntry({ label: "14 Jun 2025, 18:30" }),
      fx.backupEntry({ label: "2 Jun 2025, 09:15" }),
    ]),
    fx.backupGroup("Beach House", [fx.backupEntry({ label: "1 May 2025, 20:00 (kept when the world was deleted)", size_bytes: 41 * 1024 * 1024 })]),
  ];
  const packs = fx.packsOverview({
    packs: [
      fx.pack({ name: "Castle Builder", category: "Behavior packs", description: "Drop-in castles and drawbridges", used_by: ["Snowy Peaks"] }),
      fx.pack({ name: "Faithful Blocks", icon: scene("#6d8fbf", "#7fb069"), used_by: ["Snowy Peaks", "Cherry Valley"] }),
      fx.pack({ name: "Soft Light", description: null, size_bytes: 900 * 1024 }),
      fx.pack({ name: "Sky Islands", category: "World templates", size_bytes: 310 * 1024 * 1024 }),
    ],
    persona_count: 4,
    missing: ["Old Shaders"],
  });
  return {
    ...startAnswers(),
    overview: { value: fx.overview({ live, vault, backups }) },
    profile: { value: fx.profile() },
    realms_overview: { value: fx.realmsSignedIn({ mine: [fx.realmSummary()] }) },
    packs_overview: { value: packs },
    back_up: { hold: true },
  };
}

test("screenshots of each tab, a confirmation and a running command", async () => {
  await mkdir(OUT, { recursive: true });
  await withPage(holder, { answers: richAnswers() }, async (p) => {
    await p.fake(() => { document.getElementById("wallpaper").style.backgroundImage = 'url("backgrounds/snow.jpg")'; });
    const shots = [];
    for (const section of ["live", "vault", "backups", "packs", "realms"]) {
      await p.tab(section);
      const file = path.join(OUT, `tab-${section}.png`);
      await p.page.screenshot({ path: file });
      shots.push(file);
    }
    await p.tab("vault");
    await p.clickRowButton("Warm Ocean Reef", "Delete");
    await p.page.screenshot({ path: path.join(OUT, "confirm-delete.png") });
    await p.page.keyboard.press("Escape");
    await p.clickRowButton("Warm Ocean Reef", "Back up");
    await p.emit("progress", { done: 2, total: 5, current: "Warm Ocean Reef" });
    await p.page.screenshot({ path: path.join(OUT, "busy.png") });
    assert.equal(shots.length, 5);
  });
});

test("screenshots at the window's starting and smallest sizes; nothing runs off the side", async () => {
  await mkdir(OUT, { recursive: true });
  for (const [label, viewport] of [["start", { width: 1180, height: 820 }], ["smallest", { width: 900, height: 600 }]]) {
    await withPage(holder, { answers: richAnswers(), viewport }, async (p) => {
      await p.fake(() => { document.getElementById("wallpaper").style.backgroundImage = 'url("backgrounds/snow.jpg")'; });
      for (const section of ["live", "vault", "realms"]) {
        await p.tab(section);
        await p.page.screenshot({ path: path.join(OUT, `${label}-${section}.png`) });
        const overflow = await p.page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
        assert.ok(overflow <= 0, `${label} ${section}: ${overflow} px wider than the window`);
      }
    });
  }
});

// The words of each shown name (`names`, a selector) that its box is too narrow to hold on one
// line, measured in the name's own font: a word broken over lines reads as letters, not as a name.
const brokenWords = (names) => {
  const broken = [];
  for (const node of document.querySelectorAll(names)) {
    if (!node.checkVisibility()) continue;
    const room = node.getBoundingClientRect().width;
    const probe = document.createElement("span");
    probe.style.cssText = "position: absolute; visibility: hidden; white-space: nowrap";
    node.append(probe);
    for (const word of node.firstChild.textContent.split(/\s+/).filter(Boolean)) {
      probe.textContent = word;
      const width = probe.getBoundingClientRect().width;
      if (width > room + 0.5) broken.push(`${word} of ${node.className || node.tagName}: ${width.toFixed(1)} > ${room.toFixed(1)}`);
    }
    probe.remove();
  }
  return broken;
};

test("at the smallest window and the largest zoom every word of a tab's or a row's name keeps to one line, and nothing runs off the side", async () => {
  const realms = fx.realmsSignedIn({
    mine: [fx.realmSummary()],
    expired: [fx.realmSummary({ id: 102, name: "Summer Island", expired: true, subscription: "Expired" })],
    joined: [fx.realmSummary({ id: 103, name: "Friends Server", role: "joined", can_download: false })],
  });
  const answers = {
    ...richAnswers(),
    realms_overview: { value: realms },
    realm_detail: { value: fx.realmDetail({ slots: [fx.realmSlot({ active: true }), fx.realmSlot({ slot_id: 2, name: "Sky Castle" }), fx.realmSlot({ slot_id: 3, empty: true })] }) },
  };
  await mkdir(OUT, { recursive: true });
  const options = { answers, viewport: { width: 900, height: 600 }, storage: { "corvanel-zoom": "2" } };
  await withPage(holder, options, async (p) => {
    await p.fake(() => { document.getElementById("wallpaper").style.backgroundImage = 'url("backgrounds/snow.jpg")'; });
    const faults = {};
    const tabNames = await p.page.evaluate(brokenWords, ".tab-name, .tab-sub");
    if (tabNames.length) faults.tabs = tabNames;
    for (const section of ["live", "vault", "backups", "packs", "realms"]) {
      await p.tab(section);
      await p.page.screenshot({ path: path.join(OUT, `smallest-200-${section}.png`), fullPage: true });
      const broken = await p.page.evaluate(brokenWords, "#grid :is(.row-name, .slot-name, .hero-title h2, .backup-when)");
      const overflow = await p.page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
      if (overflow > 0) broken.push(`${overflow} px wider than the window`);
      if (broken.length) faults[section] = broken;
    }
    assert.deepEqual(faults, {});
  });
});
