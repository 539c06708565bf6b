// The one WebDriver harness of the window's tests: starts WebKitWebDriver and speaks the W3C
// WebDriver protocol to it with plain fetch. A session either has the driver start the program
// (the session's webkitgtk:browserOptions name the binary and its arguments, the way WebKitGTK
// browsers are driven) or attaches to a program the test started itself with
// WEBKIT_INSPECTOR_SERVER set, so the test keeps the process and its exit status.
import { spawn } from "node:child_process";
import net from "node:net";
import { setTimeout as sleep } from "node:timers/promises";

// A TCP port on 127.0.0.1 that nothing listens on right now.
export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.unref();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// Runs `probe` until it gives a value other than undefined, or fails after `timeoutMs`.
export async function waitFor(what, probe, timeoutMs = 30000, stepMs = 100) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value !== undefined) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(stepMs);
  }
}

// The key under which WebDriver names an element in its answers and arguments.
export const ELEMENT_KEY = "element-6066-11e4-a52e-4f735466cecf";

function elementId(element) {
  const id = element?.[ELEMENT_KEY];
  if (!id) throw new Error(`not an element reference: ${JSON.stringify(element)}`);
  return id;
}

export class WebDriverError extends Error {
  constructor(status, value) {
    super(`WebDriver ${status}: ${value?.error ?? "error"}: ${value?.message ?? JSON.stringify(value)}`);
    this.status = status;
    this.value = value;
  }
}

// A running WebKitWebDriver. `env` is the environment the driver, and so the program it starts,
// runs with; `target` ("127.0.0.1:PORT") attaches to a program already serving automation there.
export class Driver {
  static async start({ env = process.env, target, binary = "WebKitWebDriver" } = {}) {
    const port = await freePort();
    const args = [`--port=${port}`];
    if (target) args.push(`--target=${target}`);
    const child = spawn(binary, args, { env, stdio: ["ignore", "ignore", "pipe"] });
    let stderr = "";
    child.stderr.on("data", (chunk) => (stderr += chunk));
    const driver = new Driver(`http://127.0.0.1:${port}`, child);
    await waitFor("WebKitWebDriver to listen", async () => {
      if (child.exitCode !== null) throw new Error(`WebKitWebDriver ended: ${stderr}`);
      try {
        const answer = await fetch(`${driver.url}/status`);
        return answer.ok ? true : undefined;
      } catch {
        return undefined;
      }
    });
    return driver;
  }

  constructor(url, child) {
    this.url = url;
    this.child = child;
  }

  // `timeoutMs` bounds a request that may never be answered; without it, fetch waits minutes.
  async request(method, path, body, timeoutMs) {
    const answer = await fetch(`${this.url}${path}`, {
      method,
      headers: body === undefined ? {} : { "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: timeoutMs === undefined ? undefined : AbortSignal.timeout(timeoutMs),
    });
    const text = await answer.text();
    const parsed = text ? JSON.parse(text) : {};
    if (!answer.ok) throw new WebDriverError(answer.status, parsed.value);
    return parsed.value;
  }

  // A new session. With `binary`, the driver starts that program with `args`; without, it attaches
  // to its --target. `timeoutMs` gives up on a request the program never answers.
  async session({ binary, args = [], timeoutMs } = {}) {
    const browserOptions = binary ? { binary, args } : {};
    const value = await this.request("POST", "/session", {
      capabilities: { alwaysMatch: { "webkitgtk:browserOptions": browserOptions } },
    }, timeoutMs);
    return new Session(this, value.sessionId);
  }

  async stop() {
    if (this.child.exitCode !== null) return;
    const ended = new Promise((resolve) => this.child.once("exit", resolve));
    this.child.kill("SIGTERM");
    await ended;
  }
}

export class Session {
  constructor(driver, id) {
    this.driver = driver;
    this.id = id;
  }

