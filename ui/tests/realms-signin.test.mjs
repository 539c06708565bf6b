// The Realms sign-in as the page runs it: the code panel, the poll timer and its period, the
// outcomes of a poll, Cancel, and the guards that keep an old poll or an old timer from acting.
import { describe, test } from "node:test";
import assert from "node:assert/strict";

import { useBrowser, withPage } from "./harness.mjs";
import { polls, signInAnswers, startSignIn } from "./realms-support.mjs";
import * as fx from "./fixtures.mjs";

const holder = useBrowser();

// What the Realms tab shows: the panel's heading, or the list's first note.
function panelHeading(p) {
  return p.page.$eval("#grid > *", (node) => node.querySelector("h2")?.textContent ?? node.textContent);
}

describe("Realms sign-in", () => {
  test("the code panel: code, address, buttons, and no bar actions", async () => {
    await withPage(holder, { answers: signInAnswers() }, async (p) => {
      await startSignIn(p);
      assert.equal(await panelHeading(p), "Finish signing in");
      assert.equal(await p.text(".big-code"), "ABCD-1234");
      assert.deepEqual(await p.texts(".signin p"), [
        "Go to the Microsoft sign-in page and enter this code. This window will notice as soon as you are done.",
        "https://microsoft.com/link",
      ]);
      assert.deepEqual((await p.buttons()).map((b) => `${b.label}|${b.className}|${b.title}`),
        ["Open the sign-in page|mc-btn small purple|", "Cancel|mc-btn small|"]);
      assert.equal(await p.shown("#refresh-action"), false);
      assert.equal(await p.shown("#main-action"), false);

      await p.failWith("open_url", "refused");
      await p.click("text=Open the sign-in page");
      assert.deepEqual(await p.calls("open_url"), [{ url: "https://microsoft.com/link" }]);
      assert.equal(await p.banner(), null, "a refused address shows nothing");
      assert.equal(await panelHeading(p), "Finish signing in");
    });
  });

  test("the poll period is the asked interval, at least 2 s, and 5 s when none is given", async () => {
    const cases = [
      { interval: 1, period: 2000 },
      { interval: 3, period: 3000 },
      { interval: 5, period: 5000 },
      { interval: 0, period: 5000 },
      { interval: undefined, period: 5000 },
    ];
    await withPage(holder, { answers: signInAnswers() }, async (p) => {
      await p.tab("realms");
      for (const { interval, period } of cases) {
        const code = fx.deviceCode({ interval_secs: interval });
        if (interval === undefined) delete code.interval_secs;
        await p.answer("realms_begin_login", code);
        await p.click("text=Sign in with Microsoft");
        const before = await polls(p);
        await p.runFor(period - 1);
        assert.equal(await polls(p) - before, 0, `no poll before one period (${interval})`);
        await p.runFor(1);
        assert.equal(await polls(p) - before, 1, `the first poll after one period (${interval})`);
        await p.runFor(period);
        assert.equal(await polls(p) - before, 2, `then one each period (${interval})`);
        await p.click("text=Cancel");
      }
    });
  });

  test("what each poll answer does", async () => {
    const cases = [
      { answer: { value: null }, panel: "Finish signing in", banner: null, polling: true },
      { answer: { value: "" }, panel: "Finish signing in", banner: null, polling: true },
      { answer: { value: "BlockBuilder" }, panel: "Family Realm", banner: { text: "Signed in as BlockBuilder", kind: "ok" }, polling: false },
      { answer: { value: "your account" }, panel: "Family Realm", banner: { text: "Signed in as your account", kind: "ok" }, polling: false },
      { answer: { error: "the code expired" }, panel: "Sign in to see your Realms", banner: { text: "the code expired", kind: "error" }, polling: false },
    ];
    for (const { answer, panel, banner, polling } of cases) {
      const answers = { ...signInAnswers(), realms_poll_login: answer, realm_detail: { hold: true } };
      await withPage(holder, { answers }, async (p) => {
        await startSignIn(p);
        // the sign-in completes on the native side, so the next overview is signed in
        await p.answer("realms_overview", fx.realmsSignedIn({ mine: [fx.realmSummary()] }));
        await p.answer("profile", fx.profile());
        await p.forgetCalls();
        await p.runFor(5000);
        const label = JSON.stringify(answer);
        assert.equal(await panelHeading(p), panel, label);
        assert.deepEqual(await p.banner(), banner, label);
        const reads = (await p.callNames()).filter((c) => c !== "realms_poll_login");
        if (answer.value) {
          assert.deepEqual(reads, ["profile", "realms_overview", "realm_detail"], label);
          assert.equal(await p.text("#account-name"), "BlockBuilder");
        } else {
          assert.deepEqual(reads, [], `${label}: nothing is read, nothing is cancelled`);
        }
        await p.runFor(20000);
        assert.equal(await polls(p), polling ? 5 : 1, `${label}: the timer goes on only while signing in`);
      });
    }
  });

  test("Cancel stops the polls and shows the signed-out panel once the native side answered", async () => {
    for (const cancelAnswer of [{ value: null }, { error: "no sign-in in progress" }]) {
      await withPage(holder, { answers: { ...signInAnswers(), realms_cancel_login: { hold: true } } }, async (p) => {
        await startSignIn(p);
        await p.click("text=Cancel");
        assert.equal(await panelHeading(p), "Finish signing in", "still drawn while the cancel runs");
        if (cancelAnswer.error) await p.reject("realms_cancel_login", cancelAnswer.error);
        else await p.release("realms_cancel_login", null);
        assert.equal(await panelHeading(p), "Sign in to see your Realms");
        assert.equal(await p.banner(), null, "a failed cancel is not shown");
        await p.runFor(30000);
        assert.equal(await polls(p), 0);
      });
    }
  });

  test("a failed start shows its error and starts no timer", async () => {
    const answers = { ...signInAnswers(), realms_begin_login: { error: "the sign-in service cannot be reached" } };
    await withPage(holder, { answers }, async (p) => {
      await startSignIn(p);
      assert.deepEqual(await p.banner(), { text: "the sign-in service cannot be reached", kind: "error" });
      assert.equal(await panelHeading(p), "Sign in to see your Realms");
      await p.runFor(30000);
      assert.equal(await polls(p), 0);
    });
  });
});
