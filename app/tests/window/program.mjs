// The program and its surroundings for the window's tests: a user whose folders lie in a temporary
// folder (HOME and the XDG folders, so the vault, the settings and the web view's data are the
// test's own), the fake online services, and the program started directly or under WebDriver.
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import readline from "node:readline";
import { fileURLToPath } from "node:url";
import zlib from "node:zlib";

import { Driver, freePort, waitFor } from "./webdriver.mjs";

// Set by CTest; the defaults serve a run by hand from the build folder.
export const paths = {
  corvanel: process.env.CORVANEL_BINARY ?? "app/corvanel",
  fakeServices: process.env.CORVANEL_FAKE_SERVICES ?? "app/tests/corvanel-fake-services",
  probe: process.env.CORVANEL_X11_PROBE ?? "app/tests/x11-window-probe",
  artifacts: process.env.CORVANEL_TEST_ARTIFACTS ?? os.tmpdir(),
};

// A user of our own: HOME, XDG_CONFIG_HOME, XDG_DATA_HOME and XDG_CACHE_HOME in a fresh folder,
// and the vault at VAULT (written into config.json).
export class TestUser {
  constructor(prefix = "corvanel-window-") {
    this.root = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
    this.home = path.join(this.root, "home");
    this.config = path.join(this.home, ".config");
    this.data = path.join(this.home, ".local", "share");
    this.vault = path.join(this.root, "Fixture Vault");
    fs.mkdirSync(path.join(this.config, "Corvanel"), { recursive: true });
    fs.mkdirSync(this.data, { recursive: true });
    // An installed game with no worlds yet, so the overview has an installation to list.
    fs.mkdirSync(this.worldsFolder, { recursive: true });
    fs.writeFileSync(
      path.join(this.config, "Corvanel", "config.json"),
      JSON.stringify({ vault_root: this.vault }, null, 2),
    );
  }

  // The game's worlds folder of the Linux launcher.
  get worldsFolder() {
    return path.join(this.data, "mcpelauncher", "games", "com.mojang", "minecraftWorlds");
  }

  // The environment the program runs with: this user's folders, no sandbox for the web process
  // (the tests run as root in a container), and `extra` over it.
  env(extra = {}) {
    const env = { ...process.env };
    delete env.APPDATA;
    delete env.LOCALAPPDATA;
    delete env.USERPROFILE;
    delete env.LC_ALL;
    delete env.LANGUAGE;
    Object.assign(env, {
      HOME: this.home,
      XDG_CONFIG_HOME: this.config,
      XDG_DATA_HOME: this.data,
      XDG_CACHE_HOME: path.join(this.home, ".cache"),
      // An English-speaking user, whatever the machine's locale: the page formats numbers and
      // dates in the web view's language.
      LANG: "en_US.UTF-8",
      WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS: "1",
      NO_AT_BRIDGE: "1",
      // The web process may outlive the program for a moment; with no shader cache it writes
      // nothing into this user's folders while they are removed.
      MESA_SHADER_CACHE_DISABLE: "true",
      // There is no session bus to reach the desktop's settings store; the file chooser keeps
      // its settings in memory instead of warning that it cannot save them.
      GSETTINGS_BACKEND: "memory",
    });
    return Object.assign(env, extra);
  }

  remove() {
    // The web process may still be writing its caches for a moment after the program ended.
    fs.rmSync(this.root, { recursive: true, force: true, maxRetries: 30, retryDelay: 100 });
  }
}

// A started process with its output kept and a promise of its end.
export function start(binary, args, options) {
  const child = spawn(binary, args, { stdio: ["pipe", "pipe", "pipe"], ...options });
  const run = { child, stdout: "", stderr: "" };
  child.stdout.on("data", (chunk) => (run.stdout += chunk));
  child.stderr.on("data", (chunk) => (run.stderr += chunk));
  run.ended = new Promise((resolve) => child.once("exit", (code, signal) => resolve({ code, signal })));
  run.stop = async () => {
    if (child.exitCode === null && child.signalCode === null) child.kill("SIGKILL");
    return run.ended;
  };
  return run;
}

// corvanel-fake-services, started and read: {port, ca_file, args (the program's options to reach
// it), stop()}.
export async function startFakeServices(extraArgs = []) {
  const run = start(paths.fakeServices, extraArgs, {});
  const first = await new Promise((resolve, reject) => {
    const lines = readline.createInterface({ input: run.child.stdout });
    lines.once("line", resolve);
    run.ended.then(() => reject(new Error(`corvanel-fake-services ended: ${run.stderr}`)));
  });
  const { port, ca_file } = JSON.parse(first);
  return {
    port,
    ca_file,
    args: ["--service-ca", ca_file, "--service-at", `127.0.0.1:${port}`],
    stop: run.stop,
  };
}

// Runs the x11-window-probe with `args` and gives back what it printed; fails, saying it could not
// `what`, when it ends otherwise than with success.
async function runProbe(args, what) {
  const run = start(paths.probe, args, {});
  const { code } = await run.ended;
  if (code !== 0) throw new Error(`could not ${what}: ${run.stderr}`);
  return run.stdout;
}

