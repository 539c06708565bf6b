// Small records in the form the native side answers (one member per field, null for absent
// values), with overrides for the case at hand. The overview's totals are summed from its lists.

export function liveWorld(over = {}) {
  return {
    folder: "Abc123=",
    name: "Snowy Peaks",
    mode: "Survival",
    version: "1.21.50",
    last_played: null,
    size_bytes: 5 * 1024 * 1024,
    saved: false,
    saved_label: "Not in the vault yet",
    packs: [],
    missing_packs: 0,
    icon: null,
    error: null,
    ...over,
  };
}

export function vaultWorld(over = {}) {
  return {
    id: "snowy-peaks",
    name: "Snowy Peaks",
    mode: "Survival",
    version: "1.21.50",
    last_played: null,
    size_bytes: 5 * 1024 * 1024,
    in_game: false,
    packs: [],
    missing_packs: 0,
    backup_count: 0,
    icon: null,
    source: "minecraft",
    ...over,
  };
}

export function backupEntry(over = {}) {
  return {
    label: "2025-06-14 18:30",
    size_bytes: 3 * 1024 * 1024,
    path: "/vault/backups/snowy-peaks/20250614-183000.mcworld",
    ...over,
  };
}

export function backupGroup(name, backups) {
  return { name, total_bytes: backups.reduce((sum, b) => sum + b.size_bytes, 0), backups };
}

export function overview(over = {}) {
  const live = over.live ?? [liveWorld()];
  const vault = over.vault ?? [vaultWorld({ in_game: true })];
  const backups = over.backups ?? [backupGroup("Snowy Peaks", [backupEntry()])];
  return {
    vault_root: "/home/player/Corvanel",
    game_running: [],
    live,
    vault,
    backups,
    unsaved: live.filter((w) => !w.saved).length,
    live_bytes: live.reduce((sum, w) => sum + w.size_bytes, 0),
    vault_bytes: vault.reduce((sum, w) => sum + w.size_bytes, 0),
    backup_bytes: backups.reduce((sum, g) => sum + g.total_bytes, 0),
    ...over,
  };
}

export function pack(over = {}) {
  return {
    uuid: "0f1e2d3c-0000-4000-8000-000000000001",
    name: "Faithful Blocks",
    description: "Sharper textures for every block",
    version: "1.2.0",
    category: "Resource packs",
    icon: null,
    size_bytes: 12 * 1024 * 1024,
    used_by: [],
    ...over,
  };
}

export function packsOverview(over = {}) {
  const packs = over.packs ?? [];
  return {
    packs,
    persona_count: 0,
    total_bytes: packs.reduce((sum, p) => sum + p.size_bytes, 0),
    missing: [],
    ...over,
  };
}

export function profile(over = {}) {
  return { gamertag: "BlockBuilder", picture: null, gamerscore: "12345", ...over };
}

export function realmsSignedOut() {
  return { signed_in: false, profile: null, mine: [], expired: [], joined: [], error: null };
}

export function realmSummary(over = {}) {
  return {
    id: 101,
    name: "Family Realm",
    state: "OPEN",
    subscription: "12 days left",
    expired: false,
    active_slot: 1,
    max_players: 10,
    role: "yours",
    can_download: true,
    ...over,
  };
}

export function realmsSignedIn(over = {}) {
  return { signed_in: true, profile: profile(), mine: [], expired: [], joined: [], error: null, ...over };
}

// A 1 × 1 PNG, as the pictures of worlds and packs travel.
export const PIXEL = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";

export function slotPack(over = {}) {
  return { icon: null, installed: true, name: "Castle Kit", ...over };
}

export function realmSlot(over = {}) {
  return {
    active: false,
    can_backup: true,
    difficulty: "Normal",
    empty: false,
    game_mode: "Survival",
    hardcore: false,
    icon: null,
    name: "Island Base",
    packs: [],
    rules: [],
    seed: null,
    slot_id: 1,
    stored_is_older_world: false,
    ...over,
  };
}

export function realmPlayer(over = {}) {
  return { last_login: null, name: "Steve", online: false, role: null, ...over };
}

export function realmDetail(over = {}) {
  return {
    expired: false,
    id: 101,
    max_players: 10,
    name: "Family Realm",
    players: [],
    product: null,
    slots: [realmSlot({ active: true })],
    state: "OPEN",
    subscription: "12 days left",
    ...over,
  };
}

export function deviceCode(over = {}) {
  return { user_code: "ABCD-1234", verification_uri: "https://microsoft.com/link", interval_secs: 5, ...over };
}
