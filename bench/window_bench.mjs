// The window benchmark's measuring part, run by bench/window_bench.sh under Xvfb: for one world and
// for N worlds (each with a picture, in the game and in the vault) it starts the real window
// through the window tests' WebDriver harness and measures, inside the page, what a person waits
// for: "painted" is from the input event (or the click) to the second requestAnimationFrame
// callback after it. It prints each figure with its ratio, and the time from a click on Send to
// Minecraft or Save to vault to the command's banner beside the tool's own time for the command.
//
//   CORVANEL_BINARY=... CORVANEL_X11_PROBE=... node bench/window_bench.mjs --tool PATH [--worlds N]
//     [--runs N] [--play-mb N]
import { spawn, spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { TestUser, startDriven } from "../app/tests/window/program.mjs";
import { PageUser } from "../app/tests/window/page.mjs";
import { ELEMENT_KEY, waitFor } from "../app/tests/window/webdriver.mjs";

const benchDir = path.dirname(fileURLToPath(import.meta.url));

function options() {
  const out = { worlds: 300, runs: 5, playMb: 3, tool: "" };
  const args = process.argv.slice(2);
  for (let i = 0; i < args.length; i += 2) {
    const key = args[i].replace(/^--/, "").replace(/-(\w)/g, (_, c) => c.toUpperCase());
    if (!(key in out)) throw new Error(`unknown option ${args[i]}`);
    out[key] = typeof out[key] === "number" ? Number(args[i + 1]) : args[i + 1];
  }
  if (!out.tool) throw new Error("--tool is needed");
  return out;
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor((sorted.length - 1) / 2)];
};
const ms = (value) => `${value.toFixed(0)} ms`;
const ratio = (a, b) => (b > 0 ? `${(a / b).toFixed(2)}x` : "-");

// The user's worlds (window_bench_worlds.py): `count` game worlds and `count` vault worlds with a
// ~20 KB picture each, and two of each of `playMb` MB for the commands timed, one for the window
// and one for the tool. Gives their names, ids and folders.
function makeWorlds(user, count, playMb) {
  const made = spawnSync("python3", ["-", user.worldsFolder, user.vault, String(count), String(playMb)], {
    input: fs.readFileSync(path.join(benchDir, "window_bench_worlds.py")),
    env: { ...process.env, PYTHONPATH: path.join(benchDir, "lib"), PYTHONDONTWRITEBYTECODE: "1" },
    encoding: "utf8",
    maxBuffer: 1 << 20,
  });
  if (made.status !== 0) throw new Error(`making the worlds failed: ${made.stderr}`);
  return JSON.parse(made.stdout);
}

// Runs the developers' tool as this user and gives its wall time in ms (it must succeed).
function toolTime(tool, user, args) {
  return new Promise((resolve, reject) => {
    const started = performance.now();
    const child = spawn(tool, args, { env: user.env(), stdio: ["ignore", "ignore", "pipe"] });
    let stderr = "";
    child.stderr.on("data", (chunk) => (stderr += chunk));
    child.once("exit", (code) => {
      const took = performance.now() - started;
      if (code === 0) resolve(took);
      else reject(new Error(`corvanel-tool ${args.join(" ")} failed: ${stderr}`));
    });
  });
}

// The number of rows the list shows now (the ones not hidden).
const ROWS_SHOWN = `[...document.querySelectorAll("#grid .row")].filter((r) => r.getClientRects().length > 0).length`;
const VISIBLE_ROWS = `return ${ROWS_SHOWN};`;

// Arms a one-shot recorder for the next event `type` on document (capture phase, before the page's
// own handlers): its time stamp and the second animation frame after it.
const ARM = `
  const [type] = arguments;
  window.__bench = { type };
  document.addEventListener(type, (event) => {
    const mark = window.__bench;
    mark.event = event.timeStamp;
    requestAnimationFrame(() => requestAnimationFrame(() => { mark.painted = performance.now(); }));
  }, { capture: true, once: true });`;
const PAINTED = `const m = window.__bench; return m && m.painted !== undefined ? m.painted - m.event : null;`;

class Window {
  constructor(driven) {
    this.session = driven.session;
    this.page = new PageUser(driven.session);
  }

