// The page's script: the frame every tab shares (state, builders, run, dialogs, banners, progress,
// the game watch, zoom) and one section per tab. Plain script, no framework. Every text that comes
// from the native side is set as plain text (textContent), never as markup.
"use strict";

// ---------------------------------------------------------------------------------------------
// The window shell's three calls. invoke resolves with the parsed JSON answer or rejects with the
// error text; listen hands every event {event, payload} to the handler; openDialog answers a path
// or null.

const invoke = (cmd, args) => window.corvanel.invoke(cmd, args ?? {});
const listen = (event, handler) => window.corvanel.listen(event, handler);
const openDialog = (options) => window.corvanel.openDialog(options);

// ---------------------------------------------------------------------------------------------
// Tables.

// Buttons are coloured by where the action lands; orange over the others for what destroys.
const TOUCHES = { minecraft: "green", vault: "red", realm: "purple", warning: "orange" };

const EXPLAIN = {
  live: "These are the worlds Minecraft can see right now. Put one away to tidy up the in-game list — it stays safe in the vault.",
  vault: "Every world you own lives here. Press Send to Minecraft to put one into the game. Nothing here is lost when you tidy up your game.",
  backups: "Older copies of your worlds, kept automatically. If a world goes wrong, restore a copy from before it happened.",
  packs: "Everything from the Marketplace that is installed on this PC, and which of your worlds uses it.",
  realms: "Your Realm and what is on it. Copy a Realm's world into your vault at any time.",
};

const EMPTY_TEXTS = {
  live: "No worlds in Minecraft right now. Press Send to Minecraft on a vault world to add one.",
  vault: "The vault is empty. Save a world from Minecraft, or import a .mcworld file.",
  backups: "No backups yet. They are made automatically whenever a world is saved.",
};

// What the progress strip says while run waits for a command.
const RUN_LABELS = {
  save_all: "Saving worlds",
  save_to_vault: "Saving to the vault",
  put_away: "Putting away",
  play: "Getting it ready",
  back_up: "Backing up",
  export: "Making a copy",
  restore: "Restoring",
  delete: "Deleting",
  delete_backup: "Deleting that copy",
  import: "Importing",
  set_vault_location: "Moving the vault",
  open_folder: "Opening",
  realms_sign_out: "Signing out",
  realm_download: "Downloading from the Realm",
  realm_upload: "Sending to the Realm",
  realm_rename_slot: "Renaming",
  realm_clear_packs: "Updating the Realm",
  realm_switch_slot: "Switching world",
  realm_open: "Opening the Realm",
};

const GAME_OPEN_STATUS = "Minecraft is open — close it to move worlds";
const GAME_OPEN_BANNER = "Minecraft is open. Close the game before moving worlds around, so nothing gets damaged.";
const GAME_WATCH_MS = 30000;

// ---------------------------------------------------------------------------------------------
// The page-wide state.

const state = {
  data: null,
  realms: null,
  realmDetail: new Map(),
  packs: null,
  packsLoading: false,
  profile: null,
  section: "live",
  search: "",
  busy: false,
  login: null,
  loginTimer: null,
};

const $ = (id) => document.getElementById(id);

// ---------------------------------------------------------------------------------------------
// Small builders. Texts always go in as plain text.

function el(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined && text !== null) node.textContent = String(text);
  return node;
}

// What disables each button made by `button` and what its tooltip says: kept with the button, so
// a kept row's buttons follow the busy flag in place instead of the row being built again.
const buttonRules = new WeakMap();

// Sets a button's disabled state and tooltip from its rule and the busy flag. Its own reason
// (`disabled`: a flag, or a function asked again each time) shows only while nothing runs.
function applyButtonRule(node) {
  const rule = buttonRules.get(node);
  if (!rule) return;
  const own = Boolean(typeof rule.disabled === "function" ? rule.disabled() : rule.disabled);
  const disabled = own || state.busy;
  const title = own && !state.busy && rule.disabledReason ? rule.disabledReason : rule.help ?? "";
  if (node.disabled !== disabled) node.disabled = disabled;
  if (node.title !== title) node.title = title;
}

// A small action button, disabled while a command runs. Its tooltip explains a disabled state
// only when the button's own reason (not the busy flag) disables it.
function button(label, opts = {}) {
  const node = el("button", opts.className ? `mc-btn small ${opts.className}` : "mc-btn small", label);
  node.type = "button";
  buttonRules.set(node, { disabled: opts.disabled, disabledReason: opts.disabledReason, help: opts.help });
  applyButtonRule(node);
  if (opts.onClick) node.addEventListener("click", opts.onClick);
  return node;
}

// A thumbnail decodes off the main thread; one far down the list (`lazy`) is only read once it
// nears the view. Lazy goes before the picture: the engine starts reading when `src` is set.
function thumb(icon, lazy = false) {
  if (!icon) return el("div", "thumb placeholder", "🌍");
  const img = el("img", "thumb");
  img.alt = "";
  if (lazy) img.loading = "lazy";
  img.src = icon;
  img.decoding = "async";
  return img;
}

// One list row: thumbnail, name, chips, meta line and the action column. `thumbNode` is a
// thumbnail kept from an earlier drawing of the same picture, so it is not decoded again.
function worldRow({ icon, thumbNode, name, chips = [], meta, actions = [] }) {
  const row = el("div", "row");
  row.append(thumbNode ?? thumb(icon));
  const main = el("div", "row-main");
  main.append(el("div", "row-name", name));
  const chipLine = el("div", "chips");
  for (const chip of chips) {
    if (chip) chipLine.append(el("span", chip.kind ? `chip ${chip.kind}` : "chip", chip.text));
  }
  main.append(chipLine);
  if (meta !== undefined && meta !== null) main.append(el("div", "row-meta", meta));
  row.append(main);
  const side = el("div", "row-actions");
  side.append(...actions.filter(Boolean));
  row.append(side);
  return row;
}

function heading(text, note) {
  const head = el("div", "section-head");
  head.append(el("span", "section-title", text));
  if (note) head.append(el("span", "section-note", note));
  return head;
}

function matches(name) {
  if (!state.search) return true;
  return String(name ?? "").toLowerCase().includes(state.search.toLowerCase());
}

// ---------------------------------------------------------------------------------------------
// Formatting.

// "1 world" / "2 worlds": n and the word for one or for many.
function plural(n, one, many) {
  return `${n} ${n === 1 ? one : many}`;
}

function humanSize(bytes) {
  const units = ["B", "KB", "MB", "GB"];
  let value = Number(bytes) || 0;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit += 1;
  }
  if (unit === 0) return `${value} B`;
  const decimals = value < 10 && unit >= 2 ? 1 : 0;
  const scale = 10 ** decimals;
  return `${(Math.round(value * scale) / scale).toFixed(decimals)} ${units[unit]}`;
}

// Whole periods of 24 hours from a last-played time to `now` (ms), or null for none. A time no
// date can hold (a level.dat's stray value) says as little as none; one ahead of this PC's clock
// counts as today.
function playedDays(unix, now = Date.now()) {
  if (!unix || Number.isNaN(new Date(unix * 1000).getTime())) return null;
  return Math.max(0, Math.floor((now / 1000 - unix) / 86400));
}

// What of fmtTime's text the clock moves: the days up to 30; from then on it names the month.
function playedClock(unix, now) {
  const days = playedDays(unix, now);
  return days === null ? -1 : Math.min(days, 30);
}

function fmtTime(unix) {
  const days = playedDays(unix);
  if (days === null) return "never played";
  if (days === 0) return "played today";
  if (days === 1) return "played yesterday";
  if (days < 30) return `played ${days} days ago`;
  return `played ${new Date(unix * 1000).toLocaleDateString(undefined, { month: "short", year: "numeric" })}`;
}

// The native side rejects with its error text; anything else is turned into one.
function errorText(err) {
  if (typeof err === "string") return err;
  if (err && typeof err.message === "string") return err.message;
  return String(err);
}

// ---------------------------------------------------------------------------------------------
// Banner and progress strip.

