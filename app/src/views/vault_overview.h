// The `overview` command: everything the page's world tabs, counters, footer and warnings show,
// read afresh from the game's folders and the vault on every call. It writes nothing itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/installations.h"
#include "util/error.h"
#include "vault/backup_groups.h"
#include "vault/backups.h"
#include "vault/library.h"
#include "views/world_lookups.h"

namespace corvanel {

// One world folder of a game installation.
struct LiveWorld {
  std::string folder;
  std::string name;
  std::string mode;     // "Survival", "Creative", "Adventure", "?" or "-"
  std::string version;  // "-" when unknown
  std::optional<int64_t> last_played;
  uint64_t size_bytes = 0;
  bool saved = false;
  std::string saved_label;
  std::vector<std::string> packs;
  uint64_t missing_packs = 0;
  std::optional<std::string> icon;
  std::optional<std::string> error;  // why level.dat could not be read, with its causes
};

// One world of the vault's library.
struct VaultWorld {
  std::string id;
  std::string name;
  std::string mode;
  std::string version;
  std::optional<int64_t> last_played;
  uint64_t size_bytes = 0;
  bool in_game = false;
  std::vector<std::string> packs;
  uint64_t missing_packs = 0;
  uint64_t backup_count = 0;
  std::optional<std::string> icon;
  std::optional<std::string> source;
};

struct BackupEntry {
  std::string label;
  uint64_t size_bytes = 0;
  std::string path;
};

struct BackupGroup {
  std::string name;
  uint64_t total_bytes = 0;
  std::vector<BackupEntry> backups;  // newest first
};

struct VaultOverview {
  std::string vault_root;
  std::vector<std::string> game_running;
  std::vector<LiveWorld> live;
  std::vector<VaultWorld> vault;
  std::vector<BackupGroup> backups;
  uint64_t unsaved = 0;
  uint64_t live_bytes = 0;
  uint64_t vault_bytes = 0;
  uint64_t backup_bytes = 0;
};

inline constexpr std::string_view kSavedLabel = "Saved in the vault";
inline constexpr std::string_view kPlayedSinceLabel = "Played since it was last saved";
inline constexpr std::string_view kNotInVaultLabel = "Not in the vault yet";

// The saved rule: the first library world (in library order) whose origin_folder is `folder` byte
// for byte decides; a known last play after its recorded source_last_played (or with none
// recorded) means played since. Gives one of the three labels above.
std::string_view saved_label_for(const std::vector<LibraryWorld>& library, std::string_view folder,
                                 std::optional<int64_t> last_played);

// The overview's entry for one game world in `worlds_dir`.
LiveWorld live_world_entry(const GameWorld& world, const std::filesystem::path& worlds_dir,
                           const std::vector<LibraryWorld>& library, const InstalledPackNames& installed,
                           const SeedIndex& seeds, const TemplateIconMap& templates);

// The overview's entries for the library worlds, in the same order; `game_folders` are the folder
// names of the game worlds listed. The second form takes backups/ already listed, and builds each
// entry as one step of `each`.
std::vector<VaultWorld> vault_world_entries(const std::vector<LibraryWorld>& library,
                                            const InstalledPackNames& installed,
                                            const std::vector<std::string>& game_folders, const Vault& vault,
                                            const SeedIndex& seeds, const TemplateIconMap& templates);
std::vector<VaultWorld> vault_world_entries(const std::vector<LibraryWorld>& library,
                                            const InstalledPackNames& installed,
                                            const std::vector<std::string>& game_folders,
                                            const BackupFolders& backups, const SeedIndex& seeds,
                                            const TemplateIconMap& templates,
                                            const ParallelFor& each = one_after_another);

BackupGroup backup_group_entry(const BackupSet& set);
BackupEntry backup_entry(const BackupFile& file);

// "20241214-021500" -> "14 Dec 2024, 02:15"; a trailing "-deleted" adds " · kept when deleted";
// any other name is shown as it is. The same on every locale.
std::string backup_label(std::string_view name);

// The whole overview, or the failure text of opening the vault, listing the library, finding the
// game's installations or listing one of their worlds folders. Each world is read, and its entry
// built, as one step of `each` (the bridge runs them on its blocking pool); the worlds keep the
// order they are listed in, so the result does not depend on how the steps ran.
Result<VaultOverview> overview_work(const ParallelFor& each);
Result<VaultOverview> overview_work();

}  // namespace corvanel
