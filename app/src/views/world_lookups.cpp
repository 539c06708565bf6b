/*
 * Finds pack names, pictures and same-seed copies of worlds by filling maps from pack lists and
 * level.dat files and then looking references up in them. One pack listing can feed both the name
 * map and the template icon map, and one world listing feeds the seed index. The folders from
 * same_seed_folders are meant as the candidates of world_icon_data_url, which lets a world borrow
 * a copy's picture. Keys must be formed alike on filling and on lookup: dash-free and lower-cased
 * for icons, decimal text for seeds, while names keep their letter case.
 */
#include "views/world_lookups.h"

#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wctype.h>

#include <algorithm>

#include "commands/vault_opener.h"
#include "nbt/level_dat.h"
#include "platform/dir_listing.h"
#include "util/base64.h"
#include "util/file_io.h"
#include "util/text.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;

// None stands for three cases the caller cannot tell apart: the file could not be read within the
// limit, it did not parse, or it holds no seed.
std::optional<int64_t> read_seed(const fs::path& world_folder) {
  auto bytes = read_whole_file(world_folder / "level.dat", kMaxLevelDatBytes);
  if (!bytes.ok()) return std::nullopt;
  auto summary = read_level_summary(*bytes);
  if (!summary.ok()) return std::nullopt;
  return summary->random_seed;
}

// Whether `prefix` is a leading part of `path`, compared component by component.
bool is_path_prefix(const fs::path& prefix, const fs::path& path) {
  // Working by component keeps "/t/castle" from matching "/t/castle2/rp", which a plain text
  // comparison would accept. Equal paths match. A prefix ending in a separator has an empty last
  // component, so it does not match the folders below it.
  auto p = path.begin();
  for (auto q = prefix.begin(); q != prefix.end(); ++q, ++p) {
    // The end test must come first, since a prefix longer than the path would otherwise read past
    // its last component.
    if (p == path.end() || *p != *q) return false;
  }
  return true;
}

// std::unique drops only neighbouring duplicates, so the sort has to come first.
void sort_unique(std::vector<std::string>& names) {
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
}

// Decodes one code point of valid UTF-8 at `i`, advancing `i`.
char32_t next_code_point(std::string_view text, size_t& i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return text[i++];
  const int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
  // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for one, two or three further
  // bytes. For é, C3 A9, the lead gives 3 and the next byte 0x29, so the result is (3 << 6) | 0x29
  // = 0xE9.
  char32_t cp = lead & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) cp = (cp << 6) | (byte(i + k) & 0x3F);
  i += extra + 1;
  return cp;
}

locale_t utf8_ctype() {
  // Created on the first call and kept for the life of the process. It is null when the system has
  // no "C.UTF-8" locale, which the caller has to check.
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return locale;
}

}  // namespace

std::string lower_case_text(std::string_view text) {
  // next_code_point reads continuation bytes without checking them, so the input must be made
  // valid UTF-8 first.
  const std::string valid = utf8_lossy(text);
  std::string out;
  out.reserve(valid.size());
  const locale_t locale = utf8_ctype();
  for (size_t i = 0; i < valid.size();) {
    char32_t cp = next_code_point(valid, i);
    // ASCII letters are mapped without the locale, so hexadecimal identifiers still compare
    // correctly when it could not be created. Other characters then stay as they are.
    if (cp < 0x80) {
      if (cp >= 'A' && cp <= 'Z') cp += 'a' - 'A';
    } else if (locale != static_cast<locale_t>(nullptr)) {
      cp = static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), locale));
    }
    append_utf8(out, cp);
  }
  return out;
}

// Both the size limit and the regular-file rule rest on read_whole_file. An empty file gives an
// empty string, which is a value and not none.
std::optional<std::string> read_small_regular_file(const fs::path& path, uint64_t max_bytes) {
  auto bytes = read_whole_file(path, max_bytes);
  if (!bytes.ok()) return std::nullopt;
  return std::move(bytes).value();
}

std::vector<InstalledPacks> list_all_installed_packs() {
  std::vector<InstalledPacks> all;
  for (const PackRoot& root : pack_roots()) {
    auto listed = list_installed_packs(root.cache_dir);
    if (listed.ok()) all.push_back(std::move(listed).value());
  }
  return all;
}