// The view scrolls by its own pixels, and the page's offsetTop and offsetHeight count the page's
// pixels, before the body's zoom, in every engine. A box's client rectangle counts in the view's
// pixels in some engines and in the page's in others (WebKit, which also takes off the scroll
// unzoomed, so that only a difference of two rectangles means anything there). This is how many
// of the view's pixels one unit of that difference is.
function viewPixelsPerRectUnit() {
  if (zoomLevel === 1) return 1;
  const body = document.body;
  const perPagePixel = body.getBoundingClientRect().height / body.offsetHeight;
  return Math.abs(perPagePixel - zoomLevel) < Math.abs(perPagePixel - 1) ? 1 : zoomLevel;
}

// Some engines scroll the view by whole pixels only: the part of a change that could not be
// scrolled is carried into the next, so the rows never drift by more than a pixel.
let feedbackScrollCarry = 0;

// Stuck at the top of a scrolled list, the feedback changes height without moving the rows under
// it: every change of the banner or the strip goes through here, and the page scrolls by as much
// as the change moved the list. At the top of the page the feedback is not stuck and takes its
// room in the flow as any block does.
function changeFeedback(change) {
  const tabs = document.querySelector(".tabs");
  const stuck = window.scrollY >= (tabs.offsetTop + tabs.offsetHeight) * zoomLevel;
  const listTop = stuck ? $("grid").getBoundingClientRect().top : 0;
  change();
  if (!stuck) return;
  const moved = ($("grid").getBoundingClientRect().top - listTop) * viewPixelsPerRectUnit();
  if (moved === 0) return;
  const wanted = window.scrollY + moved + feedbackScrollCarry;
  window.scrollTo(0, wanted);
  const rest = wanted - window.scrollY;
  feedbackScrollCarry = Math.abs(rest) < 1 ? rest : 0;
}

// The style sheet bounds the stuck feedback by a share of the view's height, which it is given
// here in the page's pixels: a length in vh is scaled by the body's zoom in some engines and not
// in others.
function measureView() {
  $("feedback").style.setProperty("--view-height", `${innerHeight / zoomLevel}px`);
}

// Shows the banner with this text and class list; a long message scrolls within the banner and
// starts at its beginning.
function setBanner(text, className) {
  const node = $("banner");
  changeFeedback(() => {
    node.textContent = text;
    node.className = className;
  });
  node.scrollTop = 0;
}

function banner(message, kind) {
  setBanner(message, kind ? `banner ${kind}` : "banner");
}

function clearBanner() {
  changeFeedback(() => {
    $("banner").className = "banner hidden";
  });
}

function showProgress(label, done, total) {
  changeFeedback(() => {
    $("progress").className = "progress";
    $("progress-label").textContent = label;
    $("progress-count").textContent = total ? `${done} of ${total}` : "";
    // A width of 0% is what the style sheet turns into the sweep.
    const share = total ? Math.round((done / total) * 100) : 0;
    $("progress-fill").style.width = `${share}%`;
  });
}

function hideProgress() {
  changeFeedback(() => {
    $("progress").className = "progress hidden";
  });
}

// The feedback above the list stays at the top of the view (the style sheet) without hiding the
// row a command came from: that row, found by the last click in the list, is kept in view below
// the feedback when the command starts and when it ends. Stuck, the feedback leaves it where it
// is; it is scrolled only when it would be hidden, below a long message or out of the view. A
// click in a dialog keeps the row that opened it; a click elsewhere, or the player's own
// scrolling, lets it go.
let clickedRow = null;

const SCROLL_KEYS = new Set(["PageUp", "PageDown", "Home", "End", "ArrowUp", "ArrowDown", " "]);

function noteClick(event) {
  if (!(event.target instanceof Element) || event.target.closest("#modal")) return;
  clickedRow = event.target.closest("#grid .row");
}

// Keys typed into a field move its caret, not the page.
function noteOwnScroll(event) {
  const typed = event.target instanceof Element && event.target.closest("input, textarea");
  if (event.type === "wheel" ? !event.ctrlKey : SCROLL_KEYS.has(event.key) && !typed && !dialogShown()) clickedRow = null;
}

function keepClickedRowInView() {
  let row = clickedRow;
  while (row && !row.isConnected) row = rowSuccessors.get(row) ?? null;
  if (!row || row.hidden) return;
  // A row above the view lies under the feedback, which is stuck there then; below the view the
  // margin does not count.
  row.style.scrollMarginTop = `${$("feedback").offsetHeight}px`;
  row.scrollIntoView({ block: "nearest" });
  row.style.scrollMarginTop = "";
}

// The backdrop of the stuck feedback: the feedback sticks once the tab strip above it is gone.
function watchFeedback() {
  const feedback = $("feedback");
  new IntersectionObserver(([entry]) => feedback.classList.toggle("stuck", !entry.isIntersecting))
    .observe(document.querySelector(".tabs"));
  document.addEventListener("click", noteClick, true);
  window.addEventListener("resize", measureView);
  window.addEventListener("wheel", noteOwnScroll, { passive: true });
  window.addEventListener("keydown", noteOwnScroll);
}

function onProgress(payload) {
  const { done = 0, total = 0, current = "" } = payload ?? {};
  const verb = state.section === "realms" ? "Downloading" : "Saving";
  const label = current ? `${verb} "${current}"…` : "Finishing…";
  showProgress(label, done, total);
}

// ---------------------------------------------------------------------------------------------
// The one dialog. showModal fills it and takes the keys; closeModal leaves it as it was found:
// hidden, OK displayed, any inserted block removed, handlers cleared.

const modal = {
  onKey: null, // the one key handler of the open dialog
  serial: 0, // counts the dialogs shown, so a late answer can tell that another one opened
};

function dialogShown() {
  return !$("modal").classList.contains("hidden");
}

// Removes every block inserted between the body and the action row, so the dialog never holds
// what an earlier dialog put there (a chooser's live world buttons above all).
function removeInsertedBlocks() {
  const body = $("modal-body");
  while (body.nextElementSibling && !body.nextElementSibling.classList.contains("modal-actions")) {
    body.nextElementSibling.remove();
  }
}

function showModal({ title, body, okLabel, okClass, onOk, extra, onKey, onCancel }) {
  removeInsertedBlocks();
  modal.serial += 1;
  $("modal-title").textContent = title;
  $("modal-body").textContent = body;
  const ok = $("modal-ok");
  if (okLabel) {
    ok.textContent = okLabel;
    ok.className = okClass ? `mc-btn ${okClass}` : "mc-btn";
    ok.style.display = "";
    ok.onclick = onOk;
  } else {
    ok.style.display = "none";
    ok.onclick = null;
  }
  if (extra) $("modal-body").after(extra);
  const cancel = onCancel ?? closeModal;
  $("modal-cancel").onclick = cancel;
  modal.onKey = (event) => {
    if (event.key === "Escape") {
      event.preventDefault();
      cancel();
      return;
    }
    if (onKey) onKey(event);
  };
  $("modal").className = "modal";
}

function closeModal() {
  $("modal").className = "modal hidden";
  removeInsertedBlocks();
  modal.onKey = null;
  const ok = $("modal-ok");
  ok.style.display = "";
  ok.onclick = null;
  $("modal-cancel").onclick = null;
}

function confirmColour(cmd) {
  if (cmd === "delete" || cmd === "delete_backup" || cmd === "realm_clear_packs") return "orange";
  if (cmd.startsWith("realm_") || cmd.startsWith("realms_")) return "purple";
  if (cmd === "put_away" || cmd === "play") return "green";
  return "red";
}

function confirmRun(title, body, okLabel, cmd, args) {
  showModal({
    title,
    body,
    okLabel,
    okClass: confirmColour(cmd),
    onOk: () => {
      closeModal();
      run(cmd, args);
    },
  });
  $("modal-ok").focus();
}

function askText(title, body, initial, onDone) {
  const field = el("input", "text-field");
  field.type = "text";
  field.maxLength = 64;
  field.value = initial ?? "";
  const submit = () => {
    const text = field.value.trim();
    closeModal();
    if (text) onDone(text);
  };
  showModal({
    title,
    body,
    okLabel: "Save",
    okClass: TOUCHES.realm,
    onOk: submit,
    extra: field,
    onKey: (event) => {
      if (event.key === "Enter") {
        event.preventDefault();
        submit();
      }
    },
  });
  field.focus();
  field.select();
}

// ---------------------------------------------------------------------------------------------
// Busy and run. Every busy spell gets a number; the steps that end one (clearing busy, hiding the
// strip) act only while it is still the newest, so a run whose reload is still going cannot end
// the busy spell of a command started after it.

