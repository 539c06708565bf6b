// The real window under Xvfb: start-up and its failure, the window's title and sizes, the page's
// calls through the real bridge, the page's local storage across starts, and how closing the
// window ends the process.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";

import {
  TestUser,
  closeWindow,
  countWindows,
  keepScreenshot,
  keepWindowShot,
  paths,
  probeWindow,
  start,
  startDriven,
  typeInto,
  writeGameWorld,
} from "./program.mjs";
import { waitFor } from "./webdriver.mjs";

// Closes the window as a window manager would and expects the process to end with status 0 within
// a second of it.
async function closeAndExpectQuickExit(driven) {
  await closeWindow("Corvanel");
  const closing = Date.now();  // the close has been sent once the probe has ended
  const { code } = await driven.program.ended;
  assert.equal(code, 0, driven.program.stderr);
  assert.ok(Date.now() - closing < 1000, `ended ${Date.now() - closing} ms after the close`);
}

test("without a display the program says so and exits with status 101", async () => {
  const user = new TestUser();
  try {
    const env = user.env();
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    const run = start(paths.corvanel, [], { env });
    const { code } = await run.ended;
    assert.equal(code, 101);
    assert.match(run.stderr, /error while running Corvanel/);
  } finally {
    user.remove();
  }
});

test("an unknown option is refused before any window opens", async () => {
  const run = start(paths.corvanel, ["--no-such-option"], {});
  const { code } = await run.ended;
  assert.equal(code, 2);
  assert.match(run.stderr, /unknown option --no-such-option/);
});

test("the window opens titled Corvanel at 1180 x 820, no smaller than 900 x 600, and closing it ends the process with status 0 within a second", async () => {
  const user = new TestUser();
  const driven = await startDriven(user);
  try {
    const window = await probeWindow("Corvanel");
    assert.deepEqual(window, { width: 1180, height: 820, min_width: 900, min_height: 600, has_max: false });
    await closeAndExpectQuickExit(driven);
  } finally {
    await driven.end();
    user.remove();
  }
});