InstalledPackNames installed_pack_names() { return installed_pack_names(list_all_installed_packs()); }

InstalledPackNames installed_pack_names(const std::vector<InstalledPacks>& roots) {
  InstalledPackNames names;
  for (const InstalledPacks& root : roots) {
    for (const InstalledPack& pack : root.packs) {
      // "0a1b-2c3d" is filed under "0a1b2c3d" and "0a1b-2c3d"; a uuid without dashes gives one
      // key. When packs share a key, the last one listed wins.
      names[strip_dashes(pack.uuid)] = pack.name;
      names[pack.uuid] = pack.name;
    }
  }
  return names;
}

HistoryNames history_name_map(const fs::path& world_folder) {
  HistoryNames names;
  for (PackHistoryEntry& entry : read_world_pack_history(world_folder)) {
    // A later entry with the same identifier replaces the earlier name.
    names[std::move(entry.id)] = std::move(entry.name);
  }
  return names;
}

WorldPacks world_packs(const fs::path& world_folder, const InstalledPackNames& installed) {
  const HistoryNames history = history_name_map(world_folder);
  const WorldPackRefs refs = read_world_pack_refs(world_folder);
  WorldPacks result;
  for (const auto* list : {&refs.resource, &refs.behavior}) {
    for (const WorldPackRef& ref : *list) {
      const std::string dash_free = strip_dashes(ref.pack_id);
      if (auto hit = history.find(dash_free); hit != history.end()) {
        result.names.push_back(hit->second);
      } else if (auto as_written = installed.find(ref.pack_id); as_written != installed.end()) {
        // Both lookups are needed: a world that writes "0a1b-2c3d" finds a manifest that says
        // "0a1b2c3d" only through the dash-free form below.
        result.names.push_back(as_written->second);
      } else if (auto bare = installed.find(dash_free); bare != installed.end()) {
        result.names.push_back(bare->second);
      } else {
        ++result.missing;
      }
    }
  }
  // Only names are reduced to one each. A pack unknown in both lists has already counted twice in
  // missing.
  sort_unique(result.names);
  return result;
}

void index_world_seed(SeedIndex& index, const fs::path& world_folder, std::optional<int64_t> seed) {
  // Stored even without a seed, so that "read, but has none" differs from "never indexed". The key
  // is the path's text, so "a/b" and "a//b" are separate keys here.
  index.seed_of[world_folder.native()] = seed;
  // Appends without looking for duplicates, so a folder should be indexed once.
  if (seed) index.folders[std::to_string(*seed)].push_back(world_folder);
}

void index_world_seed(SeedIndex& index, const fs::path& world_folder) {
  index_world_seed(index, world_folder, read_seed(world_folder));
}

SeedIndex worlds_by_seed(const std::vector<LibraryWorld>& library, const std::vector<ListedGameWorlds>& game) {
  SeedIndex index;
  // The listing has read every library copy's level.dat already.
  for (const LibraryWorld& world : library) index_world_seed(index, world.world, world.seed);
  for (const ListedGameWorlds& root : game) {
    for (const GameWorld& world : *root.worlds) {
      // A world whose summary failed is still indexed, with no seed, which spares
      // same_seed_folders another read of its level.dat.
      const std::optional<int64_t> seed = world.summary.ok() ? world.summary->random_seed : std::nullopt;
      index_world_seed(index, root.worlds_dir / world.folder, seed);
    }
  }
  return index;
}

std::vector<GameWorldListing> list_game_world_listings() {
  std::vector<GameWorldListing> listings;
  if (auto roots = find_world_roots(); roots.ok()) {
    for (const WorldRoot& root : *roots) {
      if (!path_is_folder(root.worlds_dir)) continue;
      auto worlds = list_game_worlds(root.worlds_dir);
      if (!worlds.ok()) continue;
      listings.push_back({root.worlds_dir, std::move(worlds).value()});
    }
  }
  return listings;
}

LocalWorlds list_local_worlds() {
  LocalWorlds local;
  if (auto vault = open_vault(); vault.ok()) {
    if (auto listed = list_library_worlds(*vault); listed.ok()) local.library = std::move(listed).value();
  }
  local.game = list_game_world_listings();
  return local;
}