let busySerial = 0;

function claimBusy() {
  state.busy = true;
  busySerial += 1;
  return busySerial;
}

function isNewestBusy(ticket) {
  return ticket === busySerial;
}

// What is read again once a command has answered, whether it succeeded or failed: a command that
// failed may still have changed what is on disk, or found it changed, and the rows must not lie.
async function reloadAfter(cmd, succeeded) {
  if (cmd === "realms_sign_out") {
    if (succeeded) {
      state.profile = null;
      renderAccount();
    }
    await loadRealms();
    return;
  }
  await load();
  if (cmd.startsWith("realm_")) await loadRealms();
}

async function run(cmd, args) {
  if (state.busy) return;
  const ticket = claimBusy();
  render();
  // Kept below the feedback as it stands: the strip then lies over the rows under it, moving none.
  keepClickedRowInView();
  showProgress(`${RUN_LABELS[cmd] ?? "Working"}…`, 0, 0);
  let answer;
  let failure = null;
  try {
    answer = await invoke(cmd, args);
  } catch (err) {
    failure = errorText(err);
  }
  try {
    state.busy = false;
    showProgress("Refreshing…", 0, 0);
    await reloadAfter(cmd, failure === null);
    // After the reload, whose standing banner it replaces.
    if (failure !== null) banner(failure, "error");
    else if (typeof answer === "string" && answer !== "") banner(answer, "ok");
  } catch (err) {
    // The command's own failure says more than the reload's.
    banner(failure ?? errorText(err), "error");
  } finally {
    if (isNewestBusy(ticket)) {
      state.busy = false;
      hideProgress();
      if (state.data) render();
      keepClickedRowInView();
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The vault overview: counters, status line, sizes, vault path and the standing banner.

function setGameStatus(running) {
  const status = $("status");
  status.textContent = running ? GAME_OPEN_STATUS : "Ready";
  status.className = running ? "status warn" : "status";
}

async function load() {
  const data = await invoke("overview");
  state.data = data;
  const copies = data.backups.reduce((sum, group) => sum + group.backups.length, 0);
  $("count-live").textContent = plural(data.live.length, "world", "worlds");
  $("count-vault").textContent = plural(data.vault.length, "world", "worlds");
  $("count-backups").textContent = plural(copies, "copy", "copies");
  const running = data.game_running.length > 0;
  setGameStatus(running);
  $("footer").textContent =
    `Minecraft ${humanSize(data.live_bytes)} · Vault ${humanSize(data.vault_bytes)} · Backups ${humanSize(data.backup_bytes)}`;
  $("vault-path").textContent = `Vault folder: ${data.vault_root}`;
  if (running) banner(GAME_OPEN_BANNER, "");
  else if (data.unsaved > 0) {
    const verb = data.unsaved === 1 ? "world is" : "worlds are";
    banner(`${data.unsaved} ${verb} not saved in the vault yet.`, "");
  } else clearBanner();
  render();
}

function gameRunning() {
  return Boolean(state.data && state.data.game_running.length > 0);
}

// ---------------------------------------------------------------------------------------------
// Redraw: the list and the bar are rebuilt from state each time.

const WORLD_SECTIONS = new Set(["live", "vault", "backups"]);

function sectionRows(section) {
  switch (section) {
    case "packs": return packRows();
    case "realms": return realmRows();
    default: return [];
  }
}

// The kept rows the grid holds now (null: rows of a tab that is built anew on every redraw).
let gridKeeper = null;

// The world tabs draw from the rows they keep: the grid takes them in one step when the tab
// changes and is left alone while they stay the same; the search only shows or hides them. The
// Packs and Realms tabs are built anew on every redraw.
function render() {
  const section = state.section;
  const grid = $("grid");
  $("explain").textContent = EXPLAIN[section];
  if (!WORLD_SECTIONS.has(section)) {
    gridKeeper = null;
    grid.replaceChildren(...sectionRows(section));
  } else if (!state.data) {
    gridKeeper = null;
    grid.replaceChildren();
  } else {
    drawKeptRows(grid, keptSection(section));
  }
  renderBar();
}

function drawKeptRows(grid, keeper) {
  if (gridKeeper !== keeper || keeper.reordered) {
    grid.replaceChildren(...keeper.rows());
    gridKeeper = keeper;
    keeper.reordered = false;
  }
  const emptyText = state.search ? "Nothing matches that name." : EMPTY_TEXTS[keeper.section];
  if (keeper.shown === 0) {
    keeper.empty.textContent = emptyText;
    if (keeper.empty.parentNode !== grid) grid.prepend(keeper.empty);
  } else {
    keeper.empty.remove();
  }
}

// ---------------------------------------------------------------------------------------------
// Kept rows. A world tab builds a row once for its record and keeps it under the record's key; a
// redraw builds it again only when what it is drawn from changed: its record (compared by value,
// so a reloaded overview keeps the rows it did not change), its tab's context (whether the game
// runs, whether there is a Realm to send to) or what the clock makes of its times ("played
// today" turns into "played yesterday" with the window left open). The busy flag and a waiting
// chooser change only the buttons, in place. A picture is kept with its row and decoded once.

const EAGER_THUMBS = 12; // the rows a window shows at once; pictures further down wait to be seen

function sameValue(a, b) {
  if (a === b) return true;
  if (typeof a !== "object" || typeof b !== "object" || a === null || b === null) return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  const keys = Object.keys(a);
  return keys.length === Object.keys(b).length && keys.every((key) => sameValue(a[key], b[key]));
}

// A kept row drawn again gives way to its new row, so what holds on to the old one can follow.
const rowSuccessors = new WeakMap();

class RowKeeper {
  // `records` answers the tab's records in order, `keyOf` a record's key, `context` a text that
  // changes whenever every row must be drawn anew, `clock(record, now)` what of a row's text the
  // clock moves (none when absent), `build(record, thumbNode)` one row.
  constructor(section, { records, keyOf, icons = false, context, clock = () => null, build }) {
    this.section = section;
    this.spec = { records, keyOf, icons, context, clock, build };
    this.entries = new Map(); // key → { record, context, clock, row, buttons, flags, icon, thumb }
    this.order = []; // the kept rows, in the records' order
    this.reordered = false; // the order changed since the grid last took the rows
    this.shown = 0; // rows the search keeps
    this.empty = el("div", "empty");
  }

  rows() {
    return this.order;
  }

  // Brings every kept row up to date with state and answers the keeper.
  refresh() {
    const { records, keyOf, context, clock } = this.spec;
    const drawnFor = context();
    const now = Date.now();
    const flags = `${state.busy} ${chooserPending}`;
    const entries = new Map();
    const order = [];
    const seen = new Map(); // a key that repeats still gets a row of its own
    let shown = 0;
    records().forEach((record, index) => {
      const base = String(keyOf(record));
      const repeat = seen.get(base) ?? 0;
      seen.set(base, repeat + 1);
      const key = repeat === 0 ? base : `${base}\u0000${repeat}`;
      let entry = this.entries.get(key);
      const time = clock(record, now);
      if (!entry || entry.context !== drawnFor || entry.clock !== time ||
          !(entry.record === record || sameValue(entry.record, record))) {
        entry = this.build(record, drawnFor, index, entry);
        entry.clock = time;
      }
      entry.record = record;
      if (entry.flags !== flags) {
        entry.buttons.forEach(applyButtonRule);
        entry.flags = flags;
      }
      const hide = !matches(record.name);
      if (entry.row.hidden !== hide) entry.row.hidden = hide;
      if (!hide) shown += 1;
      entries.set(key, entry);
      order.push(entry.row);
    });
    if (order.length !== this.order.length || order.some((row, i) => row !== this.order[i])) {
      this.order = order;
      this.reordered = true;
    }
    this.entries = entries;
    this.shown = shown;
    return this;
  }

  // Whether the clock has moved a kept row's text since it was drawn.
  clockMoved(now) {
    const { clock } = this.spec;
    for (const entry of this.entries.values()) {
      if (clock(entry.record, now) !== entry.clock) return true;
    }
    return false;
  }

  build(record, drawnFor, index, old) {
    const { icons, build } = this.spec;
    let thumbNode = null;
    if (icons) {
      const keep = old && old.icon === record.icon;
      thumbNode = keep ? old.thumb : thumb(record.icon, index >= EAGER_THUMBS);
    }
    const row = build(record, thumbNode);
    if (old) rowSuccessors.set(old.row, row);
    return {
      record, context: drawnFor, row, buttons: [...row.querySelectorAll("button")],
      flags: `${state.busy} ${chooserPending}`, icon: icons ? record.icon : null, thumb: thumbNode,
    };
  }
}

function keptSection(section) {
  switch (section) {
    case "live": return liveRows();
    case "vault": return vaultRows();
    default: return backupRows();
  }
}

function renderBar() {
  const refresh = $("refresh-action");
  const showRefresh = state.section === "realms" && Boolean(state.realms?.signed_in) && !state.login;
  refresh.style.display = showRefresh ? "" : "none";
  refresh.disabled = state.busy;

  const action = mainAction();
  const node = $("main-action");
  if (!action) {
    node.style.display = "none";
    node.onclick = null;
    return;
  }
  node.style.display = "";
  node.className = action.className ? `mc-btn ${action.className}` : "mc-btn";
  node.textContent = action.text;
  node.disabled = state.busy || Boolean(action.disabled);
  node.onclick = action.onClick;
}

// The bar's main action for the section shown, or null when none is displayed.
function mainAction() {
  switch (state.section) {
    case "live": {
      if (!state.data) return null;
      const n = state.data.unsaved;
      const text = n === 0 ? "Everything is saved" : `Save ${plural(n, "world", "worlds")} to the vault`;
      return {
        className: TOUCHES.vault, text, disabled: n === 0 || gameRunning(),
        onClick: () => run("save_all", {}),
      };
    }
    case "vault":
      return { className: TOUCHES.vault, text: "Import a world", onClick: importWorld };
    case "backups":
      return {
        className: TOUCHES.vault, text: "Open backups folder",
        onClick: () => run("open_folder", { which: "backups" }),
      };
    case "packs":
      return { className: "", text: "Refresh", onClick: refreshPacks };
    case "realms":
      if (!state.realms?.signed_in || state.login) return null;
      return {
        className: TOUCHES.realm, text: "Sign out",
        onClick: () => confirmRun(
          "Sign out?",
          "The saved sign-in is deleted from this PC. You can sign in again at any time.",
          "Yes, sign out", "realms_sign_out", {}),
      };
    default:
      return null;
  }
}

// ---------------------------------------------------------------------------------------------
// Watching the game: keeps the warning, the status line and the guarded buttons current. The
// native side checks for a running game itself in every operation that needs it.

async function watchGame() {
  if (state.busy || !state.data || document.hidden) return;
  try {
    const names = await invoke("game_status");
    const ranBefore = state.data.game_running.length > 0;
    const runsNow = names.length > 0;
    if (ranBefore === runsNow) return;
    state.data.game_running = names;
    if (runsNow) {
      banner(GAME_OPEN_BANNER, "");
      setGameStatus(true);
      render();
    } else {
      await load();
    }
  } catch (err) {
    console.error("game poll failed", err);
  }
}

// The rows' play times follow the clock by themselves too: a window left open overnight shows
// "played yesterday" within a minute, without waiting for a click.
const CLOCK_MS = 60000;

function followClock() {
  if (document.hidden || !gridKeeper) return;
  if (gridKeeper.clockMoved(Date.now())) render();
}

// ---------------------------------------------------------------------------------------------
// Importing a world and moving the vault.

// One file or folder chooser at a time: while one waits for its answer, a further click (a double
// click above all) asks for none. Answers the chosen path, or null for a cancel, a failure (its
// text then in the banner) or a chooser already open.
let pathChooserOpen = false;

async function choosePath(options) {
  if (pathChooserOpen) return null;
  pathChooserOpen = true;
  try {
    return await openDialog(options);
  } catch (err) {
    banner(errorText(err), "error");
    return null;
  } finally {
    pathChooserOpen = false;
  }
}

async function importWorld() {
  const path = await choosePath({ filters: [{ name: "Minecraft world", extensions: ["mcworld", "zip"] }] });
  if (path) run("import", { path });
}

async function changeVaultLocation() {
  const path = await choosePath({ directory: true });
  if (!path) return;
  confirmRun(
    "Move the vault here?",
    `Everything in the vault — worlds and backups — will be moved to ${path}. The old copy is only removed once every file has arrived safely. If that folder already holds a vault, the app will just start using it instead.`,
    "Yes, use this folder", "set_vault_location", { path });
}

// ---------------------------------------------------------------------------------------------
// Look: the wallpaper and the page-wide zoom.

const WALLPAPERS = ["beach", "cherry", "fireplace", "mangrove_swamp", "snow", "warm_ocean"];
const ZOOM = { min: 0.6, max: 2.0, step: 0.1, key: "corvanel-zoom" };
const SIZE_BANNER_MS = 1200;

let zoomLevel = 1;
let sizeBannerTimer = null;

function pickWallpaper() {
  const name = WALLPAPERS[Math.floor(Math.random() * WALLPAPERS.length)];
  $("wallpaper").style.backgroundImage = `url("backgrounds/${name}.jpg")`;
}

function applyZoom(level) {
  // Hundredths keep repeated steps of 0.1 exact.
  const rounded = Math.round(level * 100) / 100;
  zoomLevel = Math.min(ZOOM.max, Math.max(ZOOM.min, rounded));
  document.body.style.zoom = String(zoomLevel);
  measureView();
  try {
    localStorage.setItem(ZOOM.key, String(zoomLevel));
  } catch {
    // Storage refused: the level holds for this run only.
  }
  return zoomLevel;
}

function currentZoom() {
  return zoomLevel;
}

// The size note stands in for the banner it replaced (the standing banner, a command's message or
// none) and gives it back when it goes; a real message that replaced the note in the meantime
// stays.
let sizeNote = null; // { text, replaced: { text, className } } while a note may be shown

function sizeNoteShown() {
  const node = $("banner");
  return sizeNote !== null && node.className === "banner ok" && node.textContent === sizeNote.text;
}

function showSizeBanner(level) {
  const node = $("banner");
  const replaced = sizeNoteShown() ? sizeNote.replaced : { text: node.textContent, className: node.className };
  const text = level === 1 ? "Size reset" : `Size ${Math.round(level * 100)}%`;
  sizeNote = { text, replaced };
  banner(text, "ok");
  clearTimeout(sizeBannerTimer);
  sizeBannerTimer = setTimeout(() => {
    if (sizeNoteShown()) setBanner(replaced.text, replaced.className);
    sizeNote = null;
  }, SIZE_BANNER_MS);
}

function nudgeZoom(direction) {
  showSizeBanner(applyZoom(currentZoom() + direction * ZOOM.step));
}

function storedZoom() {
  try {
    const level = parseFloat(localStorage.getItem(ZOOM.key) ?? "");
    return Number.isFinite(level) && level !== 0 ? level : 1;
  } catch {
    return 1;
  }
}

function setUpZoom() {
  applyZoom(storedZoom());
  window.addEventListener("wheel", (event) => {
    if (!event.ctrlKey) return;
    event.preventDefault();
    nudgeZoom(event.deltaY < 0 ? 1 : -1);
  }, { passive: false });
  window.addEventListener("keydown", (event) => {
    if (!event.ctrlKey) return;
    if (event.key === "+" || event.key === "=") nudgeZoom(1);
    else if (event.key === "-") nudgeZoom(-1);
    else if (event.key === "0") showSizeBanner(applyZoom(1));
    else return;
    event.preventDefault();
  });
}

// ---------------------------------------------------------------------------------------------
// In Minecraft, Vault and Backups tabs.

const SOURCE_CHIPS = {
  minecraft: { text: "MC", kind: "mode" },
  realm: { text: "REALM", kind: "realm" },
  file: { text: "FILE", kind: "" },
  backup: { text: "BACKUP", kind: "" },
};

const CLOSE_GAME_FIRST = "Close Minecraft first";

function sourceChip(source) {
  return Object.hasOwn(SOURCE_CHIPS, source ?? "") ? SOURCE_CHIPS[source] : null;
}

function missingPacksChip(n) {
  return n > 0 ? { text: `${plural(n, "add-on", "add-ons")} missing`, kind: "warn" } : null;
}

function worldMeta(world) {
  const parts = [humanSize(world.size_bytes), fmtTime(world.last_played), `v${world.version}`];
  if (world.packs.length > 0) parts.push(world.packs.join(", "));
  return parts.join(" · ");
}

// A button that copies into or out of the game's folders: disabled while the game runs.
function guardedButton(label, running, opts) {
  return button(label, { ...opts, disabled: running, disabledReason: CLOSE_GAME_FIRST });
}

function liveRow(world, thumbNode) {
  const running = gameRunning();
  return worldRow({
    thumbNode,
    name: world.name,
    chips: [
      { text: world.mode, kind: "mode" },
      { text: world.saved_label, kind: world.saved ? "saved" : "unsaved" },
      missingPacksChip(world.missing_packs),
    ],
    meta: worldMeta(world),
    actions: [
      world.saved ? null : guardedButton("Save to vault", running, {
        className: TOUCHES.vault,
        help: "Copy this world into the vault. It stays in Minecraft.",
        onClick: () => run("save_to_vault", { folder: world.folder }),
      }),
      guardedButton("Put away", running, {
        className: TOUCHES.minecraft,
        help: "Save it to the vault and take it out of Minecraft's world list.",
        onClick: () => confirmRun(
          `Put "${world.name}" away?`,
          "It goes into the vault and disappears from Minecraft's world list. Press Send to Minecraft in the Vault to bring it back whenever you like.",
          "Yes, put it away", "put_away", { folder: world.folder }),
      }),
    ],
  });
}

function vaultRow(world, thumbNode) {
  const running = gameRunning();
  return worldRow({
    thumbNode,
    name: world.name,
    chips: [
      { text: world.mode, kind: "mode" },
      sourceChip(world.source),
      world.in_game ? { text: "In Minecraft now", kind: "live" } : null,
      world.backup_count > 0 ? { text: plural(world.backup_count, "backup", "backups"), kind: "" } : null,
      missingPacksChip(world.missing_packs),
    ],
    meta: worldMeta(world),
    actions: [
      world.in_game ? null : guardedButton("Send to Minecraft", running, {
        className: TOUCHES.minecraft,
        help: "Copy this world into Minecraft on this PC, so it appears in your single-player world list.",
        onClick: () => run("play", { id: world.id }),
      }),
      sendToRealmButton(world),
      button("Back up", {
        className: TOUCHES.vault,
        help: "Save an extra copy in Backups that you can go back to later.",
        onClick: () => run("back_up", { id: world.id }),
      }),
      button("Share", {
        className: TOUCHES.vault,
        help: "Make a .mcworld file you can send to a friend or copy to another device.",
        onClick: () => run("export", { id: world.id }),
      }),
      button("Delete", {
        className: TOUCHES.warning,
        help: "Remove it from the vault. A backup is kept, so it can still be restored.",
        onClick: () => confirmRun(
          `Delete "${world.name}" from the vault?`,
          "A backup is kept in the Backups tab, so you can still get it back." +
            (world.in_game ? " The copy inside Minecraft is not touched." : ""),
          "Yes, delete it", "delete", { id: world.id }),
      }),
    ],
  });
}

function backupLine(group, entry) {
  const line = el("div", "backup-row");
  line.append(el("span", "backup-when", entry.label), el("span", "backup-size", humanSize(entry.size_bytes)));
  const last = group.backups.length === 1;
  line.append(
    button("Restore", {
      className: TOUCHES.vault,
      help: "Put this older copy back into the vault as a separate world. Nothing you have now is changed.",
      onClick: () => confirmRun(
        `Restore "${group.name}"?`,
        `The copy from ${entry.label} is added to the vault as a separate world, so nothing you have now is changed or lost.`,
        "Yes, restore it", "restore", { path: entry.path }),
    }),
    button("Delete", {
      className: TOUCHES.warning,
      help: "Throw this older copy away. The world itself is not touched.",
      onClick: () => confirmRun(
        `Delete the copy of "${group.name}" from ${entry.label}?`,
        "This copy is thrown away for good and cannot be brought back." +
          (last ? ` It is the last copy of "${group.name}" kept in Backups.` : " The other copies are not touched."),
        "Yes, delete it", "delete_backup", { path: entry.path }),
    }),
  );
  return line;
}

function backupRow(group) {
  const row = el("div", "row");
  const main = el("div", "row-main");
  main.append(
    el("div", "row-name", group.name),
    el("div", "row-meta", `${plural(group.backups.length, "backup", "backups")} · ${humanSize(group.total_bytes)}`),
  );
  const list = el("div", "backup-list");
  list.append(...group.backups.map((entry) => backupLine(group, entry)));
  main.append(list);
  row.append(main);
  return row;
}

const worldClock = (world, now) => playedClock(world.last_played, now);

// The three world tabs' kept rows, in the overview's order; the search shows or hides them.
const keepers = {
  live: new RowKeeper("live", {
    records: () => state.data.live, keyOf: (world) => world.folder, icons: true,
    context: () => String(gameRunning()), clock: worldClock, build: liveRow,
  }),
  vault: new RowKeeper("vault", {
    records: () => state.data.vault, keyOf: (world) => world.id, icons: true,
    context: () => `${gameRunning()} ${Boolean(state.realmTargets?.length)}`, clock: worldClock, build: vaultRow,
  }),
  backups: new RowKeeper("backups", {
    records: () => state.data.backups, keyOf: (group) => group.name,
    context: () => "", build: backupRow,
  }),
};

function liveRows() {
  return keepers.live.refresh();
}

function vaultRows() {
  return keepers.vault.refresh();
}

function backupRows() {
  return keepers.backups.refresh();
}

// ---------------------------------------------------------------------------------------------
// Packs tab: read beside any other work, held until Refresh.

async function loadPacks() {
  if (state.packsLoading) return;
  state.packsLoading = true;
  try {
    const packs = await invoke("packs_overview");
    state.packs = packs;
    $("count-packs").textContent = plural(packs.packs.length, "item", "items");
    if (state.section === "packs") render();
  } catch (err) {
    banner(errorText(err), "error");
  } finally {
    state.packsLoading = false;
  }
}

function refreshPacks() {
  state.packs = null;
  loadPacks();
  render();
}

function packRow(pack) {
  const row = el("div", "row");
  if (pack.icon) {
    const img = el("img", "thumb pack");
    img.alt = "";
    img.src = pack.icon;
    row.append(img);
  } else {
    row.append(el("div", "thumb pack placeholder", "📦"));
  }
  const main = el("div", "row-main");
  main.append(el("div", "row-name", pack.name));
  if (pack.description) main.append(el("div", "row-meta", pack.description));
  const chips = el("div", "chips");
  chips.append(el("span", "chip", `v${pack.version}`), el("span", "chip", humanSize(pack.size_bytes)));
  if (pack.used_by.length > 0) chips.append(el("span", "chip live", `Used by ${pack.used_by.join(", ")}`));
  main.append(chips);
  row.append(main);
  return row;
}

function packRows() {
  if (!state.packs) {
    loadPacks();
    return [el("div", "empty", "Reading your marketplace content…")];
  }
  const rows = [];
  let category = null;
  for (const pack of state.packs.packs.filter((p) => matches(p.name))) {
    if (rows.length === 0 || pack.category !== category) rows.push(heading(pack.category));
    category = pack.category;
    rows.push(packRow(pack));
  }
  if (rows.length === 0) {
    rows.push(el("div", "empty", state.search ? "No pack matches that name." : "No marketplace content is installed on this PC."));
  }
  if (!state.search) {
    const personas = state.packs.persona_count;
    if (personas > 0) {
      rows.push(heading("Character creator", `${plural(personas, "item", "items")} owned — shown in game, not here`));
    }
    const missing = state.packs.missing.length;
    if (missing > 0) {
      const verb = missing === 1 ? "add-on is" : "add-ons are";
      rows.push(heading("Not installed on this PC", `${missing} ${verb} used by a world but not downloaded here`));
    }
  }
  return rows;
}

// ---------------------------------------------------------------------------------------------
// Realms tab: the account box and the Realms overview.

async function loadProfile() {
  try {
    state.profile = (await invoke("profile")) ?? null;
  } catch {
    state.profile = null;
  }
  renderAccount();
}

// { value } with a command's answer, or null once its error text is shown in the banner.
async function invokeOrBanner(cmd, args) {
  try {
    return { value: await invoke(cmd, args) };
  } catch (err) {
    banner(errorText(err), "error");
    return null;
  }
}

// Resolves true when the overview arrived, false when the command failed; draws nothing itself.
async function loadRealms() {
  const answer = await invokeOrBanner("realms_overview");
  if (!answer) return false;
  const overview = answer.value;
  state.realms = overview;
  state.realmDetail = new Map();
  const { mine, expired, joined } = overview;
  const total = mine.length + expired.length + joined.length;
  let count;
  if (!overview.signed_in) count = "not signed in";
  else if (mine.length > 0) count = `${mine.length} active of ${total}`;
  else count = plural(total, "Realm", "Realms");
  $("count-realms").textContent = count;
  if (overview.profile) state.profile = overview.profile;
  state.realmTargets = mine;
  renderAccount();
  return true;
}

function renderAccount() {
  const box = $("account");
  const profile = state.profile;
  if (!profile) {
    box.className = "account hidden";
    return;
  }
  box.className = "account";
  const pic = $("account-pic");
  if (profile.picture) {
    pic.src = profile.picture;
    pic.style.display = "";
  } else {
    pic.style.display = "none";
  }
  $("account-name").textContent = profile.gamertag;
  const score = Number(profile.gamerscore);
  $("account-sub").textContent =
    profile.gamerscore && Number.isFinite(score) ? `${score.toLocaleString()} gamerscore` : "Signed in";
}

async function refreshRealms() {
  if (state.busy) return;
  const ticket = claimBusy();
  render();
  showProgress("Checking your Realms…", 0, 0);
  const arrived = await loadRealms();
  if (isNewestBusy(ticket)) {
    state.busy = false;
    hideProgress();
  }
  if (arrived && !state.realms.error) banner("Your Realms are up to date", "ok");
  render();
}

// ---------------------------------------------------------------------------------------------
// Realms tab: the device-code sign-in. The native side holds the sign-in itself; the page holds
// the code it shows and one repeating poll timer.

// The sign-in whose poll is on its way, so that a slow answer is never overtaken by a second poll
// of the same code (which the sign-in service would refuse once the first one has used it).
let pollingLogin = null;

function loginPeriodMs(code) {
  const secs = Number(code?.interval_secs) || 5;
  return Math.max(2, secs) * 1000;
}

async function beginLogin() {
  const answer = await invokeOrBanner("realms_begin_login");
  if (!answer) return;
  const code = answer.value;
  // A sign-in started again replaces the first one: its timer must not poll the new code too.
  stopLoginTimer();
  state.login = code;
  render();
  state.loginTimer = setInterval(pollLogin, loginPeriodMs(code));
}

async function pollLogin() {
  const login = state.login;
  if (!login || pollingLogin === login) return;
  pollingLogin = login;
  let who;
  try {
    who = await invoke("realms_poll_login");
  } catch (err) {
    if (pollingLogin === login) pollingLogin = null;
    // An answer for a sign-in that was cancelled or replaced meanwhile is no longer news.
    if (state.login !== login) return;
    stopLoginTimer();
    state.login = null;
    banner(errorText(err), "error");
    render();
    return;
  }
  if (pollingLogin === login) pollingLogin = null;
  if (state.login !== login) return;
  if (who === null || who === undefined || who === "") return;
  stopLoginTimer();
  state.login = null;
  banner(`Signed in as ${who}`, "ok");
  await loadProfile();
  await loadRealms();
  render();
}

function stopLoginTimer() {
  if (state.loginTimer !== null) clearInterval(state.loginTimer);
  state.loginTimer = null;
}

async function cancelLogin() {
  stopLoginTimer();
  state.login = null;
  try {
    await invoke("realms_cancel_login");
  } catch {
    // Nothing to tell: the page has already left the sign-in.
  }
  render();
}

function signedOutPanel() {
  const panel = el("div", "signin");
  panel.append(
    el("h2", null, "Sign in to see your Realms"),
    el("p", null, "Use the same Microsoft account you use for Minecraft. You will get a short code to type on Microsoft's website — Corvanel never sees your password."),
  );
  const actions = el("div", "signin-actions");
  actions.append(button("Sign in with Microsoft", { className: TOUCHES.realm, onClick: beginLogin }));
  panel.append(actions);
  return panel;
}

function codePanel(login) {
  const panel = el("div", "signin");
  panel.append(
    el("h2", null, "Finish signing in"),
    el("p", null, "Go to the Microsoft sign-in page and enter this code. This window will notice as soon as you are done."),
    el("div", "big-code", login.user_code),
  );
  const actions = el("div", "signin-actions");
  actions.append(
    button("Open the sign-in page", {
      className: TOUCHES.realm,
      onClick: () => invoke("open_url", { url: login.verification_uri }).catch(() => {}),
    }),
    button("Cancel", { onClick: cancelLogin }),
  );
  panel.append(actions, el("p", null, login.verification_uri));
  return panel;
}

// ---------------------------------------------------------------------------------------------
// Realms tab: the list. Own running Realms as cards, then joined and past Realms as summary rows.

const NO_RUNNING_REALM =
  "You have no Realm running at the moment. Expired Realms are below — their worlds can still be copied into your vault.";

function realmRows() {
  if (state.login) return [codePanel(state.login)];
  const overview = state.realms;
  if (!overview) return [el("div", "empty", "Checking…")];
  if (!overview.signed_in) return [signedOutPanel()];
  const rows = [];
  if (overview.error) rows.push(el("div", "banner error", overview.error));
  const mine = overview.mine.filter((realm) => matches(realm.name));
  const joined = overview.joined.filter((realm) => matches(realm.name));
  const expired = overview.expired.filter((realm) => matches(realm.name));
  rows.push(...mine.map(realmHero));
  if (mine.length === 0 && !state.search) rows.push(el("div", "empty", NO_RUNNING_REALM));
  if (joined.length > 0) {
    rows.push(heading("Realms you have joined", "Only a Realm's owner can copy or replace its world"));
    rows.push(...joined.map(realmSummaryRow));
  }
  if (expired.length > 0) {
    rows.push(heading("Your past Realms", "The subscriptions lapsed, but Minecraft still holds the worlds — copy them into your vault"));
    rows.push(...expired.map(realmSummaryRow));
  }
  if (mine.length + joined.length + expired.length === 0) {
    rows.push(el("div", "empty", state.search ? "No Realm matches that name." : "No Realms on this account."));
  }
  return rows;
}

function chip(text, kind) {
  return el("span", kind ? `chip ${kind}` : "chip", text);
}

// Copies the world of the Realm's active slot (null: the command settles it) after a confirmation.
function copyRealmButton(realm, label, help, body) {
  return button(label, {
    className: TOUCHES.vault,
    help,
    onClick: () => confirmRun(`Copy "${realm.name}" into your vault?`, body, "Yes, copy it", "realm_download",
      { realmId: realm.id, slot: realm.active_slot ?? null, name: realm.name }),
  });
}

function realmSummaryRow(realm) {
  const chips = [
    realm.state === "OPEN" ? { text: "Open", kind: "mode" } : { text: "Closed" },
    { text: realm.subscription, kind: realm.expired ? "warn" : "saved" },
    realm.role === "yours" ? { text: "Yours", kind: "live" } : { text: "Joined" },
  ];
  let meta = `Slot ${realm.active_slot ?? "?"} · up to ${realm.max_players ?? "?"} players`;
  if (!realm.can_download) meta += " · only the owner can copy this world";
  const actions = [];
  if (realm.can_download) {
    actions.push(copyRealmButton(realm, "Copy to vault", "Download this Realm's world into your vault.",
      "The Realm's world is downloaded and added to your vault. Nothing on the Realm is changed."));
  }
  return worldRow({ icon: null, name: realm.name, chips, meta, actions });
}

// ---------------------------------------------------------------------------------------------
// Realms tab: the Realm card with its slots, and the details it is drawn from.

// An entry of state.realmDetail is a loading mark ({ loading, outcome }), an error entry
// ({ error }) or the RealmDetail itself.
function isDetailError(entry) {
  return typeof entry?.error === "string" && !Array.isArray(entry.slots);
}

// Sends realm_detail for one Realm. Its answer lands only in the cache it was asked for and only
// over its own loading mark, so an answer that arrives after the list was reloaded (or after a
// newer request) never replaces a newer entry. Resolves to { detail } or { error }.
function requestRealmDetail(id) {
  const cache = state.realmDetail;
  const mark = { loading: true };
  mark.outcome = invoke("realm_detail", { realmId: id }).then(
    (detail) => ({ detail }),
    (err) => ({ error: errorText(err) }),
  );
  cache.set(id, mark);
  mark.outcome.then((outcome) => {
    if (cache.get(id) !== mark) return;
    cache.set(id, "detail" in outcome ? outcome.detail : { error: outcome.error });
    if (state.realmDetail === cache && state.section === "realms") render();
  });
  return mark.outcome;
}

function loadRealmDetail(id) {
  if (state.realmDetail.has(id)) return;
  requestRealmDetail(id);
}

// The loaded detail of a Realm, asked for when none is held or the last request failed; rejects
// with the error text when it cannot be had.
async function realmDetailFor(id) {
  const entry = state.realmDetail.get(id);
  if (entry && !entry.loading && !isDetailError(entry)) return entry;
  const outcome = await (entry?.loading ? entry.outcome : requestRealmDetail(id));
  if ("error" in outcome) throw outcome.error;
  return outcome.detail;
}

function actionRow(buttons) {
  const row = el("div", "row-actions");
  row.append(...buttons.filter(Boolean));
  return row;
}

function realmHero(realm) {
  const hero = el("div", "hero");
  const head = el("div", "hero-head");
  const title = el("div", "hero-title");
  title.append(el("h2", null, realm.name));
  const sub = el("div", "hero-sub");
  const open = realm.state === "OPEN";
  sub.append(open ? chip("Open", "mode") : chip("Closed", "warn"));
  if (!open && realm.can_download) {
    sub.append(button("Open", {
      className: TOUCHES.realm,
      help: "Start the Realm again so everyone can join it.",
      onClick: () => run("realm_open", { realmId: realm.id }),
    }));
  }
  sub.append(
    chip(realm.subscription, realm.expired ? "warn" : "saved"),
    chip(`Up to ${realm.max_players ?? "?"} players`),
  );
  title.append(sub);
  head.append(title, actionRow(realm.can_download ? heroButtons(realm) : []));
  hero.append(head);

  const detail = state.realmDetail.get(realm.id);
  if (!detail || detail.loading) {
    hero.append(el("div", "hero-loading", "Loading worlds…"));
    loadRealmDetail(realm.id);
    return hero;
  }
  if (isDetailError(detail)) {
    hero.append(el("div", "hero-loading", detail.error));
    return hero;
  }
  const slots = el("div", "slots");
  slots.append(...(detail.slots ?? []).map((slot) => slotCard(realm, slot)));
  hero.append(slots);
  if (detail.players?.length) hero.append(playerLine(detail.players));
  return hero;
}

function heroButtons(realm) {
  return [
    copyRealmButton(realm, "Copy world to vault",
      "Download this Realm's current world into your vault. Nothing on the Realm changes.",
      "The Realm's current world is downloaded and added to your vault as a new world. Nothing on the Realm itself is changed."),
    button("Put a vault world here", {
      className: TOUCHES.realm,
      help: "Replace this Realm's world with one from your vault.",
      disabled: chooserPending,
      onClick: () => chooseVaultWorld(realm),
    }),
  ];
}

function playerLine(players) {
  const line = el("div", "players");
  line.append(el("span", "players-label", "Players:"));
  for (const player of players) {
    const text = player.role ? `${player.name} (${player.role})` : player.name;
    line.append(chip(text, player.online ? "saved" : null));
  }
  return line;
}

const NO_SAVED_COPY = "Minecraft has no saved copy of this world yet, so it cannot be copied to your vault.";

function slotCard(realm, slot) {
  const card = el("div", ["slot", slot.active && "live", slot.empty && "empty"].filter(Boolean).join(" "));
  const head = el("div", "slot-head");
  head.append(el("span", "slot-num", `Slot ${slot.slot_id}`));
  if (slot.active) head.append(chip("Playing now", "live"));
  card.append(head);

  if (slot.empty) {
    card.append(
      el("div", "slot-name empty-name", "No world here yet"),
      el("div", "slot-rules", "Put one of your vault worlds here to use this slot."),
    );
    if (realm.can_download) {
      card.append(actionRow([button("Put a world here", {
        className: TOUCHES.realm,
        help: "Send a world from your vault to this slot.",
        onClick: () => chooseVaultWorld(realm, slot.slot_id),
      })]));
    }
    return card;
  }

  if (slot.icon) {
    const shot = el("img", "slot-shot");
    shot.alt = "";
    shot.src = slot.icon;
    card.append(shot);
  }
  card.append(el("div", "slot-name", slot.name));
  const chips = el("div", "chips");
  for (const text of [slot.game_mode, slot.difficulty, slot.hardcore ? "Hardcore" : null]) {
    if (text) chips.append(chip(text, "mode"));
  }
  card.append(chips);
  if (slot.packs?.length) card.append(packLine(slot.packs));
  if (slot.rules?.length) {
    card.append(el("div", "slot-rules", slot.rules.map(([label, value]) => `${label}: ${value}`).join(" · ")));
  }
  if (slot.seed) card.append(el("div", "slot-rules", `Seed ${slot.seed}`));
  const older = slot.stored_is_older_world === true;
  if (!slot.can_backup) card.append(el("div", "slot-warn", NO_SAVED_COPY));
  else if (older) {
    card.append(el("div", "slot-warn",
      `Minecraft's saved copy of this slot is an older world, not "${slot.name}". Copying it would bring that older world into your vault.`));
  }
  if (realm.can_download) card.append(actionRow(slotButtons(realm, slot)));
  return card;
}

function packLine(packs) {
  const line = el("div", "slot-packs");
  for (const pack of packs) {
    const item = el("span", pack.installed ? "pack-chip" : "pack-chip warn");
    if (pack.icon) {
      const icon = el("img", "pack-icon");
      icon.alt = "";
      icon.src = pack.icon;
      item.append(icon);
    }
    item.append(pack.name);
    line.append(item);
  }
  return line;
}

function slotButtons(realm, slot) {
  const args = { realmId: realm.id, slot: slot.slot_id };
  const copy = { ...args, name: slot.name };
  const older = slot.stored_is_older_world === true;
  return [
    !slot.active && button("Play this one", {
      className: TOUCHES.realm,
      help: "Make this the world the Realm runs.",
      onClick: () => confirmRun(
        `Switch the Realm to "${slot.name}"?`,
        "Everyone on the Realm moves to this world. The other slots keep their worlds, and you can switch back at any time.",
        "Yes, switch", "realm_switch_slot", args),
    }),
    button("Replace", {
      className: TOUCHES.realm,
      help: "Put a different world from your vault on this slot.",
      onClick: () => chooseVaultWorld(realm, slot.slot_id),
    }),
    button("Rename", {
      className: TOUCHES.realm,
      help: "Change the world's name as shown in Minecraft.",
      onClick: () => renameSlot(realm, slot),
    }),
    slot.can_backup && !older && button("Copy to vault", {
      className: TOUCHES.vault,
      help: "Download this slot's world into your vault. Nothing on the Realm changes.",
      onClick: () => confirmRun(
        `Copy "${slot.name}" into your vault?`,
        "The world is downloaded and added to your vault. Nothing on the Realm is changed.",
        "Yes, copy it", "realm_download", copy),
    }),
    slot.can_backup && older && button("Copy older world", {
      className: TOUCHES.vault,
      help: "Download the older world Minecraft still has saved for this slot.",
      onClick: () => confirmRun(
        `Copy the older world saved for slot ${slot.slot_id}?`,
        `Minecraft's saved copy of this slot is not "${slot.name}" — it is a world that was here before. That older world is what lands in your vault. Nothing on the Realm is changed.`,
        "Yes, copy it", "realm_download", copy),
    }),
    slot.packs?.length > 0 && button("Turn off add-ons", {
      className: TOUCHES.warning,
      help: "Remove every add-on from this world on the Realm.",
      onClick: () => confirmRun(
        `Turn off the add-ons on slot ${slot.slot_id}?`,
        "The world keeps everything already built with them, but the add-ons stop being applied. You can put them back from inside Minecraft.",
        "Yes, turn them off", "realm_clear_packs", args),
    }),
  ];
}

function renameSlot(realm, slot) {
  askText(
    `Rename the world on slot ${slot.slot_id}`,
    "This is the name Minecraft shows for the world on this Realm.",
    slot.name === "Unnamed world" ? "" : slot.name,
    (name) => run("realm_rename_slot", { realmId: realm.id, slot: slot.slot_id, name }),
  );
}

// ---------------------------------------------------------------------------------------------
// Realms tab: the choosers that put a vault world onto a Realm slot. What they say about the world
// already there comes from the Realm's detail of that very slot: a slot Minecraft holds no saved
// copy of cannot be kept, and the page never promises otherwise.

const CHOOSER_WORLDS = 40;

function targetSlot(detail, slot) {
  return (detail.slots ?? []).find((s) => s.slot_id === slot) ?? null;
}

// The chooser's warning about the world on the target slot (null: the slot could not be told).
function slotWarning(target) {
  if (!target) {
    return "Which slot this Realm plays could not be told, so the world on it may not be kept. The Realm closes while the swap happens and reopens afterwards.";
  }
  if (target.empty) {
    return "This slot is empty, so nothing will be replaced. The Realm closes while the world is sent and reopens afterwards.";
  }
  if (!target.can_backup) {
    return `Careful: Minecraft has no saved copy of "${target.name}" yet, so it cannot be kept — replacing it will lose it. Minecraft only keeps a copy once it has made its own backup, which usually means playing the world for a while first.`;
  }
  return "The world already on this slot is downloaded into your vault first, so nothing is lost. The Realm closes while the swap happens and reopens afterwards.";
}

// The same warning for "Send to Realm", which names the Realm rather than a slot.
function realmWarning(realm, target) {
  if (!target) {
    return `This replaces the world currently on ${realm.name}. Which slot it plays could not be told, so that world may not be kept. The Realm is closed while the swap happens and reopened afterwards.`;
  }
  if (target.empty) {
    return `The slot ${realm.name} plays is empty, so nothing will be replaced. The Realm is closed while the world is sent and reopened afterwards.`;
  }
  if (!target.can_backup) {
    return `Careful: this replaces "${target.name}" on ${realm.name}, and Minecraft has no saved copy of it yet, so it cannot be kept — replacing it will lose it. Minecraft only keeps a copy once it has made its own backup, which usually means playing the world for a while first.`;
  }
  return `This replaces the world currently on ${realm.name}. That world is downloaded into your vault first, so nothing is lost, and the Realm is closed while the swap happens and reopened afterwards.`;
}

function choiceButton(label, className, onChoose) {
  const node = el("button", className ? `mc-btn ${className}` : "mc-btn", label);
  node.type = "button";
  node.addEventListener("click", onChoose);
  return node;
}

// A chooser waiting for its Realm's detail. While one waits no chooser opens, and the buttons that
// open one are drawn disabled: a second click must not open a second chooser later. The progress
// strip stays run's.
let chooserPending = false;

// A chooser opens only while none is waiting for its detail and no dialog is shown.
function chooserBlocked() {
  return chooserPending || dialogShown();
}

// The Realm's detail for a chooser: at once when loaded, else fetched. Null when it cannot be had
// (its error is then in the banner), and also when another dialog opened or the tab changed while
// it was fetched: the player has moved on, so the chooser opens nothing.
async function fetchChooserDetail(realm) {
  const dialogs = modal.serial;
  const tabs = sectionChanges;
  chooserPending = true;
  render();
  try {
    const detail = await realmDetailFor(realm.id);
    return modal.serial === dialogs && sectionChanges === tabs ? detail : null;
  } catch (err) {
    banner(errorText(err), "error");
    return null;
  } finally {
    chooserPending = false;
    render();
  }
}

function loadedDetail(id) {
  const entry = state.realmDetail.get(id);
  return entry && !entry.loading && !isDetailError(entry) ? entry : null;
}

async function chooseVaultWorld(realm, slotId) {
  if (chooserBlocked()) return;
  const worlds = (state.data?.vault ?? []).slice(0, CHOOSER_WORLDS);
  if (worlds.length === 0) {
    banner("Your vault has no worlds to send yet.", "");
    return;
  }
  const slot = slotId ?? realm.active_slot ?? null;
  const detail = loadedDetail(realm.id) ?? await fetchChooserDetail(realm);
  if (!detail) return;
  const list = el("div", "realm-choices scroll");
  for (const world of worlds) {
    list.append(choiceButton(`${world.name}  ·  ${humanSize(world.size_bytes)}`, "", () => {
      closeModal();
      run("realm_upload", { realmId: realm.id, slot, id: world.id });
    }));
  }
  showModal({
    title: slot === null ? `Put which world on ${realm.name}?` : `Put which world on slot ${slot}?`,
    body: slotWarning(targetSlot(detail, slot)),
    extra: list,
  });
}

async function chooseRealm(world) {
  if (chooserBlocked()) return;
  const realms = state.realmTargets ?? [];
  if (realms.length === 0) {
    banner("You have no Realm of your own running to send a world to.", "");
    return;
  }
  if (realms.length === 1) {
    await confirmSendToRealm(world, realms[0]);
    return;
  }
  const list = el("div", "realm-choices");
  for (const realm of realms) {
    list.append(choiceButton(realm.name, TOUCHES.realm, () => {
      closeModal();
      confirmSendToRealm(world, realm);
    }));
  }
  showModal({
    title: `Send "${world.name}" to which Realm?`,
    body: "Pick a Realm. Before anything is sent, you will see what becomes of the world already on it.",
    extra: list,
  });
}

async function confirmSendToRealm(world, realm) {
  if (chooserBlocked()) return;
  const detail = loadedDetail(realm.id) ?? await fetchChooserDetail(realm);
  if (!detail) return;
  const slot = realm.active_slot ?? null;
  confirmRun(
    `Put "${world.name}" on ${realm.name}?`,
    realmWarning(realm, targetSlot(detail, slot)),
    "Yes, send it", "realm_upload", { realmId: realm.id, slot, id: world.id });
}

// The Vault row's "Send to Realm" action; none while no Realm of the player's own runs.
function sendToRealmButton(world) {
  if (!state.realmTargets?.length) return null;
  return button("Send to Realm", {
    className: TOUCHES.realm,
    help: "Put this world onto one of your Realms, so everyone can play it.",
    disabled: () => chooserPending,
    onClick: () => chooseRealm(world),
  });
}

// ---------------------------------------------------------------------------------------------
// Start.

// Counts the tab changes, so a late answer can tell that the player went elsewhere.
let sectionChanges = 0;

function showSection(section) {
  if (section !== state.section) sectionChanges += 1;
  for (const tab of document.querySelectorAll(".tab")) {
    tab.classList.toggle("active", tab.dataset.section === section);
  }
  state.section = section;
  if (section === "realms" && !state.realms) loadRealms().then(render);
  if (section === "packs" && !state.packs) loadPacks();
  render();
}

function attachHandlers() {
  watchFeedback();
  for (const tab of document.querySelectorAll(".tab")) {
    tab.addEventListener("click", () => showSection(tab.dataset.section));
  }
  $("search").addEventListener("input", (event) => {
    state.search = event.target.value;
    render();
  });
  $("open-vault").addEventListener("click", () => run("open_folder", { which: "root" }));
  $("change-location").addEventListener("click", changeVaultLocation);
  $("refresh-action").addEventListener("click", refreshRealms);
  document.addEventListener("keydown", (event) => {
    if (modal.onKey) modal.onKey(event);
  });
  listen("progress", (event) => onProgress(event.payload)).catch((err) => {
    console.error("progress listener failed", err);
  });
  setInterval(watchGame, GAME_WATCH_MS);
  setInterval(followClock, CLOCK_MS);
  window.addEventListener("focus", watchGame);
  window.addEventListener("focus", followClock);
}

async function start() {
  attachHandlers();
  pickWallpaper();
  setUpZoom();
  try {
    await load();
  } catch (err) {
    banner(errorText(err), "error");
    return;
  }
  await loadProfile();
  await loadRealms();
  await loadPacks();
}

start();