describe("the page in the window", () => {
  const user = new TestUser();
  let driven;

  before(async () => {
    driven = await startDriven(user);
  });
  after(async () => {
    await driven?.end();
    user.remove();
  });

  test("has window.corvanel before its own script runs, and its calls reject with the error text itself", async () => {
    assert.equal(await driven.session.title(), "Corvanel");
    const file = keepScreenshot("window-page", await driven.session.screenshot());
    assert.deepEqual([...fs.readFileSync(file).subarray(0, 4)], [0x89, 0x50, 0x4e, 0x47], "a PNG");
    const cases = [
      ["Overview", {}, "Command Overview not found"],
      ["shell.dialog.save", {}, "Command shell.dialog.save not allowed by ACL"],
      ["shell.window.set_title", { title: "x" }, "Command shell.window.set_title not allowed by ACL"],
    ];
    for (const [name, args, error] of cases) {
      assert.deepEqual(await driven.session.invoke(name, args), { error }, name);
    }
  });

  test("answers the page's commands through the real bridge, and the page shows the vault's folder", async () => {
    const status = await driven.session.invoke("game_status");
    assert.ok(Array.isArray(status.ok), JSON.stringify(status));
    const overview = await driven.session.invoke("overview");
    assert.equal(overview.ok?.vault_root, user.vault, JSON.stringify(overview));
    const shown = await waitFor(
      "the page to show the vault's folder",
      async () => {
        const text = await driven.session.execute("return document.body.innerText;");
        return text.includes(user.vault) ? text : undefined;
      },
      30000,
    );
    assert.match(shown, /Vault folder/);
    keepScreenshot("window-page-with-vault", await driven.session.screenshot());
  });

  test("listen gives a function that ends the listening", async () => {
    const kind = await driven.session.executeAsync(
      `const done = arguments[0];
       window.corvanel.listen("progress", () => {}).then((stop) => { stop(); done(typeof stop); }, (e) => done(String(e)));`,
    );
    assert.equal(kind, "function");
  });

  test("openDialog opens the chooser asked for and gives null when it is cancelled", async () => {
    const cases = [
      [{ directory: true }, "Choose a folder"],
      [{ filters: [{ name: "Worlds", extensions: ["mcworld", "zip"] }] }, "Choose a file"],
    ];
    for (const [options, title] of cases) {
      const answer = driven.session.executeAsync(
        `const [options, done] = arguments;
         window.corvanel.openDialog(options).then((v) => done({ ok: v }), (e) => done({ error: String(e) }));`,
        [options],
      );
      await closeWindow(title);
      assert.deepEqual(await answer, { ok: null }, title);
    }
  });

  test("a double click on \"Change folder\" gives one chooser, which takes a typed path and prints nothing", async () => {
    const target = path.join(user.root, "moved-vault");
    fs.mkdirSync(target);
    const said = driven.program.stderr.length;
    const [change] = await driven.session.findAll("#change-location");
    await driven.session.doubleClick(change);
    await probeWindow("Choose a folder");
    await sleep(500);  // a second chooser would be mapped by now
    assert.equal(await countWindows("Choose a folder"), 1);
    // The shell itself refuses a chooser while one is shown, whatever the page does.
    const again = await driven.session.executeAsync(
      `const done = arguments[0];
       window.corvanel.openDialog({ directory: true }).then((v) => done({ ok: v }), (e) => done({ error: String(e) }));`,
    );
    assert.deepEqual(again, { ok: null }, "a chooser asked for while one is shown is a cancelled choice");
    await typeInto("Choose a folder", "/");
    await sleep(500);  // the location bar slides in
    await keepWindowShot("Choose a folder", "window-folder-chooser");
    await typeInto("Choose a folder", `${target.slice(1)}\n`);
    const shown = await driven.session.until(
      "the move's confirmation",
      `const modal = document.getElementById("modal");
       return !modal.classList.contains("hidden") &&
              [document.getElementById("modal-title").textContent, document.getElementById("modal-body").textContent];`,
    );
    assert.equal(shown[0], "Move the vault here?");
    assert.ok(shown[1].includes(` moved to ${target}.`), shown[1]);
    assert.equal(await countWindows("Choose a folder"), 0, "no chooser is left behind");
    await driven.session.click((await driven.session.findAll("#modal-cancel"))[0]);
    assert.equal(driven.program.stderr.slice(said), "", "the chooser printed nothing");
  });

  test("links and other addresses do not take the view away from the page", async () => {
    await driven.session.execute("window.location.href = 'https://example.invalid/';");
    await driven.session.execute("const a = document.createElement('a'); a.href = 'file:///etc/passwd'; document.body.append(a); a.click();");
    const url = await driven.session.url();
    assert.match(url, /^corvanel:\/\/localhost\//);
  });
});

test("with no game installed the page shows the overview's failure, and every control it shows carries its label", async () => {
  const user = new TestUser();
  fs.rmSync(path.join(user.data, "mcpelauncher"), { recursive: true });
  const driven = await startDriven(user);
  try {
    const failure = await driven.session.until(
      "the overview's failure",
      `const banner = document.getElementById("banner");
       return banner.classList.contains("error") && !banner.classList.contains("hidden") && banner.textContent;`,
    );
    assert.equal(failure, "no Bedrock com.mojang directory found (is Minecraft installed?)");
    const unlabelled = await driven.session.execute(
      `return [...document.querySelectorAll("button, input, select, textarea, a[href]")]
         .filter((node) => node.checkVisibility())
         .filter((node) => !(node.getAttribute("aria-label") || node.textContent.trim() || node.placeholder?.trim()))
         .map((node) => node.id || node.className);`);
    assert.deepEqual(unlabelled, []);
    keepScreenshot("window-no-game", await driven.session.screenshot());
  } finally {
    await driven.end();
    user.remove();
  }
});

test("closing the window while a long save_all runs still ends the process with status 0 within a second", async () => {
  const user = new TestUser();
  for (let i = 0; i < 4; i++) writeGameWorld(user, `world${i}`, `World ${i}`, 300, 64 * 1024);
  const driven = await startDriven(user);
  try {
    await driven.session.execute("window.corvanel.invoke('save_all', {}); return null;");
    // The save has started once the vault has a library entry being built.
    await waitFor(
      "the save to start",
      async () => (fs.existsSync(`${user.vault}/library`) && fs.readdirSync(`${user.vault}/library`).length > 0) || undefined,
      30000,
      20,
    );
    await closeAndExpectQuickExit(driven);
  } finally {
    await driven.end();
    user.remove();
  }
});

test("the window's start finishes a vault move that was killed while it took the old copy apart", async () => {
  const user = new TestUser();
  // config.json names the new vault, marked as the move's own; the old folder's record names it, and
  // part of the old copy is still there, its library renamed aside. The new vault holds the same of
  // each piece, which is what lets the old one go.
  const old = path.join(user.root, "Old Vault");
  const write = (file, content) => {
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, content);
  };
  for (const [root, library] of [[user.vault, "library"], [old, ".corvanel-removing-library"]]) {
    write(path.join(root, library, "w1", "world", "level.dat"), "level");
    write(path.join(root, library, "w1", "world", "db", "000001.ldb"), "chunks");
    write(path.join(root, "backups", "w1", "20240101-000000.mcworld"), "an archive");
  }
  write(path.join(user.vault, ".corvanel-moved-from"), old);
  write(path.join(old, ".corvanel-moved-to"), user.vault);
  write(path.join(old, "notes.txt"), "the player's own file");
  const driven = await startDriven(user);
  try {
    await waitFor("the old copy taken apart", () => (fs.existsSync(path.join(user.vault, ".corvanel-moved-from")) ? undefined : true));
    assert.deepEqual(fs.readdirSync(old).filter((name) => name !== ".corvanel-lock"), ["notes.txt"]);
    assert.equal(fs.readFileSync(path.join(user.vault, "library", "w1", "world", "db", "000001.ldb"), "utf8"), "chunks");
  } finally {
    await driven.end();
    user.remove();
  }
});

test("the page's local storage written just before the window closes is there at the next start", async () => {
  const user = new TestUser();
  try {
    const first = await startDriven(user);
    try {
      await first.session.execute("localStorage.setItem('corvanel-zoom', '1.25');");
      await closeWindow("Corvanel");
      const { code } = await first.program.ended;
      assert.equal(code, 0);
    } finally {
      await first.end();
    }
    const second = await startDriven(user);
    try {
      assert.equal(await second.session.execute("return localStorage.getItem('corvanel-zoom');"), "1.25");
    } finally {
      await second.end();
    }
  } finally {
    user.remove();
  }
});

