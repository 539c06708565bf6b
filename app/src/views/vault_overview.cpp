/*
 * Builds the vault page's data: the game's worlds, the vault's worlds, the backups and their
 * totals. overview_work first lists packs, vault and worlds folders into local tables; the
 * per-world functions then read these tables and build entries through the ParallelFor passed in.
 * The tables must be complete before such a loop starts and stay unchanged until it ends. Sums are
 * taken last, from the finished entries. A failed listing of worlds ends the call, while a game
 * world whose level can't be read is still shown, with its error.
 */
#include "views/vault_overview.h"

#include <array>
#include <cstdio>

#include "commands/parallel_loop.h"
#include "commands/vault_opener.h"
#include "game/running_game.h"
#include "platform/dir_listing.h"
#include "util/text.h"
#include "vault/backup_groups.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kKeptSuffix = "-deleted";
// The two escaped bytes are the middle dot in UTF-8; the space after them also ends the hex
// escape.
constexpr std::string_view kKeptLabel = " \xC2\xB7 kept when deleted";
constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The caller must make sure that at + count lies within text; stamp_label does so by its length
// check. A sign or a space gives no number, and the counts of at most 4 used here can't overflow
// an int.
std::optional<int> digits(std::string_view text, size_t at, size_t count) {
  int value = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must be 1 to 12, as it indexes the table. February has 29 days in 2024 and 2000, but
// 28 in 1900.
int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

// A stamp "YYYYMMDD-HHMMSS" of a real date and time written "DD Mon YYYY, HH:MM".
std::optional<std::string> stamp_label(std::string_view stamp) {
  // Eight date digits, a dash and six time digits make 15; the reads below rely on that length.
  if (stamp.size() != 15 || stamp[8] != '-') return std::nullopt;
  const auto year = digits(stamp, 0, 4), month = digits(stamp, 4, 2), day = digits(stamp, 6, 2);
  const auto hour = digits(stamp, 9, 2), minute = digits(stamp, 11, 2), second = digits(stamp, 13, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  // The month is tested before the day, so days_in_month and kMonths get a month in range.
  if (*month < 1 || *month > 12 || *day < 1 || *day > days_in_month(*year, *month)) return std::nullopt;
  // Second 60 is let in, as in a leap second. Seconds are checked but not printed, so two backups
  // from one minute get the same label.
  if (*hour > 23 || *minute > 59 || *second > 60) return std::nullopt;
  char out[32];
  std::snprintf(out, sizeof out, "%02d %s %04d, %02d:%02d", *day, kMonths[*month - 1], *year, *hour, *minute);
  return std::string(out);
}

std::string path_text(const fs::path& path) { return utf8_lossy(path.native()); }

// None both when the level can't be read and when it holds no time; saved_label_for treats the two
// alike.
std::optional<int64_t> summary_last_played(const GameWorld& world) {
  return world.summary.ok() ? world.summary->last_played : std::nullopt;
}

}  // namespace

std::string backup_label(std::string_view name) {
  std::string_view suffix;
  // The suffix comes off first, since stamp_label takes exactly 15 characters.
  // "20240305-140709-deleted" becomes "05 Mar 2024, 14:07" followed by the kept label; a name that
  // is no stamp stays as written.
  if (name.size() >= kKeptSuffix.size() && name.substr(name.size() - kKeptSuffix.size()) == kKeptSuffix) {
    name.remove_suffix(kKeptSuffix.size());
    suffix = kKeptLabel;
  }
  std::string label = stamp_label(name).value_or(std::string(name));
  label += suffix;
  return label;
}

std::string_view saved_label_for(const std::vector<LibraryWorld>& library, std::string_view folder,
                                 std::optional<int64_t> last_played) {
  for (const LibraryWorld& world : library) {
    // The first library world from this folder decides; later ones are not looked at.
    if (!world.origin_folder || *world.origin_folder != folder) continue;
    // Without a time for the game's world nothing shows later play, so it counts as saved. A time
    // missing on the vault's side alone counts as played since.
    if (!last_played) return kSavedLabel;
    if (!world.source_last_played) return kPlayedSinceLabel;
    // Equal times are saved: 100 against 100 is saved, 101 against 100 is played since.
    return *last_played <= *world.source_last_played ? kSavedLabel : kPlayedSinceLabel;
  }
  return kNotInVaultLabel;
}

LiveWorld live_world_entry(const GameWorld& world, const fs::path& worlds_dir,
                           const std::vector<LibraryWorld>& library, const InstalledPackNames& installed,
                           const SeedIndex& seeds, const TemplateIconMap& templates) {
  const fs::path folder = worlds_dir / world.folder;
  LiveWorld live;
  live.folder = world.folder;
  live.name = world_display_name(world);
  if (world.summary.ok()) {
    const LevelSummary& summary = *world.summary;
    live.mode = game_mode_text(summary.game_type);
    live.version = summary.last_opened_with_version.value_or("-");
    live.last_played = summary.last_played;
  } else {
    live.mode = "-";
    live.version = "-";
    live.error = world.summary.error().text();
  }
  live.saved_label = std::string(saved_label_for(library, world.folder, summary_last_played(world)));
  live.saved = live.saved_label == kSavedLabel;
  WorldPacks packs = world_packs(folder, installed);
  live.packs = std::move(packs.names);
  live.missing_packs = packs.missing;
  // The lookup gets the folders that share this world's seed, so the picture may come from another
  // copy of it.
  live.icon = world_icon_data_url(same_seed_folders(folder, seeds), templates);
  live.size_bytes = world.size_bytes;
  return live;
}

std::vector<VaultWorld> vault_world_entries(const std::vector<LibraryWorld>& library,
                                            const InstalledPackNames& installed,
                                            const std::vector<std::string>& game_folders,
                                            const BackupFolders& backups, const SeedIndex& seeds,
                                            const TemplateIconMap& templates, const ParallelFor& each) {
  // Sized up front, so each call fills its own element and none grows the vector. The order stays
  // that of library.
  std::vector<VaultWorld> entries(library.size());
  each(library.size(), [&](size_t i) {
    const LibraryWorld& world = library[i];
    VaultWorld& entry = entries[i];
    WorldPacks packs = world_packs(world.world, installed);
    entry.packs = std::move(packs.names);
    entry.missing_packs = packs.missing;
    entry.id = world.id;
    entry.name = world.name;
    entry.mode = world.mode;
    entry.version = world.version.value_or("-");
    entry.last_played = world.last_played;
    entry.size_bytes = world.size_bytes;
    if (world.origin_folder) {
      for (const std::string& folder : game_folders) {
        // game_folders mixes the folder names of all installations, so a match in any of them is
        // enough.
        if (folder == *world.origin_folder) {
          entry.in_game = true;
          break;
        }
      }
    }
    entry.backup_count = world_backups(backups, world).size();
    entry.icon = world_icon_data_url(same_seed_folders(world.world, seeds), templates);
    entry.source = world.source;
  });
  return entries;
}

std::vector<VaultWorld> vault_world_entries(const std::vector<LibraryWorld>& library,
                                            const InstalledPackNames& installed,
                                            const std::vector<std::string>& game_folders, const Vault& vault,
                                            const SeedIndex& seeds, const TemplateIconMap& templates) {
  return vault_world_entries(library, installed, game_folders, list_backup_folders(vault), seeds, templates,
                             thread_loop());
}

BackupEntry backup_entry(const BackupFile& file) {
  return BackupEntry{backup_label(file.name), file.size_bytes, path_text(file.path)};
}

BackupGroup backup_group_entry(const BackupSet& set) {
  BackupGroup group;
  group.name = set.name;
  for (const BackupFile& file : set.backups) {
    group.total_bytes += file.size_bytes;
    group.backups.push_back(backup_entry(file));
  }
  return group;
}

Result<VaultOverview> overview_work(const ParallelFor& each) {
  // The pack roots are listed once; the pack names and the template icons both come from it.
  const std::vector<InstalledPacks> packs = list_all_installed_packs();
  const InstalledPackNames installed = installed_pack_names(packs);
  const TemplateIconMap templates = world_templates(packs);

  CV_TRY_ASSIGN(Vault vault, open_vault());
  auto listed = list_library_worlds(vault, each);
  if (!listed.ok()) return rendered_error(listed.error());
  const std::vector<LibraryWorld> library = std::move(listed).value();

  auto roots = find_world_roots();
  if (!roots.ok()) return plain_error(roots.error());
  // Each worlds folder is listed (and measured) once: the seed index and the live list share it.
  std::vector<std::vector<GameWorld>> listings;
  std::vector<fs::path> dirs;
  for (const WorldRoot& root : *roots) {
    // An installation without a worlds folder is skipped, but a folder that can't be listed ends
    // the whole call.
    if (!path_is_folder(root.worlds_dir)) continue;
    auto worlds = list_game_worlds(root.worlds_dir, each);
    if (!worlds.ok()) return plain_error(worlds.error());
    // listings[i] and dirs[i] belong together, so both are pushed in the same pass.
    listings.push_back(std::move(worlds).value());
    dirs.push_back(root.worlds_dir);
  }
  std::vector<ListedGameWorlds> game;
  // Pointers into listings are taken after its last push_back, which could have moved the
  // elements. Neither listings nor dirs may grow from here on, as live_worlds points into both.
  for (size_t i = 0; i < listings.size(); ++i) game.push_back({dirs[i], &listings[i]});
  const SeedIndex seeds = worlds_by_seed(library, game);

  VaultOverview overview;
  std::vector<std::string> game_folders;
  std::vector<std::pair<const GameWorld*, const fs::path*>> live_worlds;
  for (size_t i = 0; i < listings.size(); ++i) {
    for (const GameWorld& world : listings[i]) {
      live_worlds.emplace_back(&world, &dirs[i]);
      game_folders.push_back(world.folder);
    }
  }
  overview.live.resize(live_worlds.size());
  each(live_worlds.size(), [&](size_t i) {
    overview.live[i] = live_world_entry(*live_worlds[i].first, *live_worlds[i].second, library, installed, seeds,
                                        templates);
  });
  // backups/ is listed once: the per-world counts and the grouped listing share it.
  BackupFolders backup_folders = list_backup_folders(vault);
  // Must come before list_vault, which is given backup_folders by move.
  overview.vault = vault_world_entries(library, installed, game_folders, backup_folders, seeds, templates, each);
  for (const BackupSet& set : list_vault(vault, library, std::move(backup_folders))) {
    overview.backups.push_back(backup_group_entry(set));
  }
  overview.vault_root = path_text(vault.root);
  overview.game_running = running_process_names();
  for (const LiveWorld& live : overview.live) {
    // Counts both worlds absent from the vault and worlds played since they were saved.
    if (!live.saved) ++overview.unsaved;
    overview.live_bytes += live.size_bytes;
  }
  for (const VaultWorld& world : overview.vault) overview.vault_bytes += world.size_bytes;
  for (const BackupGroup& group : overview.backups) overview.backup_bytes += group.total_bytes;
  return overview;
}

Result<VaultOverview> overview_work() { return overview_work(thread_loop()); }

}  // namespace corvanel
