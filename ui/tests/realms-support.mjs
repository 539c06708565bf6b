// What the Realms tab's tests share: answer tables (a start with no standing banner, signed in with
// given Realms, the sign-in commands) and the steps of starting a sign-in.
import { startAnswers } from "./harness.mjs";
import * as fx from "./fixtures.mjs";

export function quietStart(over = {}) {
  return { ...startAnswers(), overview: { value: fx.overview({ unsaved: 0 }) }, ...over };
}

// Signed in with `realm` as the one own running Realm; its detail is held when none is given.
export function cardAnswers(realm, detail, over = {}) {
  return quietStart({
    realms_overview: { value: fx.realmsSignedIn({ mine: [realm] }) },
    realm_detail: detail === undefined ? { hold: true } : { value: detail },
    ...over,
  });
}

export function signInAnswers(code = fx.deviceCode()) {
  return quietStart({
    realms_begin_login: { value: code },
    realms_poll_login: { value: null },
    realms_cancel_login: { value: null },
    open_url: { value: null },
  });
}

export async function startSignIn(p) {
  await p.tab("realms");
  await p.click("text=Sign in with Microsoft");
}

export const polls = async (p) => (await p.calls("realms_poll_login")).length;