// The program's window as the X server has it.
export async function probeWindow(title = "Corvanel", timeoutMs = 30000) {
  return JSON.parse(await runProbe(["find", title, String(timeoutMs)], `find a window titled ${title}`));
}

export async function closeWindow(title = "Corvanel") {
  await runProbe(["close", title, "5000"], "close the window");
}

// How many windows titled `title` are mapped now.
export async function countWindows(title) {
  return Number(await runProbe(["count", title], "count the windows"));
}

// Types `text` into the window titled `title` on the X server's keyboard, at a person's pace
// ("\n" is Return).
export async function typeInto(title, text) {
  await runProbe(["type", title, text], `type into ${title}`);
}

// Keeps what the window titled `title` shows as NAME.png under the artifacts folder, as the X
// server has it (a WebDriver screenshot shows only the page); gives back its path.
export async function keepWindowShot(title, name) {
  fs.mkdirSync(paths.artifacts, { recursive: true });
  const file = path.join(paths.artifacts, `${name}.png`);
  const shot = `${file}.rgb`;
  await runProbe(["shot", title, shot], `take a picture of ${title}`);
  // The probe's picture: width and height, then the RGB bytes.
  const bytes = fs.readFileSync(shot);
  fs.rmSync(shot);
  fs.writeFileSync(file, encodePng(bytes.readUInt32BE(0), bytes.readUInt32BE(4), bytes.subarray(8)));
  return file;
}

// The program started by the test with automation allowed, and a WebDriver session attached to
// it: {program (see start), driver, session, end()}.
export async function startDriven(user, args = []) {
  const inspectorPort = await freePort();
  const target = `127.0.0.1:${inspectorPort}`;
  const program = start(paths.corvanel, ["--automation", ...args], {
    env: user.env({ WEBKIT_INSPECTOR_SERVER: target }),
  });
  let driver;
  try {
    // The program allows automation before it shows its window. A session asked for earlier, while
    // the inspector already listens, is never answered: so the window is waited for first.
    await probeWindow("Corvanel", 60000).catch((error) => {
      throw new Error(`${error.message}; the program said: ${program.stderr}`);
    });
    const session = await waitFor(
      "a WebDriver session on the program",
      async () => {
        if (program.child.exitCode !== null) throw new Error(`the program ended: ${program.stderr}`);
        // A driver whose request went unanswered is stuck on it: each try has a driver of its own.
        await driver?.stop();
        driver = await Driver.start({ env: user.env(), target });
        try {
          return await driver.session({ timeoutMs: 20000 });
        } catch {
          return undefined;
        }
      },
      90000,
      250,
    );
    await session.waitForPage();
    return {
      program,
      driver,
      session,
      async end() {
        await program.stop();
        await driver.stop();
      },
    };
  } catch (error) {
    // A start that failed leaves no process behind to keep the test file from ending.
    await program.stop();
    await driver?.stop();
    throw error;
  }
}

// Writes `png` under the artifacts folder as NAME.png and gives back its path.
export function keepScreenshot(name, png) {
  fs.mkdirSync(paths.artifacts, { recursive: true });
  const file = path.join(paths.artifacts, `${name}.png`);
  fs.writeFileSync(file, png);
  return file;
}

// A level.dat naming the world, as the game writes it: the 8-byte header and a root compound of
// LevelName, GameType (0 survival, 1 creative), lastOpenedWithVersion and, when given, LastPlayed
// (Unix seconds).
export function levelDat(levelName, { lastPlayed, gameType = 0, version = [1, 21, 50] } = {}) {
  const u16 = (n) => Buffer.from([n & 0xff, n >> 8]);
  const i32 = (n) => {
    const out = Buffer.alloc(4);
    out.writeInt32LE(n);
    return out;
  };
  const tag = (type, key, value) => {
    const name = Buffer.from(key);
    return Buffer.concat([Buffer.from([type]), u16(name.length), name, value]);
  };
  const value = Buffer.from(levelName);
  const fields = [
    tag(0x08, "LevelName", Buffer.concat([u16(value.length), value])),
    tag(0x03, "GameType", i32(gameType)),
    tag(0x09, "lastOpenedWithVersion", Buffer.concat([Buffer.from([0x03]), i32(version.length), ...version.map(i32)])),
  ];
  if (lastPlayed !== undefined) {
    const long = Buffer.alloc(8);
    long.writeBigInt64LE(BigInt(lastPlayed));
    fields.push(tag(0x04, "LastPlayed", long));
  }
  const payload = Buffer.concat([Buffer.from([0x0a]), u16(0), ...fields, Buffer.from([0x00])]);
  const header = Buffer.alloc(8);
  header.writeInt32LE(10, 0);
  header.writeInt32LE(payload.length, 4);
  return Buffer.concat([header, payload]);
}

// The world as the game leaves it after a play: level.dat with these fields (see levelDat).
export function markPlayed(world, fields) {
  fs.writeFileSync(path.join(world, "level.dat"), levelDat(levelNameOf(world), fields));
}

