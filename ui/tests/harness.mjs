// Drives the page in Debian's chromium, headless and off the network. The page is served from ui/
// under a made-up origin; every other request is refused. window.corvanel is a scripted stand-in
// that records each call, answers from a table or holds the answer until the test releases it,
// sends events and answers the file dialogs. The page's timers run on Playwright's clock.
import { after, before } from "node:test";
import { readFile } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

import * as fx from "./fixtures.mjs";

const UI_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const ORIGIN = "http://corvanel.test";
const TYPES = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".jpg": "image/jpeg", ".png": "image/png" };

// 2025-06-15 12:00 UTC: the page's "now" unless a test says otherwise.
export const NOW = Date.UTC(2025, 5, 15, 12, 0, 0);

// The answers a plain start gets: an overview, no profile, signed out of Realms, no packs.
export function startAnswers() {
  return {
    overview: { value: fx.overview() },
    profile: { value: null },
    realms_overview: { value: fx.realmsSignedOut() },
    packs_overview: { value: fx.packsOverview() },
  };
}

// The start's answers with this overview and any further answers.
export function answersWithOverview(overview, extra = {}) {
  return { ...startAnswers(), overview: { value: overview }, ...extra };
}

// One browser per test file: opened before the file's tests and closed after them.
export function useBrowser() {
  const holder = {};
  before(async () => {
    holder.browser = await chromium.launch({
      executablePath: process.env.CORVANEL_CHROMIUM || "/usr/bin/chromium",
      args: ["--no-proxy-server", "--disable-background-networking", "--disable-component-update"],
    });
  });
  after(async () => {
    await holder.browser?.close();
  });
  return holder;
}

// The stand-in for the window shell, run in the page before its own script.
function fakeShell({ answers }) {
  const copy = (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));
  const fake = {
    calls: [],
    held: [],
    answers,
    handlers: new Map(),
    dialogs: [],
    dialogAnswers: [],
    heldDialogs: [],
  };
  window.__fake = fake;
  const settle = (call, answer) => {
    if ("error" in answer) call.reject(answer.error);
    else call.resolve(copy(answer.value));
  };
  window.corvanel = {
    invoke(cmd, args) {
      fake.calls.push({ cmd, args: copy(args) });
      return new Promise((resolve, reject) => {
        const call = { cmd, resolve, reject };
        const answer = fake.answers[cmd];
        if (answer && !answer.hold) settle(call, answer);
        else fake.held.push(call);
      });
    },
    listen(event, handler) {
      if (!fake.handlers.has(event)) fake.handlers.set(event, []);
      fake.handlers.get(event).push(handler);
      return Promise.resolve(() => {
        const list = fake.handlers.get(event);
        list.splice(list.indexOf(handler), 1);
      });
    },
    openDialog(options) {
      fake.dialogs.push(copy(options));
      const answer = fake.dialogAnswers.shift() ?? { value: null };
      if (answer.hold) return new Promise((resolve) => fake.heldDialogs.push(resolve));
      return "error" in answer ? Promise.reject(answer.error) : Promise.resolve(answer.value);
    },
  };
  fake.release = (cmd, answer) => {
    const index = fake.held.findIndex((call) => call.cmd === cmd);
    if (index < 0) throw new Error(`no held call of ${cmd}`);
    const [call] = fake.held.splice(index, 1);
    settle(call, answer);
  };
  fake.emit = (event, payload) => {
    for (const handler of fake.handlers.get(event) ?? []) handler({ event, payload });
  };
}

export class PageUnderTest {
  constructor(context, page) {
    this.context = context;
    this.page = page;
    this.errors = [];
    page.on("pageerror", (err) => this.errors.push(err));
  }

  // Opens the page with these answers (a command missing from them is held). `storage` presets
  // the page's local storage; `time` is the clock's start in ms.
  static async open(browser, { answers = startAnswers(), time = NOW, storage = {}, viewport } = {}) {
    const context = await browser.newContext({
      locale: "en-US",
      timezoneId: "UTC",
      viewport: viewport ?? { width: 1280, height: 800 },
      serviceWorkers: "block",
    });
    await context.route("**/*", (route) => serve(route));
    await context.clock.install({ time });
    await context.clock.pauseAt(time + 1000);
    await context.addInitScript((entries) => {
      if (sessionStorage.getItem("__preset")) return;
      sessionStorage.setItem("__preset", "1");
      for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
    }, storage);
    await context.addInitScript(fakeShell, { answers });
    const page = await context.newPage();
    const test = new PageUnderTest(context, page);
    await page.goto(`${ORIGIN}/index.html`);
    await test.settle();
    return test;
  }

  async close() {
    await this.context.close();
    if (this.errors.length) throw this.errors[0];
  }

  // Lets the page's pending promise chains run out: each evaluate is a task of its own, and the
  // stand-in answers without timers.
  async settle() {
    for (let i = 0; i < 3; i += 1) await this.page.evaluate(() => undefined);
  }

  fake(fn, arg) {
    return this.page.evaluate(fn, arg);
  }

  // The arguments of every call of `cmd` so far, or every call as {cmd, args} without one.
  async calls(cmd) {
    const calls = await this.fake(() => window.__fake.calls);
    return cmd ? calls.filter((c) => c.cmd === cmd).map((c) => c.args) : calls;
  }

  async callNames() {
    return (await this.calls()).map((c) => c.cmd);
  }

  async forgetCalls() {
    await this.fake(() => { window.__fake.calls.length = 0; });
  }

  async answer(cmd, value) {
    await this.fake(([c, v]) => { window.__fake.answers[c] = { value: v }; }, [cmd, value]);
  }

