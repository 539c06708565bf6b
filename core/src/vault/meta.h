// The per-world record of the vault (`Meta`, stored as library/{id}/meta.json beside the world
// folder): its fields, its exact byte form, and the reading rule shared by the application's own
// JSON files. A missing or damaged meta.json is never an error: it reads as the empty `Meta`, and
// the next write replaces the file whole (through a temporary file and a rename, so a write that
// fails part-way leaves the old record in place).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"  // now_unix_seconds, used with synced_at
#include "util/error.h"

namespace corvanel {

// One vault world's record, in the order of its keys in meta.json.
struct Meta {
  // The game world folder this vault world belongs to (last saved from, or last copied into for
  // play); a game folder is matched to its vault world by this field, byte for byte.
  std::optional<std::string> origin_folder;
  // How the world first came into the vault: "local", "imported" or "restored" (empty when unknown).
  std::string origin;
  // Where the current content last came from: "minecraft", "file", "backup" or "realm".
  std::optional<std::string> source;
  // The world's last_played when the vault copy and the game copy were last made equal.
  std::optional<int64_t> source_last_played;
  // Unix seconds of the last save, import or restore into the vault.
  std::optional<int64_t> synced_at;
  // Bytes of the regular files of library/{id}/world at the last copy.
  std::optional<uint64_t> size_bytes;
  // Every game folder name the world was saved from or copied into, each once, first recorded first.
  std::vector<std::string> past_folders;
  // The world's fingerprint at its last backup.
  std::optional<std::string> snapshot_fingerprint;
  // The file name of the backup whose content `snapshot_fingerprint` describes; set with it.
  std::optional<std::string> snapshot_file;
  // The length in bytes of that backup file when it was written; a file of another length (cut
  // short, overwritten) no longer holds that content.
  std::optional<uint64_t> snapshot_size;
  // The Realm slot this world is bound to: "{realm id}/{slot}".
  std::optional<std::string> realm_slot;

  bool operator==(const Meta&) const = default;
};

// {root}/library/{id}/meta.json
std::filesystem::path meta_path(const std::filesystem::path& vault_root, std::string_view id);

// The exact text of meta.json for `meta`: two-space indent, keys in field order, no line break at
// the end; origin_folder, source_last_played, synced_at and size_bytes are written as null when
// absent, source, snapshot_fingerprint, snapshot_file and realm_slot are left out.
std::string meta_to_json(const Meta& meta);

// Reads meta.json text by the application's JSON record rule. Fails on anything that is not a
// readable Meta (for example "duplicate field `origin`").
Result<Meta> parse_meta(std::string_view text);

// The world's record, or the error that made it unusable (missing file, unreadable, invalid).
// For callers that must tell a valid record from the empty one before writing it back.
Result<Meta> read_meta_checked(const std::filesystem::path& vault_root, std::string_view id);

// The world's record; the empty Meta when meta.json is missing, unreadable or invalid.
Meta read_meta(const std::filesystem::path& vault_root, std::string_view id);

// Replaces meta.json whole, on disk when this returns. The folder library/{id} must exist. Fails
// with "writing {}" (the meta.json path) over the file system's error; on failure the old file is
// untouched.
Status write_meta(const std::filesystem::path& vault_root, std::string_view id, const Meta& meta);

// True when `past_folders` holds `folder` exactly (case-sensitive).
bool past_folders_contains(const Meta& meta, std::string_view folder);

// Appends `folder` to `past_folders` unless it is already there, keeping each name once in the
// order first recorded.
void add_past_folder(Meta& meta, std::string_view folder);

}  // namespace corvanel