// A game world in the Linux launcher's worlds folder: level.dat and `files` files of `bytes` bytes
// each (varied content, so copies and archives have real work to do).
export function writeGameWorld(user, folder, levelName, files = 0, bytes = 0) {
  const world = path.join(user.worldsFolder, folder);
  fs.mkdirSync(path.join(world, "db"), { recursive: true });
  fs.writeFileSync(path.join(world, "level.dat"), levelDat(levelName));
  fs.writeFileSync(path.join(world, "levelname.txt"), levelName);
  for (let i = 0; i < files; i++) {
    const content = Buffer.alloc(bytes);
    for (let j = 0; j < bytes; j += 4) content.writeUInt32LE((i * 2654435761 + j * 40503) >>> 0, j);
    fs.writeFileSync(path.join(world, "db", `${String(i).padStart(6, "0")}.ldb`), content);
  }
  return world;
}

// One of the page's own wallpapers (ui/backgrounds), a JPEG of our own to stand in for a
// world's or a pack's picture.
export function wallpaperFile(name) {
  return fileURLToPath(new URL(`../../../ui/backgrounds/${name}.jpg`, import.meta.url));
}

// The world's picture, world_icon.jpeg, from a JPEG file.
export function writeWorldIcon(world, jpeg) {
  fs.copyFileSync(jpeg, path.join(world, "world_icon.jpeg"));
}

// A world picture of about 20 KB, different for each `seed`: a sky over green land with a speckled
// ground. It is a PNG under the game's world_icon.jpeg name (the page shows what the bytes hold),
// so many worlds can have pictures of their own without a JPEG encoder.
export function worldPicture(seed) {
  const width = 256;
  const height = 144;
  const rgb = Buffer.alloc(width * height * 3);
  let noise = Math.imul(seed + 1, 2654435761) >>> 0;
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const at = (y * width + x) * 3;
      noise = (Math.imul(noise, 1103515245) + 12345) >>> 0;
      if (y < height / 2) {
        rgb[at] = 90 + y;
        rgb[at + 1] = 150 + (y >> 1);
        rgb[at + 2] = 230;
      } else {
        const speck = (noise >>> 26) * 2;
        rgb[at] = ((seed * 37) & 63) + speck;
        rgb[at + 1] = 120 + speck;
        rgb[at + 2] = 40 + ((seed * 11) & 31);
      }
    }
  }
  return encodePng(width, height, rgb);
}

// A PNG file of a picture given as RGB bytes, row by row from the top, 8 bits a colour.
export function encodePng(width, height, rgb) {
  if (rgb.length !== width * height * 3) throw new Error(`${rgb.length} bytes are not a ${width}x${height} RGB picture`);
  const rows = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; y++) {
    // Each row starts with its filter, 0: the bytes as they are.
    rgb.copy(rows, y * (width * 3 + 1) + 1, y * width * 3, (y + 1) * width * 3);
  }
  const chunk = (type, data) => {
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type), data]);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(zlib.crc32(body));
    return Buffer.concat([length, body, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8; // bits per sample
  header[9] = 2; // RGB
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", zlib.deflateSync(rows)),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

// An installed add-on pack in the game's premium_cache: KIND/FOLDER/manifest.json naming `uuid`,
// `name` and `description`, and pack_icon.jpeg from `icon` when given. Gives the pack's folder.
export function writeInstalledPack(user, kind, folder, { uuid, name, description, icon }) {
  const pack = path.join(user.config, "Minecraft Bedrock", "premium_cache", kind, folder);
  fs.mkdirSync(pack, { recursive: true });
  const header = { name, description, uuid, version: [1, 0, 0] };
  fs.writeFileSync(path.join(pack, "manifest.json"), JSON.stringify({ format_version: 2, header }));
  if (icon) fs.copyFileSync(icon, path.join(pack, "pack_icon.jpeg"));
  return pack;
}

// world_resource_packs.json of a world, listing these pack ids at version 1.0.0.
export function useResourcePacks(world, uuids) {
  const refs = uuids.map((uuid) => ({ pack_id: uuid, version: [1, 0, 0] }));
  fs.writeFileSync(path.join(world, "world_resource_packs.json"), JSON.stringify(refs));
}

// The vault's library worlds: [{id, folder (the world's folder), meta (meta.json)}].
export function vaultWorlds(user) {
  const library = path.join(user.vault, "library");
  if (!fs.existsSync(library)) return [];
  return fs.readdirSync(library).sort().map((id) => {
    const folder = path.join(library, id, "world");
    const metaFile = path.join(library, id, "meta.json");
    const meta = fs.existsSync(metaFile) ? JSON.parse(fs.readFileSync(metaFile, "utf8")) : null;
    return { id, folder, meta };
  });
}

// The name a world folder's level.dat holds, read back from its levelname.txt (null without one).
export function levelNameOf(world) {
  const file = path.join(world, "levelname.txt");
  return fs.existsSync(file) ? fs.readFileSync(file, "utf8") : null;
}