  command(method, path, body) {
    return this.driver.request(method, `/session/${this.id}${path}`, body);
  }

  title() {
    return this.command("GET", "/title");
  }

  url() {
    return this.command("GET", "/url");
  }

  windowRect() {
    return this.command("GET", "/window/rect");
  }

  // Resizes the window, as the user would by its edge; gives back its new rect.
  setWindowRect(rect) {
    return this.command("POST", "/window/rect", rect);
  }

  // Runs `script` (a function body) in the page and gives back its return value.
  execute(script, args = []) {
    return this.command("POST", "/execute/sync", { script, args });
  }

  // Runs `script` in the page; it ends by calling the last of its arguments with the result.
  executeAsync(script, args = []) {
    return this.command("POST", "/execute/async", { script, args });
  }

  // window.corvanel.invoke(command, args) in the page: {ok: value} or {error: text}, where the
  // error is whatever the promise rejected with (a plain string for the program's failures).
  invoke(command, args) {
    return this.executeAsync(
      `const [command, args, done] = arguments;
       window.corvanel.invoke(command, args).then(
         (value) => done({ ok: value === undefined ? null : value }),
         (error) => done({ error: typeof error === "string" ? error : { notAString: String(error) } }));`,
      [command, args],
    );
  }

  // The elements matching a CSS selector, as WebDriver element references.
  findAll(css) {
    return this.command("POST", "/elements", { using: "css selector", value: css });
  }

  // A click as the user makes it: the driver scrolls the element into view and presses the mouse
  // over it, so a covered or disabled element does not get the click.
  click(element) {
    return this.command("POST", `/element/${elementId(element)}/click`, {});
  }

  // Two clicks on the element as fast as a double click: the mouse is moved over it and pressed
  // twice, with no pause.
  doubleClick(element) {
    const press = [{ type: "pointerDown", button: 0 }, { type: "pointerUp", button: 0 }];
    return this.command("POST", "/actions", {
      actions: [{
        type: "pointer",
        id: "mouse",
        parameters: { pointerType: "mouse" },
        actions: [{ type: "pointerMove", origin: element, x: 0, y: 0 }, ...press, ...press],
      }],
    });
  }

  // The element's text as the user sees it.
  text(element) {
    return this.command("GET", `/element/${elementId(element)}/text`);
  }

  // Presses `key` while holding Control (a WebDriver key value: "=", "0", "\uE00C" for Escape...).
  pressWithControl(key) {
    const control = "\uE009";
    return this.command("POST", "/actions", {
      actions: [{
        type: "key",
        id: "keyboard",
        actions: [
          { type: "keyDown", value: control },
          { type: "keyDown", value: key },
          { type: "keyUp", value: key },
          { type: "keyUp", value: control },
        ],
      }],
    });
  }

  // Runs `script` (a function body) in the page until it returns something other than null,
  // undefined or false, and gives that back; fails after `timeoutMs`.
  until(what, script, args = [], timeoutMs = 30000) {
    return waitFor(
      what,
      async () => {
        const value = await this.execute(script, args);
        return value === null || value === undefined || value === false ? undefined : value;
      },
      timeoutMs,
    );
  }

  // Waits until the page's script has put window.corvanel in place and the page has loaded.
  async waitForPage(timeoutMs = 30000) {
    await waitFor(
      "the page to load",
      async () => {
        const ready = await this.execute(
          "return document.readyState === 'complete' && typeof window.corvanel === 'object';",
        );
        return ready ? true : undefined;
      },
      timeoutMs,
    );
  }

  // The view's screenshot as PNG bytes.
  async screenshot() {
    return Buffer.from(await this.command("GET", "/screenshot"), "base64");
  }

  // Closes the window, as its close button would.
  closeWindow() {
    return this.command("DELETE", "/window");
  }

  async end() {
    try {
      await this.command("DELETE", "");
    } catch {
      // The program may already be gone.
    }
  }
}