  async failWith(cmd, error) {
    await this.fake(([c, e]) => { window.__fake.answers[c] = { error: e }; }, [cmd, error]);
  }

  async hold(cmd) {
    await this.fake((c) => { window.__fake.answers[c] = { hold: true }; }, cmd);
  }

  async release(cmd, value) {
    await this.fake(([c, v]) => window.__fake.release(c, { value: v }), [cmd, value]);
    await this.settle();
  }

  async reject(cmd, error) {
    await this.fake(([c, e]) => window.__fake.release(c, { error: e }), [cmd, error]);
    await this.settle();
  }

  async heldNames() {
    return this.fake(() => window.__fake.held.map((c) => c.cmd));
  }

  async emit(event, payload) {
    await this.fake(([e, p]) => window.__fake.emit(e, p), [event, payload]);
  }

  async answerDialog(value) {
    await this.fake((v) => window.__fake.dialogAnswers.push({ value: v }), value);
  }

  // The next dialog waits for its answer until releaseDialog gives it.
  async holdDialog() {
    await this.fake(() => window.__fake.dialogAnswers.push({ hold: true }));
  }

  async releaseDialog(value) {
    await this.fake((v) => window.__fake.heldDialogs.shift()(v), value);
    await this.settle();
  }

  async failDialog(error) {
    await this.fake((e) => window.__fake.dialogAnswers.push({ error: e }), error);
  }

  async dialogs() {
    return this.fake(() => window.__fake.dialogs);
  }

  async click(selector) {
    await this.page.click(selector);
    await this.settle();
  }

  async tab(section) {
    await this.click(`.tab[data-section="${section}"]`);
  }

  async search(text) {
    await this.page.fill("#search", text);
    await this.settle();
  }

  async runFor(ms) {
    await this.page.clock.runFor(ms);
    await this.settle();
  }

  text(selector) {
    return this.page.$eval(selector, (node) => node.textContent);
  }

  texts(selector) {
    return this.page.$$eval(selector, (nodes) => nodes.map((node) => node.textContent));
  }

  // The texts of the nodes the page shows: those inside a row the search hides are left out.
  shownTexts(selector) {
    return this.page.$$eval(selector, (nodes) => nodes.filter((node) => !node.closest("[hidden]")).map((node) => node.textContent));
  }

  className(selector) {
    return this.page.$eval(selector, (node) => node.className);
  }

  shown(selector) {
    return this.page.$eval(selector, (node) => node.checkVisibility());
  }

  // What the banner shows: its text and kind ("ok", "error", "" for neutral), or null when hidden.
  async banner() {
    return this.page.$eval("#banner", (node) => {
      if (node.classList.contains("hidden")) return null;
      const kind = node.classList.contains("ok") ? "ok" : node.classList.contains("error") ? "error" : "";
      return { text: node.textContent, kind };
    });
  }

  // The dialog as shown: title, body, OK label and class, or null when hidden.
  async modal() {
    return this.page.$eval("#modal", (node) => {
      if (node.classList.contains("hidden")) return null;
      const ok = document.getElementById("modal-ok");
      return {
        title: document.getElementById("modal-title").textContent,
        body: document.getElementById("modal-body").textContent,
        ok: ok.style.display === "none" ? null : ok.textContent,
        okClass: ok.className,
      };
    });
  }

  // The progress strip: label, count and fill width, or null when hidden.
  async progress() {
    return this.page.$eval("#progress", (node) => {
      if (node.classList.contains("hidden")) return null;
      return {
        label: document.getElementById("progress-label").textContent,
        count: document.getElementById("progress-count").textContent,
        width: document.getElementById("progress-fill").style.width,
      };
    });
  }

  // Every button of the list and the bar: label, disabled, tooltip.
  async buttons(scope = "#grid") {
    return this.page.$$eval(`${scope} button`, (nodes) =>
      nodes.map((node) => ({ label: node.textContent, disabled: node.disabled, title: node.title, className: node.className })));
  }

  // The labels of the buttons of the list row whose name is `name`.
  async rowButtons(name) {
    return this.page.$$eval(".row", (rows, wanted) => {
      const row = rows.find((r) => !r.hidden && r.querySelector(".row-name")?.textContent === wanted);
      if (!row) return null;
      return [...row.querySelectorAll("button")].map((b) => ({ label: b.textContent, disabled: b.disabled, title: b.title, className: b.className }));
    }, name);
  }

  async clickRowButton(name, label, nth = 0) {
    const clicked = await this.page.$$eval(".row", (rows, [wanted, text, index]) => {
      const row = rows.find((r) => !r.hidden && r.querySelector(".row-name")?.textContent === wanted);
      const found = row && [...row.querySelectorAll("button")].filter((b) => b.textContent === text)[index];
      if (!found) return false;
      found.click();
      return true;
    }, [name, label, nth]);
    if (!clicked) throw new Error(`no button ${label} on the row ${name}`);
    await this.settle();
  }
}

async function serve(route) {
  const url = new URL(route.request().url());
  if (url.origin !== ORIGIN) return route.abort("blockedbyclient");
  const file = path.join(UI_DIR, path.normalize(decodeURIComponent(url.pathname)));
  if (!file.startsWith(UI_DIR + path.sep)) return route.fulfill({ status: 404 });
  try {
    const body = await readFile(file);
    return route.fulfill({ status: 200, body, contentType: TYPES[path.extname(file)] ?? "application/octet-stream" });
  } catch {
    return route.fulfill({ status: 404, body: "" });
  }
}

// Opens the page, hands it to `body` and closes it; a script error in the page fails the test.
export async function withPage(holder, options, body) {
  const test = await PageUnderTest.open(holder.browser, options);
  try {
    await body(test);
  } finally {
    await test.close();
  }
}
