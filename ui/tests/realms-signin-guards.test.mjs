// The guards of the Realms sign-in: one poll at a time, an answer for a sign-in that ended or was
// replaced is dropped, a second start replaces the first one's timer; and its texts stay plain.
import { describe, test } from "node:test";
import assert from "node:assert/strict";

import { useBrowser, withPage } from "./harness.mjs";
import { polls, signInAnswers, startSignIn } from "./realms-support.mjs";
import * as fx from "./fixtures.mjs";

const holder = useBrowser();

// What the Realms tab shows: the panel's heading, or the list's first note.
describe("Realms sign-in", () => {
  test("one poll at a time: ticks while a poll is unanswered send nothing", async () => {
    await withPage(holder, { answers: { ...signInAnswers(), realms_poll_login: { hold: true } } }, async (p) => {
      await startSignIn(p);
      await p.runFor(5000 * 4);
      assert.equal(await polls(p), 1);
      await p.release("realms_poll_login", null);
      await p.runFor(5000);
      assert.equal(await polls(p), 2, "the next tick after the answer polls again");
    });
  });

  test("a poll answered after the sign-in was cancelled or restarted is dropped", async () => {
    const lateAnswers = [{ error: "the code expired" }, { value: "BlockBuilder" }];
    for (const late of lateAnswers) {
      const answers = { ...signInAnswers(), realms_poll_login: { hold: true } };
      await withPage(holder, { answers }, async (p) => {
        await startSignIn(p);
        await p.runFor(5000);
        await p.click("text=Cancel");
        await p.answer("realms_begin_login", fx.deviceCode({ user_code: "WXYZ-9876" }));
        await p.click("text=Sign in with Microsoft");
        await p.forgetCalls();
        if (late.error) await p.reject("realms_poll_login", late.error);
        else await p.release("realms_poll_login", late.value);
        const label = JSON.stringify(late);
        assert.equal(await p.text(".big-code"), "WXYZ-9876", label);
        assert.equal(await p.banner(), null, label);
        assert.deepEqual(await p.callNames(), [], `${label}: nothing read after the stale answer`);
      });
    }
  });

  test("a second start replaces the first one's timer", async () => {
    await withPage(holder, { answers: { ...signInAnswers(), realms_begin_login: { hold: true } } }, async (p) => {
      await p.tab("realms");
      await p.click("text=Sign in with Microsoft");
      await p.click("text=Sign in with Microsoft");
      await p.release("realms_begin_login", fx.deviceCode({ user_code: "FIRST-1", interval_secs: 2 }));
      await p.release("realms_begin_login", fx.deviceCode({ user_code: "SECOND-2", interval_secs: 5 }));
      assert.equal(await p.text(".big-code"), "SECOND-2");
      await p.runFor(10000);
      assert.equal(await polls(p), 2, "only the second code's 5 s timer polls");
    });
  });

  test("a code, an address and a player's name holding markup are shown literally", async () => {
    const EVIL = "<img src=x onerror=\"window.__ran=(window.__ran||0)+1\">";
    const answers = { ...signInAnswers(fx.deviceCode({ user_code: EVIL, verification_uri: EVIL })), realms_poll_login: { value: EVIL } };
    await withPage(holder, { answers }, async (p) => {
      await startSignIn(p);
      assert.equal(await p.text(".big-code"), EVIL);
      assert.equal((await p.texts(".signin p"))[1], EVIL);
      await p.runFor(5000);
      assert.deepEqual(await p.banner(), { text: `Signed in as ${EVIL}`, kind: "ok" });
      assert.equal(await p.page.$$eval("#grid img", (imgs) => imgs.length), 0);
      assert.equal(await p.fake(() => window.__ran ?? 0), 0);
    });
  });
});
