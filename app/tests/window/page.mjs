// The page in the window worked the way a user works it: tab clicks, buttons found by their label
// inside the row (or Realm slot) that carries a given name, the dialog's OK, and the end of a
// command read from the banner it leaves. Every wait is a bounded poll of what the page shows.
import assert from "node:assert/strict";

import { keepScreenshot } from "./program.mjs";
import { waitFor } from "./webdriver.mjs";

// Where the named things of each list live: the rows of the world tabs (those the search shows)
// and the Realm's slots.
const PLACES = {
  row: { container: "#grid .row:not([hidden])", name: ".row-name" },
  slot: { container: "#grid .slot", name: ".slot-name" },
};

// The element (a `place` of PLACES) whose name reads exactly `name`, and in it the button labelled
// `label`, as an element reference; null while there is none or while it is disabled.
const FIND_BUTTON = `
  const [container, nameSelector, name, label] = arguments;
  const holder = [...document.querySelectorAll(container)]
    .find((node) => node.querySelector(nameSelector)?.textContent === name);
  const found = holder && [...holder.querySelectorAll("button")].find((b) => b.textContent === label);
  return found && !found.disabled ? found : null;`;

export class PageUser {
  constructor(session) {
    this.session = session;
  }

  // Keeps every text and class the banner takes from now on, so a test can wait for the banner
  // that a command ends with even when a later one replaces it at once.
  async watchBanners() {
    await this.session.execute(`
      if (window.bannerLog) return;
      window.bannerLog = [];
      const banner = document.getElementById("banner");
      new MutationObserver(() => window.bannerLog.push({ text: banner.textContent, kind: banner.className }))
        .observe(banner, { attributes: true, childList: true, characterData: true, subtree: true });`);
  }

  // Clicks the tab of `section` and waits until the list shows it.
  async tab(section) {
    const [tab] = await this.session.findAll(`.tab[data-section="${section}"]`);
    await this.session.click(tab);
    await this.session.until(`the ${section} tab`, `return document.querySelector('.tab.active')?.dataset.section === arguments[0];`, [section]);
  }

  // The names shown in the list (rows, or Realm slots with place "slot"), in order.
  names(place = "row") {
    const { container, name } = PLACES[place];
    return this.session.execute(
      `return [...document.querySelectorAll(arguments[0])].map((n) => n.querySelector(arguments[1])?.textContent ?? "");`,
      [container, name],
    );
  }

  // Waits until the list's names satisfy `check` and gives them back.
  async waitForNames(what, check, place = "row", timeoutMs = 30000) {
    let last;
    try {
      return await waitFor(what, async () => {
        last = await this.names(place);
        return check(last) ? last : undefined;
      }, timeoutMs);
    } catch (error) {
      throw new Error(`${error.message}; the list shows ${JSON.stringify(last)}`);
    }
  }

  // The texts of the chips of the row named `name`.
  chips(name) {
    return this.session.execute(
      `const row = [...document.querySelectorAll("#grid .row:not([hidden])")].find((r) => r.querySelector(".row-name")?.textContent === arguments[0]);
       return row ? [...row.querySelectorAll(".chip")].map((c) => c.textContent) : null;`,
      [name],
    );
  }

  // Clicks the enabled button `label` of the row (or slot) named `name`, once it is there.
  async press(name, label, place = "row", timeoutMs = 30000) {
    const { container, name: nameSelector } = PLACES[place];
    const button = await this.session.until(`"${label}" on "${name}"`, FIND_BUTTON, [container, nameSelector, name, label], timeoutMs);
    await this.session.click(button);
  }

  // Clicks the enabled button of the list labelled `label`, once it is there.
  async pressLabel(label) {
    const button = await this.session.until(
      `"${label}"`,
      `const b = [...document.querySelectorAll("#grid button")].find((n) => n.textContent === arguments[0]);
       return b && !b.disabled ? b : null;`,
      [label],
    );
    await this.session.click(button);
  }

  // Clicks an enabled element found by CSS.
  async pressAt(css) {
    const element = await this.session.until(`an enabled ${css}`, `const b = document.querySelector(arguments[0]); return b && !b.disabled ? b : null;`, [css]);
    await this.session.click(element);
  }

  // Waits for the dialog, checks its title and presses its OK button.
  async confirm(title) {
    const shown = await this.session.until(
      "the confirmation",
      `const modal = document.getElementById("modal");
       return modal.classList.contains("hidden") ? null : { title: document.getElementById("modal-title").textContent, ok: document.getElementById("modal-ok").textContent };`,
    );
    assert.equal(shown.title, title);
    await this.pressAt("#modal-ok");
    return shown;
  }

  // Does `action` (clicks that start one command) and waits for the command's end: the progress
  // strip hidden again and an ok or error banner shown after the action. Gives {text, kind}.
  async act(action, timeoutMs = 60000) {
    await this.watchBanners();
    const mark = await this.session.execute("return window.bannerLog.length;");
    await action();
    return this.session.until(
      "the command's banner",
      `const [mark] = arguments;
       if (!document.getElementById("progress").classList.contains("hidden")) return null;
       const ends = window.bannerLog.slice(mark).filter((b) => /\\b(ok|error)\\b/.test(b.kind));
       const last = ends[ends.length - 1];
       return last ? { text: last.text, kind: /\\berror\\b/.test(last.kind) ? "error" : "ok" } : null;`,
      [mark],
      timeoutMs,
    );
  }

  // Writes the view's screenshot as NAME.png under the artifacts folder, once every picture on
  // the page has been decoded and painted (big pictures take a moment after each redraw). A lazy
  // picture out of view is not read at all, so only those in view are waited for: in view as the
  // web view's own intersection tells, which holds under the page's zoom, where a client
  // rectangle does not count in the view's pixels.
  async screenshot(name) {
    await this.session.executeAsync(
      `const done = arguments[0];
       const images = [...document.images];
       const inView = new Promise((resolve) => {
         if (images.length === 0) return resolve(new Set());
         const observer = new IntersectionObserver((entries) => {
           observer.disconnect();
           resolve(new Set(entries.filter((entry) => entry.isIntersecting).map((entry) => entry.target)));
         });
         for (const img of images) observer.observe(img);
       });
       inView
         .then((seen) => Promise.all(images.filter((img) => img.loading !== "lazy" || seen.has(img)).map((img) => img.decode().catch(() => {}))))
         .then(() => requestAnimationFrame(() => requestAnimationFrame(() => done(true))));`,
    );
    return keepScreenshot(name, await this.session.screenshot());
  }

  // Fixes the wallpaper (once it has loaded), so screenshots of different runs look alike.
  useWallpaper(name) {
    return this.session.executeAsync(
      `const [name, done] = arguments;
       const image = new Image();
       image.onload = image.onerror = () => {
         document.getElementById("wallpaper").style.backgroundImage = 'url("backgrounds/' + name + '.jpg")';
         done(true);
       };
       image.src = "backgrounds/" + name + ".jpg";`,
      [name],
    );
  }
}