  async painted(what) {
    return this.session.until(what, PAINTED, [], 60000);
  }

  async search() {
    const [field] = await this.session.findAll("#search");
    return field;
  }

  // Sets the search text as the page's own handler sees it, and waits until that is painted.
  async setSearch(text) {
    await this.session.execute(ARM, ["input"]);
    await this.session.execute(
      `const field = document.getElementById("search"); field.value = arguments[0];
       field.dispatchEvent(new Event("input", { bubbles: true }));`, [text]);
    return this.painted("the search to paint");
  }

  // Types one key into the search field as the user does, and gives the time until painted.
  async type(key) {
    await this.session.execute(ARM, ["input"]);
    const field = await this.search();
    await this.session.command("POST", `/element/${field[ELEMENT_KEY]}/value`, { text: key });
    return this.painted(`"${key}" to paint`);
  }

  async tab(section) {
    await this.session.execute(ARM, ["click"]);
    const [tab] = await this.session.findAll(`.tab[data-section="${section}"]`);
    await this.session.click(tab);
    return this.painted(`the ${section} tab to paint`);
  }

  rows() {
    return this.session.execute(VISIBLE_ROWS);
  }

  // `overview` through the bridge, answer parsed, as the page's load does it; ms and characters.
  overview() {
    return this.session.executeAsync(`
      const done = arguments[0];
      const started = performance.now();
      window.corvanel.invoke("overview", {}).then((answer) => {
        const took = performance.now() - started;
        done({ took, chars: JSON.stringify(answer).length });
      }, (error) => done({ error: String(error) }));`);
  }

  // Waits for the painted list of `rows` rows; its time (Unix ms) and whether it was already
  // there at the first look (then the time is only an upper bound).
  async paintedList(rows) {
    const first = await this.rows();
    await this.session.until("the list", `return ${ROWS_SHOWN} >= arguments[0];`, [rows], 120000);
    const at = await this.session.executeAsync(`
      const done = arguments[0];
      requestAnimationFrame(() => requestAnimationFrame(() => done(performance.timeOrigin + performance.now())));`);
    return { at, late: first >= rows };
  }

  // Clicks `label` on the row named `name` and gives the time from the click to the painted
  // banner the command ends with, its text, and whether the banner still stands once the page has
  // settled (progress hidden, nothing busy).
  async clickToBanner(name, label) {
    await this.session.execute(`
      const mark = window.__bench = { type: "click" };
      document.addEventListener("click", (event) => { mark.event = event.timeStamp; }, { capture: true, once: true });
      const banner = document.getElementById("banner");
      const watch = new MutationObserver(() => {
        if (mark.event === undefined || !/\\b(ok|error)\\b/.test(banner.className)) return;
        watch.disconnect();
        mark.text = banner.textContent;
        mark.kind = banner.className;
        requestAnimationFrame(() => requestAnimationFrame(() => { mark.painted = performance.now(); }));
      });
      watch.observe(banner, { attributes: true, childList: true, characterData: true, subtree: true });`);
    await this.page.press(name, label, "row", 60000);
    const took = await this.session.until(`the banner of ${label}`, PAINTED, [], 120000);
    const end = await this.session.until("the page to settle", `
      if (!document.getElementById("progress").classList.contains("hidden")) return null;
      const banner = document.getElementById("banner");
      return { text: window.__bench.text, stands: banner.textContent === window.__bench.text && !banner.classList.contains("hidden") };`,
      [], 120000);
    return { took, ...end };
  }
}

const dirty = () => Number(/Dirty:\s+(\d+)/.exec(fs.readFileSync("/proc/meminfo", "utf8"))?.[1] ?? 0) / 1024;

