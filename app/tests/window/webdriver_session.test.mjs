// The program driven by WebKitWebDriver the way WebKitGTK browsers are: the session's browser
// options name the binary and its arguments (--automation and the fake services' options), the
// driver starts it, and the page's calls reach the real bridge and, through it, the fake services.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { TestUser, keepScreenshot, paths, startFakeServices } from "./program.mjs";
import { Driver } from "./webdriver.mjs";

const user = new TestUser();
let services;
let driver;
let session;

before(async () => {
  services = await startFakeServices();
  driver = await Driver.start({ env: user.env() });
  session = await driver.session({ binary: paths.corvanel, args: ["--automation", ...services.args] });
  await session.waitForPage();
});

after(async () => {
  await session?.end();
  await driver?.stop();
  await services?.stop();
  user.remove();
});

test("a script in the page calls invoke('overview') and gets the vault's folder", async () => {
  const answer = await session.invoke("overview");
  assert.equal(answer.ok?.vault_root, user.vault, JSON.stringify(answer));
  keepScreenshot("webdriver-session", await session.screenshot());
});

test("the sign-in starts against the fake services the options point at", async () => {
  const answer = await session.invoke("realms_begin_login");
  assert.equal(answer.ok?.user_code, "FAKE-CODE", JSON.stringify(answer));
});