SeedIndex worlds_by_seed(const LocalWorlds& local) {
  std::vector<ListedGameWorlds> game;
  // Holds pointers into `local`, which outlives the call below; the index copies the paths and
  // keeps no pointer.
  for (const GameWorldListing& listing : local.game) game.push_back({listing.worlds_dir, &listing.worlds});
  return worlds_by_seed(local.library, game);
}

SeedIndex worlds_by_seed() { return worlds_by_seed(list_local_worlds()); }

void append_other_folders(const std::vector<fs::path>& list, const fs::path& folder, std::vector<fs::path>& target) {
  for (const fs::path& other : list) {
    // Equality of paths is by their components, so "a/b" and "a//b" are the same folder.
    if (other != folder) target.push_back(other);
  }
}

std::vector<fs::path> same_seed_folders(const fs::path& world_folder, const SeedIndex& index) {
  std::vector<fs::path> result{world_folder};
  std::optional<int64_t> seed;
  // An indexed folder without a seed ends the search here without touching the disk; only an
  // unknown folder is read.
  if (auto known = index.seed_of.find(world_folder.native()); known != index.seed_of.end()) {
    seed = known->second;
  } else {
    seed = read_seed(world_folder);
  }
  if (!seed) return result;
  if (auto same = index.folders.find(std::to_string(*seed)); same != index.folders.end()) {
    // The world normally stands in its own seed's list too, so it is left out here to avoid naming
    // it twice.
    append_other_folders(same->second, world_folder, result);
  }
  return result;
}

// The pointers lead into `packs`, which must outlive the result and not be resized meanwhile.
std::vector<const InstalledPack*> template_packs(const std::vector<InstalledPack>& packs) {
  std::vector<const InstalledPack*> templates;
  for (const InstalledPack& pack : packs) {
    if (pack.kind == "world_templates" && pack.icon) templates.push_back(&pack);
  }
  return templates;
}

TemplateIconMap world_templates() { return world_templates(list_all_installed_packs()); }

TemplateIconMap world_templates(const std::vector<InstalledPacks>& roots) {
  TemplateIconMap icons;
  for (const InstalledPacks& root : roots) {
    const std::vector<const InstalledPack*> templates = template_packs(root.packs);
    for (const InstalledPack& pack : root.packs) {
      if (pack.kind != "template_embedded") continue;
      // Templates are sought within the same root only, and the first whose folder contains the
      // pack is taken. Its icon can be dereferenced below because template_packs keeps only packs
      // that have one.
      const auto owner = std::find_if(templates.begin(), templates.end(),
                                      [&](const InstalledPack* t) { return is_path_prefix(t->path, pack.path); });
      if (owner == templates.end()) continue;
      icons[lower_case_text(strip_dashes(pack.uuid))] = *(*owner)->icon;
    }
  }
  return icons;
}

std::optional<std::string> find_world_icon(const WorldPackRefs& refs, const TemplateIconMap& templates) {
  if (templates.empty()) return std::nullopt;
  for (const auto* list : {&refs.resource, &refs.behavior}) {
    for (const WorldPackRef& ref : *list) {
      if (auto hit = templates.find(lower_case_text(strip_dashes(ref.pack_id))); hit != templates.end()) {
        return hit->second;
      }
    }
  }
  return std::nullopt;
}

std::optional<std::string> world_icon_data_url(const std::vector<fs::path>& folders,
                                               const TemplateIconMap& templates) {
  // All folders are tried for a picture of their own before any template is considered, so a
  // copy's picture beats the template icon of the first folder's packs.
  for (const fs::path& folder : folders) {
    if (auto content = read_small_regular_file(folder / "world_icon.jpeg", kMaxWorldIconBytes)) {
      return data_url("image/jpeg", *content);
    }
  }
  if (templates.empty()) return std::nullopt;  // nothing a pack reference could find
  for (const fs::path& folder : folders) {
    if (auto icon = find_world_icon(read_world_pack_refs(folder), templates)) return icon;
  }
  return std::nullopt;
}

}  // namespace corvanel
