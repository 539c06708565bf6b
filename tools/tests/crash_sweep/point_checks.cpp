/*
 * Judges the player's folders after a point, partly by the PlayerView and partly by walking the
 * disk. check_worlds_kept goes from the contents that must survive to the places shown,
 * check_nothing_half goes the other way, from each world shown to the contents its place may hold,
 * and the other two checks look for things that should not lie there. All of them only append to
 * the fault list, so one list can gather the findings of several checks. An unreadable view is
 * reported by check_worlds_kept alone, so the other checks should not be run without it.
 */
#include "point_checks.h"

#include "game/staging_names.h"
#include "testing/tree_snapshot.h"
#include "vault/backups.h"
#include "vault/meta.h"

namespace corvanel::sweep {

namespace fs = std::filesystem;
using testing::entries_of;

namespace {

// A link is judged as itself, so a link to a folder is neither a folder nor a file here. A missing
// path gives not_found and does not throw.
fs::file_type type_of(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type();
}

bool is_folder(const fs::path& path) { return type_of(path) == fs::file_type::directory; }
bool is_file(const fs::path& path) { return type_of(path) == fs::file_type::regular; }
// A link whose target is gone still counts as there.
bool is_there(const fs::path& path) { return type_of(path) != fs::file_type::not_found; }

std::string name_of(const fs::path& path) { return path.filename().string(); }

bool ends_with(const fs::path& path, std::string_view suffix) { return name_of(path).ends_with(suffix); }

// A library folder is a world and its record, and nothing else.
void check_library_folder(const fs::path& folder, Faults& faults) {
  if (!is_folder(folder)) {
    faults.push_back("leftover " + folder.string() + " in the library");
    // Whatever is no folder gets this one fault, without further ones for the world and record it
    // cannot have.
    return;
  }
  for (const fs::path& entry : entries_of(folder)) {
    if (name_of(entry) != "world" && name_of(entry) != "meta.json") faults.push_back("leftover " + entry.string());
  }
  // Only the presence of level.dat is tested here; whether the content is whole is for
  // check_nothing_half.
  if (!is_file(folder / "world" / "level.dat")) faults.push_back("library folder " + folder.string() + " has no world");
  if (!is_file(folder / "meta.json")) faults.push_back("library folder " + folder.string() + " has no meta.json");
}

// A backups folder holds archives with their name and seed, and at least one archive.
void check_backups_folder(const fs::path& folder, Faults& faults) {
  if (!is_folder(folder)) {
    faults.push_back("leftover " + folder.string() + " in the backups");
    return;
  }
  bool has_archive = false;
  for (const fs::path& entry : entries_of(folder)) {
    // A folder named a.mcworld is no archive: it is reported as a leftover and does not count as
    // the backup the folder must hold.
    const bool archive = is_file(entry) && ends_with(entry, ".mcworld");
    has_archive = has_archive || archive;
    // name.txt and seed.txt may be there but are not required. A folder with only name.txt gets a
    // single fault, for having no backup.
    if (!archive && !(is_file(entry) && (name_of(entry) == "name.txt" || name_of(entry) == "seed.txt"))) {
      faults.push_back("leftover " + entry.string());
    }
  }
  if (!has_archive) faults.push_back("backups folder " + folder.string() + " holds no backup");
}

void check_vault(const fs::path& vault, const SweepTemplate& fixture, Faults& faults) {
  // The names that may lie in a vault. The lock is allowed but not demanded; the other four are
  // checked for below.
  static const std::set<std::string> kVaultEntries = {"library", "backups", "exports", "settings.json",
                                                      ".corvanel-lock"};
  for (const fs::path& entry : entries_of(vault)) {
    if (!kVaultEntries.contains(name_of(entry))) faults.push_back("leftover " + entry.string() + " in the vault");
  }
  for (const char* part : {"library", "backups", "exports"}) {
    if (!is_folder(vault / part)) faults.push_back("the vault " + vault.string() + " has no " + part);
  }
  if (!is_file(vault / "settings.json")) faults.push_back("the vault " + vault.string() + " lost its settings.json");
  for (const fs::path& folder : entries_of(vault / "library")) check_library_folder(folder, faults);
  for (const fs::path& folder : entries_of(vault / "backups")) check_backups_folder(folder, faults);
  for (const fs::path& entry : entries_of(vault / "exports")) {
    // The fixture knows its files by their path from the player's root, so an export is looked up
    // under vault/exports even when the vault now lies at the move's target.
    const bool fixture_file = fixture.fixture_has(fs::path("vault") / "exports" / entry.filename());
    if (!fixture_file && !(is_file(entry) && ends_with(entry, ".mcworld"))) {
      faults.push_back("leftover " + entry.string() + " in the exports");
    }
  }
}

}  // namespace

void check_worlds_kept(const PlayerView& view, const std::vector<FixtureWorld>& before,
                       const std::vector<OutsideSource>& sources, const std::string& moment, Faults& faults) {
  if (!view.error.empty()) {
    faults.push_back(moment + ": " + view.error);
    return;
  }
  // One place is enough: a world gone from the game is still kept when a backup holds the same
  // content.
  const auto seen = [&](const std::string& fingerprint) {
    return with_content(view.game, fingerprint) || with_content(view.library, fingerprint) ||
           with_content(view.backups, fingerprint);
  };
  for (const FixtureWorld& world : before) {
    if (!seen(world.fingerprint)) faults.push_back(moment + ": " + world.label + " is nowhere whole");
  }
  for (const OutsideSource& source : sources) {
    if (seen(source.world.fingerprint)) continue;
    // A source that was never taken in appears nowhere in the view, so its own archive is read
    // again. It counts as kept only while its content is still the one recorded before.
    if (!source.archive.empty() && archive_fingerprint(source.archive) == source.world.fingerprint) continue;
    faults.push_back(moment + ": " + source.world.label + " is nowhere whole");
  }
}

void check_nothing_half(const PlayerView& view, const AllowedContents& allowed, const std::string& moment,
                        Faults& faults) {
  if (!view.error.empty()) return;  // check_worlds_kept has said so
  // Each list goes with the rules for its own place, so that one loop serves all three.
  const std::pair<const std::vector<ShownWorld>*, const AllowedContents::ByKey*> places[] = {
      {&view.game, &allowed.game}, {&view.library, &allowed.library}, {&view.backups, &allowed.backups}};
  for (const auto& [shown, by_key] : places) {
    for (const ShownWorld& world : *shown) {
      // Two different faults: content the fixture does not know at all, and a known world in the
      // wrong place. If library id w1 held the whole world of w2, it would pass the first test and
      // fail the second.
      const auto known = allowed.known.find(world.fingerprint);
      if (known == allowed.known.end()) {
        faults.push_back(moment + ": the " + world.where + " is shown but holds no whole known world");
      } else if (!allowed.allows(*by_key, world.key, world.fingerprint)) {
        faults.push_back(moment + ": the " + world.where + " holds " + known->second + ", not its own world");
      }
    }
  }
  for (const ShownWorld& world : view.library) {
    // The record is read from the vault the overview named, so after a move it is looked for in
    // the new place. One that can be read but has an empty origin counts as missing too.
    auto record = read_meta_checked(view.vault_root, world.key);
    if (!record.ok() || record->origin.empty()) {
      faults.push_back(moment + ": the " + world.where + " is shown without its record");
    }
  }
}

void check_game_lists_none_of_the_stores(const PlayerFolders& folders, const std::string& moment, Faults& faults) {
  for (const fs::path& entry : entries_of(folders.game_worlds())) {
    // Both conditions are needed, as the game lists a folder by its level.dat. A store folder
    // without one is not reported here; check_no_leftovers deals with it.
    if (is_store_folder_name(name_of(entry)) && is_file(entry / "level.dat")) {
      faults.push_back(moment + ": the game lists " + entry.string() + ", which the store set aside or staged");
    }
  }
}

void check_no_leftovers(const PlayerFolders& folders, const PlayerView& view, const SweepTemplate& fixture,
                        Faults& faults) {
  // Without a readable view the place of the vault is unknown, and the original place is assumed.
  const fs::path vault = view.error.empty() ? view.vault_root : folders.vault();
  const bool moved = vault == folders.move_target();
  check_vault(vault, fixture, faults);
  // Only one of the two places may exist: after a move the old vault has to be gone, and otherwise
  // the target has to be absent, even as an empty folder.
  if (moved && is_there(folders.vault())) {
    faults.push_back("the old vault " + folders.vault().string() + " is still there");
  }
  if (!moved && is_there(folders.move_target())) {
    faults.push_back("the move's target " + folders.move_target().string() + " holds something");
  }

  // Everywhere else in the player's folders: the fixture's own files, and in the game's worlds
  // folder the worlds the game shows.
  const fs::path worlds = folders.game_worlds();
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folders.root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const fs::path path = it->path();
    // Both places have been dealt with above. Recursion has to be turned off before the continue,
    // because the loop's increment would otherwise step into the folder.
    if (path == folders.vault() || path == folders.move_target()) {
      it.disable_recursion_pending();
      continue;
    }
    const fs::path relative = path.lexically_relative(folders.root);
    // Entries of the worlds folder are judged whole, by name against the view, and never entered,
    // so the files inside a world are not compared with the fixture's.
    if (path.parent_path() == worlds) {
      it.disable_recursion_pending();
      // Every world the fixture put there is one the game shows, so anything it does not show
      // (a half world, a folder set aside) is left over.
      if (!view.game_world(name_of(path))) {
        faults.push_back("leftover " + path.string() + " in the game's worlds folder");
      }
      continue;
    }
    if (!fixture.fixture_has(relative)) {
      faults.push_back("leftover " + path.string());
      // A leftover folder is reported once and not again for everything inside it.
      it.disable_recursion_pending();
    }
  }
}

}  // namespace corvanel::sweep
