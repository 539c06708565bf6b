// The Realms tab's list: the tab count, the order of cards, joined and past Realms, the notes,
// the summary rows and their copy action, and the account box.
import { describe, test } from "node:test";
import assert from "node:assert/strict";

import { useBrowser, withPage } from "./harness.mjs";
import { quietStart } from "./realms-support.mjs";
import * as fx from "./fixtures.mjs";

const holder = useBrowser();

function realmsAnswers(realms, over = {}) {
  return quietStart({ realms_overview: { value: realms }, realm_detail: { hold: true }, ...over });
}

// The list as read: cards as "card: name", headings as "# title | note", rows and notes by text.
function readList(p) {
  return p.page.$$eval("#grid > *", (nodes) => nodes.map((node) => {
    if (node.classList.contains("hero")) return `card: ${node.querySelector("h2").textContent}`;
    if (node.classList.contains("section-head")) {
      const note = node.querySelector(".section-note");
      return `# ${node.querySelector(".section-title").textContent}${note ? ` | ${note.textContent}` : ""}`;
    }
    if (node.classList.contains("row")) return `row: ${node.querySelector(".row-name").textContent}`;
    return `${node.className}: ${node.textContent}`;
  }));
}

// Feeds the page a new Realms overview, as a reload of the list would.
async function showOverview(p, realms) {
  await p.answer("realms_overview", realms);
  await p.fake(() => loadRealms().then(render));
  await p.settle();
}

const NO_RUNNING = "empty: You have no Realm running at the moment. Expired Realms are below — their worlds can still be copied into your vault.";
const JOINED_HEAD = "# Realms you have joined | Only a Realm's owner can copy or replace its world";
const PAST_HEAD = "# Your past Realms | The subscriptions lapsed, but Minecraft still holds the worlds — copy them into your vault";

const mine = (name, id) => fx.realmSummary({ name, id });
const joined = (name, id) => fx.realmSummary({ name, id, role: "joined", can_download: false });
const past = (name, id) => fx.realmSummary({ name, id, expired: true, subscription: "expired" });

