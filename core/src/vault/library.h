// The read side of the vault: the worlds in the library with their records, the lookup of one
// world by its vault id, its removal, and a world folder's name. Everything is read from the disk
// on each call; nothing is cached.
#pragma once

#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/parallel_for.h"
#include "util/error.h"
#include "vault/vault.h"

namespace corvanel {

// One world of the library as listed.
struct LibraryWorld {
  std::string id;                // its folder's name under library/ (invalid bytes as U+FFFD)
  std::filesystem::path world;   // {root}/library/{id}/world
  std::string name;              // LevelName, else levelname.txt trimmed, else "<unnamed>"
  std::string mode;              // "Survival", "Creative", "Adventure", "?" or "-"
  std::optional<int64_t> last_played;
  std::optional<std::string> version;
  std::optional<int64_t> seed;   // RandomSeed, when level.dat gives one (read with the rest)
  uint64_t size_bytes = 0;
  // Copied from meta.json (the empty record when it cannot be used).
  std::string origin;
  std::optional<std::string> origin_folder;
  std::vector<std::string> past_folders;
  std::optional<std::string> source;
  std::optional<int64_t> source_last_played;
  std::optional<int64_t> synced_at;
  std::optional<std::string> realm_slot;
};

// The library's worlds, the most recently played first (never played last; ties keep the order
// of the folder names). A missing library/ gives the empty list; only a library/ that cannot be
// listed fails. Listing writes a missing `size_bytes` into a world's valid meta.json, and rolls
// back an interrupted replacement (a world folder without a complete `world` but with a complete
// `world.old`), but only when it can take the vault lock without waiting or its thread holds it;
// while another command holds it those write-backs are left to a later listing. Each world is
// read as one step of `each`, so a caller may read them side by side; the result is the same.
Result<std::vector<LibraryWorld>> list_library_worlds(const Vault& vault,
                                                      const ParallelFor& each = one_after_another);

// The world with exactly this id, as list_library_worlds would give it (with the same write-backs
// for that world), read from library/{id} alone. Fails with "'{}' is not a vault id" or "no
// library world with id '{}'".
Result<LibraryWorld> find_library_world(const Vault& vault, std::string_view id);

// The listing's order: the most recently played first, never played last, ties by the bytes of
// the folder names.
bool listed_before(const LibraryWorld& a, const LibraryWorld& b);

// Puts `world` into `library` (a listing in listed_before order) where a new listing would show
// it, in place of the entry for the same folder when there is one: keeps a caller's listing
// current after it changed one world.
void place_in_listing(std::vector<LibraryWorld>& library, LibraryWorld world);

// True when `id` is one normal path component: not empty, not "." or "..", no "/" or "\", no
// drive prefix, no NUL.
bool is_vault_id(std::string_view id);
// Fails with "'{}' is not a vault id" unless is_vault_id(id).
Status check_vault_id(std::string_view id);

// Removes {root}/library/{id} with everything in it; no backup is made. Fails with
// "'{}' is not a vault id", "no vault world '{}'" or "removing {}".
Status remove_vault_world(const Vault& vault, std::string_view id);

// The world's name: a non-empty LevelName of its level.dat; when level.dat cannot be read or has
// no LevelName, its levelname.txt trimmed when not empty; else none. Never fails.
std::optional<std::string> read_world_name(const std::filesystem::path& world);
// The same operation under the name the Realm upload uses.
inline std::optional<std::string> world_name_of(const std::filesystem::path& world) {
  return read_world_name(world);
}

// {root}/exports.
std::filesystem::path exports_dir(const Vault& vault);

// True when {folder}/library is a folder (links followed): an existing vault lives there.
bool has_library_dir(const std::filesystem::path& folder);

// The order of the game's user folders and of a pack kind's folders: ascending by the bytes of the
// file names, a name that begins another coming first.
bool by_file_name(const std::filesystem::path& a, const std::filesystem::path& b);
// Descending by bytes with absent values last; the order of backup sets by their newest backup.
bool by_optional_text_desc(const std::optional<std::string>& a, const std::optional<std::string>& b);

// The shown text of a GameType: "Survival", "Creative", "Adventure", "?" for another value, "-"
// when there is none.
std::string game_mode_text(std::optional<int64_t> game_type);

}  // namespace corvanel