async function measureCase(opts, count) {
  const user = new TestUser(`corvanel-window-bench-${count}-`);
  const out = { count, playMb: opts.playMb };
  try {
    const made = makeWorlds(user, count, opts.playMb);
    const live = count + 2;
    out.dirtyAfterMaking = dirty();
    const spawned = Date.now();
    const driven = await startDriven(user);
    const win = new Window(driven);
    try {
      // From the program's start to its painted list, looked at as soon as the session is there.
      out.attached = Date.now() - spawned;
      const list = await win.paintedList(live);
      out.start = list.at - spawned;
      out.startLate = list.late;
      out.launch = (await win.session.execute("return performance.timeOrigin;")) - spawned;

      // Commands first, as a new user would: straight after the worlds were made.
      await win.page.tab("vault");
      out.dirtyAtPlay = dirty();
      out.play = await win.clickToBanner(made.window_play_name, "Send to Minecraft");
      await win.page.tab("live");
      out.save = await win.clickToBanner(made.window_save_name, "Save to vault");

      const every = [];
      const none = [];
      for (let i = 0; i < opts.runs; i++) {
        await win.setSearch("");
        every.push(await win.type("w"));
        none.push(await win.type("q"));
      }
      out.keepEvery = median(every);
      out.keepNone = median(none);
      out.rowsKept = await win.setSearch("w").then(() => win.rows());
      await win.setSearch("");

      const tabs = [];
      for (let i = 0; i < opts.runs; i++) {
        tabs.push(await win.tab("vault"));
        tabs.push(await win.tab("live"));
      }
      out.tabSwitch = median(tabs);

      const overviews = [];
      for (let i = 0; i < opts.runs; i++) overviews.push(await win.overview());
      out.overview = median(overviews.map((o) => o.took));
      out.overviewChars = overviews[0].chars;
    } finally {
      await driven.end();
    }

    // The tool's own times for the same commands on the twin worlds, and for the overview.
    const call = (name, args) => toolTime(opts.tool, user, ["call", name, JSON.stringify(args)]);
    out.toolPlay = await call("play", { id: made.tool_play_id });
    out.toolSave = await call("save_to_vault", { folder: made.tool_save_folder });
    const tools = [];
    for (let i = 0; i < opts.runs; i++) tools.push(await call("overview", {}));
    out.toolOverview = median(tools);
  } finally {
    user.remove();
  }
  return out;
}

function report(one, many) {
  const n = many.count;
  const line = (text) => console.log(text);
  line(`with ${n} worlds in the game and ${n} in the vault, each with a ~20 KB picture, against 1 and 1`);
  line(`(each case adds two game and two vault worlds of ${many.playMb} MB for the commands timed):`);
  line(`  search keystroke keeping every row (${many.rowsKept} rows): ${ms(many.keepEvery)}; keeping no row: ${ms(many.keepNone)}  -> ${ratio(many.keepEvery, many.keepNone)} (goal: within 2x)`);
  line(`  tab switch (In Minecraft <-> Vault):         ${ms(many.tabSwitch)}  -> ${ratio(many.tabSwitch, many.keepNone)} the no-row keystroke (goal: within 3x)`);
  const start = (c) => `${ms(c.start)}${c.startLate ? " or less" : ""} (page started at ${ms(c.launch)}, session at ${ms(c.attached)})`;
  line(`  start to the painted list:                   ${start(many)}; with 1 world ${start(one)}  -> ${ratio(many.start, one.start)} (goal: within 1.25x)`);
  if (one.startLate || many.startLate) line("    (\"or less\": the list was painted before the WebDriver session could look, so the ratio is uncertain)");
  line(`  overview through the bridge:                 ${ms(many.overview)} for ${(many.overviewChars / 1e6).toFixed(1)} MB of JSON; corvanel-tool call overview ${ms(many.toolOverview)}; 1 world ${ms(one.overview)}`);
  for (const c of [one, many]) {
    line(`  click to banner with ${c.count} worlds (dirty page cache ${c.dirtyAtPlay.toFixed(0)} MB at the click):`);
    for (const [label, window, tool] of [["Send to Minecraft", c.play, c.toolPlay], ["Save to vault", c.save, c.toolSave]]) {
      const budget = tool + c.toolOverview + 300;
      const verdict = window.took <= budget ? "within" : "OVER";
      line(`    ${label.padEnd(18)} ${ms(window.took)}; tool ${ms(tool)} + overview ${ms(c.toolOverview)} + 300 ms = ${ms(budget)}: ${verdict}; banner ${window.stands ? "still shown" : "GONE"} after the reload ("${window.text}")`);
    }
  }
}

const opts = options();
const one = await measureCase(opts, 1);
const many = await measureCase(opts, opts.worlds);
report(one, many);