describe("Realms list", () => {
  test("the tab count", async () => {
    const cases = [
      { realms: fx.realmsSignedIn({ mine: [mine("A", 1), mine("B", 2)], joined: [joined("C", 3), joined("D", 4)], expired: [past("E", 5)] }), count: "2 active of 5" },
      { realms: fx.realmsSignedIn({ expired: [past("E", 5)] }), count: "1 Realm" },
      { realms: fx.realmsSignedIn(), count: "0 Realms" },
      { realms: fx.realmsSignedOut(), count: "not signed in" },
    ];
    await withPage(holder, { answers: realmsAnswers(fx.realmsSignedOut()) }, async (p) => {
      for (const { realms, count } of cases) {
        await showOverview(p, realms);
        assert.equal(await p.text("#count-realms"), count);
      }
    });
  });

  test("cards first, then joined Realms, then past ones, each kind filtered by the search", async () => {
    const full = fx.realmsSignedIn({
      mine: [mine("Family Realm", 1), mine("Build Club", 2)],
      expired: [past("Old Island", 3)],
      joined: [joined("Friend's Realm", 4)],
    });
    const cases = [
      { realms: full, search: "", list: ["card: Family Realm", "card: Build Club", JOINED_HEAD, "row: Friend's Realm", PAST_HEAD, "row: Old Island"] },
      { realms: full, search: "REALM", list: ["card: Family Realm", JOINED_HEAD, "row: Friend's Realm"] },
      { realms: full, search: "island", list: [PAST_HEAD, "row: Old Island"] },
      { realms: full, search: "nowhere", list: ["empty: No Realm matches that name."] },
      { realms: fx.realmsSignedIn(), search: "", list: [NO_RUNNING, "empty: No Realms on this account."] },
      { realms: fx.realmsSignedIn({ joined: [joined("Friend's Realm", 4)] }), search: "", list: [NO_RUNNING, JOINED_HEAD, "row: Friend's Realm"] },
      {
        realms: fx.realmsSignedIn({ error: "renewing the sign-in: the service cannot be reached" }), search: "",
        list: ["banner error: renewing the sign-in: the service cannot be reached", NO_RUNNING, "empty: No Realms on this account."],
      },
      { realms: fx.realmsSignedOut(), search: "", list: ["signin: Sign in to see your RealmsUse the same Microsoft account you use for Minecraft. You will get a short code to type on Microsoft's website — Corvanel never sees your password.Sign in with Microsoft"] },
    ];
    await withPage(holder, { answers: realmsAnswers(fx.realmsSignedOut()) }, async (p) => {
      await p.tab("realms");
      for (const { realms, search, list } of cases) {
        await p.search(search);
        await showOverview(p, realms);
        assert.deepEqual(await readList(p), list, `${JSON.stringify(search)} ${realms.mine.length} mine`);
      }
    });
  });

  test("before the overview arrives the tab reads Checking…", async () => {
    await withPage(holder, { answers: realmsAnswers(null, { realms_overview: { hold: true } }) }, async (p) => {
      await p.tab("realms");
      assert.deepEqual(await readList(p), ["empty: Checking…"]);
    });
  });

  test("summary rows: chips, meta line and the owner's copy action", async () => {
    const cases = [
      {
        realm: past("Old Island", 3),
        chips: ["Open|chip mode", "expired|chip warn", "Yours|chip live"],
        meta: "Slot 1 · up to 10 players",
        buttons: ["Copy to vault|mc-btn small red|Download this Realm's world into your vault."],
      },
      {
        realm: fx.realmSummary({ id: 4, name: "Friend's Realm", state: "CLOSED", role: "joined", can_download: false }),
        chips: ["Closed|chip", "12 days left|chip saved", "Joined|chip"],
        meta: "Slot 1 · up to 10 players · only the owner can copy this world",
        buttons: [],
      },
      {
        realm: fx.realmSummary({ id: 5, name: "Mystery", role: "?", can_download: false, active_slot: null, max_players: null }),
        chips: ["Open|chip mode", "12 days left|chip saved", "Joined|chip"],
        meta: "Slot ? · up to ? players · only the owner can copy this world",
        buttons: [],
      },
    ];
    const realms = fx.realmsSignedIn({ joined: cases.slice(1).map((c) => c.realm), expired: [cases[0].realm] });
    await withPage(holder, { answers: realmsAnswers(realms) }, async (p) => {
      await p.tab("realms");
      for (const { realm, chips, meta, buttons } of cases) {
        const row = await p.page.$$eval(".row", (rows, wanted) => {
          const node = rows.find((r) => r.querySelector(".row-name").textContent === wanted);
          return {
            thumb: node.querySelector(".thumb").className,
            chips: [...node.querySelectorAll(".chip")].map((c) => `${c.textContent}|${c.className}`),
            meta: node.querySelector(".row-meta").textContent,
          };
        }, realm.name);
        assert.deepEqual(row, { thumb: "thumb placeholder", chips, meta }, realm.name);
        assert.deepEqual((await p.rowButtons(realm.name)).map((b) => `${b.label}|${b.className}|${b.title}`), buttons, realm.name);
      }
    });
  });

  test("Copy to vault of a summary row confirms and sends the Realm's active slot, null when it has none", async () => {
    for (const activeSlot of [2, null]) {
      const realm = fx.realmSummary({ id: 3, name: "Old Island", expired: true, subscription: "expired", active_slot: activeSlot });
      const answers = realmsAnswers(fx.realmsSignedIn({ expired: [realm] }), { realm_download: { value: "Copied." } });
      await withPage(holder, { answers }, async (p) => {
        await p.tab("realms");
        await p.clickRowButton("Old Island", "Copy to vault");
        assert.deepEqual(await p.modal(), {
          title: "Copy \"Old Island\" into your vault?",
          body: "The Realm's world is downloaded and added to your vault. Nothing on the Realm is changed.",
          ok: "Yes, copy it",
          okClass: "mc-btn purple",
        });
        await p.click("#modal-ok");
        assert.deepEqual(await p.calls("realm_download"), [{ realmId: 3, slot: activeSlot, name: "Old Island" }]);
      });
    }
  });

  test("the account box", async () => {
    const cases = [
      { profile: fx.profile({ gamerscore: "12345", picture: fx.PIXEL }), sub: "12,345 gamerscore", picture: true },
      { profile: fx.profile({ gamerscore: "0" }), sub: "0 gamerscore", picture: false },
      { profile: fx.profile({ gamerscore: null }), sub: "Signed in", picture: false },
      { profile: fx.profile({ gamerscore: "" }), sub: "Signed in", picture: false },
    ];
    await withPage(holder, { answers: realmsAnswers(fx.realmsSignedIn({ profile: null })) }, async (p) => {
      for (const { profile, sub, picture } of cases) {
        await p.answer("profile", profile);
        await p.fake(() => loadProfile());
        assert.equal(await p.className("#account"), "account");
        assert.equal(await p.text("#account-name"), "BlockBuilder");
        assert.equal(await p.text("#account-sub"), sub, JSON.stringify(profile.gamerscore));
        assert.equal(await p.shown("#account-pic"), picture);
      }
      for (const answer of [null, "not signed in"]) {
        await p.answer("profile", fx.profile());
        await p.fake(() => loadProfile());
        if (answer === null) await p.answer("profile", null);
        else await p.failWith("profile", answer);
        await p.fake(() => loadProfile());
        assert.equal(await p.className("#account"), "account hidden", `a profile answer of ${answer}`);
      }
    });
  });

  test("Refresh: progress, then the ok banner unless the overview carries an error", async () => {
    const cases = [
      { realms: fx.realmsSignedIn({ mine: [mine("Family Realm", 1)] }), banner: { text: "Your Realms are up to date", kind: "ok" }, first: "card: Family Realm" },
      { realms: fx.realmsSignedIn({ error: "reading the Realms: timed out" }), banner: null, first: "banner error: reading the Realms: timed out" },
    ];
    for (const { realms, banner, first } of cases) {
      await withPage(holder, { answers: realmsAnswers(fx.realmsSignedIn()) }, async (p) => {
        await p.tab("realms");
        await p.hold("realms_overview");
        await p.click("#refresh-action");
        assert.deepEqual(await p.progress(), { label: "Checking your Realms…", count: "", width: "0%" });
        assert.equal(await p.page.$eval("#refresh-action", (b) => b.disabled), true);
        await p.release("realms_overview", realms);
        assert.deepEqual(await p.banner(), banner);
        assert.equal(await p.progress(), null);
        assert.equal((await readList(p))[0], first);
      });
    }
  });

  test("Refresh while a command runs sends nothing", async () => {
    const realms = fx.realmsSignedIn({ mine: [fx.realmSummary({ state: "CLOSED" })] });
    await withPage(holder, { answers: realmsAnswers(realms, { realm_open: { hold: true } }) }, async (p) => {
      await p.tab("realms");
      await p.click(".hero-sub button");
      await p.forgetCalls();
      await p.fake(() => refreshRealms());
      await p.settle();
      assert.deepEqual(await p.callNames(), []);
    });
  });
});
