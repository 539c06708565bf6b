// The lookup tables that a view builds once per call to show each world's add-on packs by name
// and its picture: the installed pack names, a world's pack-history names, the template icon map
// and the seed index, and the operations that use them (`world_packs`, `world_icon_data_url`).
// Nothing here fails or writes (opening the vault and listing its library may, see open_vault and
// list_library_worlds): whatever cannot be listed, read or parsed counts as absent. No state is
// kept between calls; maps are looked up by exact text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "game/installations.h"
#include "packs/installed_packs.h"
#include "packs/world_packs.h"
#include "vault/library.h"

namespace corvanel {

// uuid as written and its dash-free form -> the pack's shown name.
using InstalledPackNames = std::unordered_map<std::string, std::string>;
// dash-free identifier -> the name one world's pack history gives it.
using HistoryNames = std::unordered_map<std::string, std::string>;
// lower-cased dash-free uuid of a pack inside an installed world template -> the template's icon.
using TemplateIconMap = std::unordered_map<std::string, std::string>;

// A world's seed in decimal -> the world folders with that seed, in the order added.
struct SeedIndex {
  std::unordered_map<std::string, std::vector<std::filesystem::path>> folders;
  // The seed of every folder indexed (none when its level.dat gave none), so a view that asks for
  // the same folder's copies again does not read its level.dat a second time.
  std::unordered_map<std::string, std::optional<int64_t>> seed_of;
};

struct WorldPacks {
  std::vector<std::string> names;  // sorted by bytes, each once
  uint64_t missing = 0;            // references that no table names, one per occurrence
};

// A world picture is read only when it is a regular file of at most this size.
inline constexpr uint64_t kMaxWorldIconBytes = 512 * 1024;

// Every root's pack list, in pack_roots order; a root that cannot be listed is left out. The
// views list the roots once and build both the names and the template icons from this.
std::vector<InstalledPacks> list_all_installed_packs();

InstalledPackNames installed_pack_names();
InstalledPackNames installed_pack_names(const std::vector<InstalledPacks>& roots);

HistoryNames history_name_map(const std::filesystem::path& world_folder);

// The names of the packs the world references (its own history first, then the installed
// manifests as written, then dash-free) and the count of references no table names.
WorldPacks world_packs(const std::filesystem::path& world_folder, const InstalledPackNames& installed);

// The local worlds a view looks through, listed once per call: the vault's library (empty when the
// vault does not open or list) and, for each installation whose worlds folder is a folder and
// lists, its worlds (installations that fail are left out).
struct GameWorldListing {
  std::filesystem::path worlds_dir;
  std::vector<GameWorld> worlds;
};
struct LocalWorlds {
  std::vector<LibraryWorld> library;
  std::vector<GameWorldListing> game;
};
LocalWorlds list_local_worlds();
std::vector<GameWorldListing> list_game_world_listings();

// The vault's worlds (when the vault opens and lists), then each installation's worlds.
SeedIndex worlds_by_seed();
SeedIndex worlds_by_seed(const LocalWorlds& local);
// The same index from worlds already listed, reading nothing: library worlds first (with the seeds
// their listing read), then the game's worlds of each root whose listing is given.
struct ListedGameWorlds {
  std::filesystem::path worlds_dir;
  const std::vector<GameWorld>* worlds = nullptr;
};
SeedIndex worlds_by_seed(const std::vector<LibraryWorld>& library, const std::vector<ListedGameWorlds>& game);

// Reads the folder's level.dat and files it under its seed; a folder without one is not filed.
void index_world_seed(SeedIndex& index, const std::filesystem::path& world_folder);
// Files a folder whose seed is already known.
void index_world_seed(SeedIndex& index, const std::filesystem::path& world_folder, std::optional<int64_t> seed);

// The folder itself, then every other indexed folder with the same seed (vault copies first).
std::vector<std::filesystem::path> same_seed_folders(const std::filesystem::path& world_folder,
                                                     const SeedIndex& index);
// Appends the folders of `list` that are not `folder` (compared component by component).
void append_other_folders(const std::vector<std::filesystem::path>& list, const std::filesystem::path& folder,
                          std::vector<std::filesystem::path>& target);

TemplateIconMap world_templates();
TemplateIconMap world_templates(const std::vector<InstalledPacks>& roots);
// The world templates of the list that have an icon, in list order.
std::vector<const InstalledPack*> template_packs(const std::vector<InstalledPack>& packs);

// The first candidate's world_icon.jpeg (a regular file of at most kMaxWorldIconBytes) as
// "data:image/jpeg;base64,...", else the icon of the template one of their packs lies in.
std::optional<std::string> world_icon_data_url(const std::vector<std::filesystem::path>& folders,
                                               const TemplateIconMap& templates);
std::optional<std::string> find_world_icon(const WorldPackRefs& refs, const TemplateIconMap& templates);

// Reads `path` when it is a regular file (links followed) of at most `max_bytes`, without waiting
// on a FIFO or a device; none otherwise.
std::optional<std::string> read_small_regular_file(const std::filesystem::path& path, uint64_t max_bytes);

// `text` lower-cased character by character (Unicode case mapping, independent of the locale).
std::string lower_case_text(std::string_view text);

}  // namespace corvanel
