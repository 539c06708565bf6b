/*
 * Builds one player's folders with worlds of known content, then hands out copies of them. The
 * SweepTemplate constructor writes nine worlds, notes each fingerprint in facts_, and places them
 * as game folders, library worlds, backups or archives. The order matters: archives are made
 * before their source folders are removed, and paths_ is gathered once everything else is in
 * place. Any step that fails throws, so a half-built template is never used. After that the const
 * methods only read the members, and each copy gets a config.json of its own.
 */
#include "sweep_fixture.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <optional>
#include <stdexcept>

#include "mcworld/mcworld.h"
#include "platform/folder_tree.h"
#include "signin/auth_file.h"
#include "testing/fake_realms.h"
#include "testing/fake_service.h"
#include "testing/signed_in_realms.h"
#include "testing/vault_worlds.h"
#include "vault/backups.h"
#include "vault/fingerprint.h"
#include "vault/meta.h"

namespace corvanel::sweep {

namespace fs = std::filesystem;

namespace {

void require(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error("building the crash sweep's fixture: " + what);
}

// Bytes of a few dozen LevelDB-like files, from a fixed generator: different for each `variant`,
// and only half as random as noise, so archives of them deflate as real worlds do.
std::string db_file_bytes(uint64_t variant, int file, size_t size) {
  // The two multipliers keep variant and file from being interchangeable, and the 1 keeps the
  // state from being zero for variant 0, file 0. A zero state would stay zero through the shifts
  // below and fill the file with one letter.
  uint64_t state = variant * 0x9e3779b97f4a7c15ull + static_cast<uint64_t>(file) * 0xbf58476d1ce4e5b9ull + 1;
  std::string bytes(size, '\0');
  for (char& c : bytes) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    // The low four bits pick one of sixteen letters, 'a' to 'p' (3 gives 'd'), so each byte
    // carries four random bits out of eight.
    c = static_cast<char>('a' + (state & 15));
  }
  return bytes;
}

// A world as the game leaves one: level.dat, levelname.txt and a db/ folder of 28 files (about
// 0.9 MB). Returns its fingerprint.
std::string write_fixture_world(const fs::path& world, const std::string& name, int64_t seed,
                                int64_t last_played, uint64_t variant) {
  testing::write_file(world / "level.dat",
                      testing::level_dat_bytes(testing::LevelFields{.level_name = name,
                                                                    .random_seed = seed,
                                                                    .game_type = 0,
                                                                    .last_played = last_played,
                                                                    .version = {1, 21, 50, 1, 0}}));
  testing::write_file(world / "levelname.txt", name);
  testing::write_file(world / "db" / "CURRENT", "MANIFEST-000002\n");
  testing::write_file(world / "db" / "MANIFEST-000002", db_file_bytes(variant, 0, 600));
  testing::write_file(world / "db" / "LOG", "opened " + name + "\n");
  // File 1 becomes 000003.ldb with 25,000 bytes and file 25 becomes 000027.ldb with 49,000,
  // 925,000 bytes in all. Number 0 is taken by the manifest above, so each generated file has its
  // own byte stream.
  for (int file = 1; file <= 25; ++file) {
    char file_name[16];
    std::snprintf(file_name, sizeof file_name, "%06d.ldb", file + 2);
    testing::write_file(world / "db" / file_name, db_file_bytes(variant, file, 24'000 + 1'000 * file));
  }
  const std::string fingerprint = world_fingerprint(world);
  // Two worlds with empty fingerprints would compare as equal, and the sweep tells worlds apart by
  // nothing else.
  require(!fingerprint.empty(), "no fingerprint of " + world.string());
  return fingerprint;
}

// A backup archive of `world` in backups/{id} as the store writes one, with its name.txt and
// seed.txt; checks that the archive holds what the folder holds.
void write_backup(const fs::path& vault, const std::string& id, const fs::path& world, const std::string& name,
                  const std::string& fingerprint) {
  auto written = write_snapshot(vault, id, world, name);
  // The message argument is built even when the write succeeded, so error() may be asked for only
  // in the failed case.
  require(written.ok(), written.ok() ? "" : written.error().text());
  // The name has to come out exactly as asked: kDeletedBackup and the restore command's path spell
  // it out.
  require(written->filename() == name + ".mcworld", "backup " + name + " was written as " + written->string());
  // Folders and archives are later compared by fingerprint alone, so both ways of taking one must
  // agree here.
  require(archive_fingerprint(*written) == fingerprint, "backup " + name + " differs from its world");
}

// The record of a world saved from the game folder `folder` (none: not in the game now) when it
// was last played at `last_played`.
void write_record(const fs::path& vault, const std::string& id, const std::optional<std::string>& folder,
                  const std::string& past_folder, int64_t last_played) {
  Meta meta;
  meta.origin_folder = folder;
  meta.origin = "local";
  meta.source = "minecraft";
  meta.source_last_played = last_played;
  meta.synced_at = last_played;
  meta.past_folders = {past_folder};
  // Counted from disk, so the world folder must be written before its record.
  meta.size_bytes = count_files_and_bytes(vault / "library" / id / "world").bytes;
  require(write_meta(vault, id, meta).ok(), "meta.json of " + id);
}

// Every name below `root`, relative to it ("vault/exports/Library.mcworld").
std::set<std::string> every_path(const fs::path& root) {
  // Folders are listed as well as files, but not the root itself. The forward slashes of
  // generic_string match what fixture_has looks up.
  std::set<std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    out.insert(fs::relative(it->path(), root).generic_string());
  }
  return out;
}

}  // namespace

std::vector<std::string> PlayerFolders::env() const {
  return {"HOME=" + (root / "home").string(),
          "XDG_CONFIG_HOME=" + config_home().string(),
          "XDG_DATA_HOME=" + data_home().string(),
          "APPDATA",
          "LOCALAPPDATA",
          "USERPROFILE",
          "CORVANEL_CLIENT_VERSION=1.21.50"};
}

// Canyon appears twice because the game's and the library's contents differ, and a player has
// both.
std::vector<FixtureWorld> FixtureFacts::game_and_library() const {
  return {meadow, canyon_game, canyon_vault, library_only};
}

// A key with an entry of its own is held to that entry; any other key may hold any known content.
// So library id w20240101-100000 may show either the saved or the newly played Canyon but not
// Meadow, while an id a command has just made may show Meadow. `place` should be one of this
// object's own maps.
bool AllowedContents::allows(const ByKey& place, const std::string& key, const std::string& fingerprint) const {
  const auto own = place.find(key);
  return own == place.end() ? known.contains(fingerprint) : own->second.contains(fingerprint);
}

AllowedContents FixtureFacts::allowed_contents() const {
  AllowedContents out;
  // A world left out of this list would be refused under every new folder or id.
  for (const FixtureWorld* w : {&meadow, &canyon_game, &canyon_vault, &canyon_oldest, &canyon_older, &library_only,
                                &deleted, &harbour, &realm}) {
    out.known[w->fingerprint] = w->label;
  }
  // The game's Canyon may show only its newest content: the library's older Canyon turning up
  // there is not allowed.
  out.game = {{kNewGameFolder, {meadow.fingerprint}}, {kChangedGameFolder, {canyon_game.fingerprint}}};
  // A re-save puts the game's Canyon in the library and keeps the one it replaces as a backup.
  out.library = {{kCanyonId, {canyon_vault.fingerprint, canyon_game.fingerprint}},
                 {kLibraryOnlyId, {library_only.fingerprint}}};
  out.backups = {{kCanyonId,
                  {canyon_oldest.fingerprint, canyon_older.fingerprint, canyon_vault.fingerprint,
                   canyon_game.fingerprint}},
                 {kLibraryOnlyId, {library_only.fingerprint}},
                 {kDeletedId, {deleted.fingerprint}}};
  return out;
}

// `fake` must stay first: members are built in order of declaration, and `realms` is built from
// it.
struct SweepTemplate::Services {
  testing::FakeService fake;
  testing::FakeRealms realms{fake};
};

SweepTemplate::SweepTemplate() : folders_{dir_ / "template"}, services_(std::make_unique<Services>()) {
  // The session is sealed with a key in the player's data folder: both are made where the
  // template's environment says, and travel with every copy.
  testing::ScopedUserFolders user(folders_.root);
  const fs::path vault = folders_.vault();
  const fs::path worlds = folders_.game_worlds();
  // A staging place beside the template root, not inside it, so its worlds reach neither the
  // copies nor paths_.
  const fs::path outside = dir_ / "outside";
  FixtureFacts& f = facts_;
  using F = FixtureFacts;

  // Each world gets a variant of its own, 1 to 9. The Canyons share name and seed, so only the
  // last-played time and the variant set their contents apart.
  f.meadow = {"game world Meadow", write_fixture_world(worlds / F::kNewGameFolder, "Meadow", 11, 1'700'000'100, 1)};
  f.canyon_game = {"game world Canyon",
                   write_fixture_world(worlds / F::kChangedGameFolder, "Canyon", 22, 1'700'000'900, 2)};

  const fs::path canyon = vault / "library" / F::kCanyonId / "world";
  // These two backups fill kRetention exactly. One more, such as a re-save of Canyon makes, brings
  // the count to three and gives retention something to remove.
  f.canyon_oldest = {"Canyon's oldest backup", write_fixture_world(outside / "c0", "Canyon", 22, 1'700'000'200, 3)};
  write_backup(vault, F::kCanyonId, outside / "c0", "20231230-100000", f.canyon_oldest.fingerprint);
  f.canyon_older = {"Canyon's newer backup", write_fixture_world(outside / "c1", "Canyon", 22, 1'700'000'300, 4)};
  write_backup(vault, F::kCanyonId, outside / "c1", "20231231-100000", f.canyon_older.fingerprint);
  f.canyon_vault = {"library world Canyon", write_fixture_world(canyon, "Canyon", 22, 1'700'000'400, 5)};
  // Recorded as last played at 1'700'000'400, while the game's Canyon says 1'700'000'900: that gap
  // is what makes it a world played since its save.
  write_record(vault, F::kCanyonId, F::kChangedGameFolder, F::kChangedGameFolder, 1'700'000'400);

  const fs::path library = vault / "library" / F::kLibraryOnlyId / "world";
  f.library_only = {"library world Library", write_fixture_world(library, "Library", 33, 1'700'000'500, 6)};
  write_backup(vault, F::kLibraryOnlyId, library, "20240103-100000", f.library_only.fingerprint);
  write_record(vault, F::kLibraryOnlyId, std::nullopt, "Library", 1'700'000'500);
  fs::create_directories(vault / "exports");
  require(export_mcworld(library, vault / "exports" / "Library.mcworld").ok(), "the export");

  f.deleted = {"the kept copy of Ruins", write_fixture_world(outside / "ruins", "Ruins", 44, 1'700'000'600, 7)};
  // This id gets neither a library folder nor a record, so the archive is all that is left of
  // Ruins.
  write_backup(vault, F::kDeletedId, outside / "ruins", "20231201-100000-deleted", f.deleted.fingerprint);
  testing::write_file(vault / "settings.json", "{\"snapshot_retention\": " + std::to_string(F::kRetention) + "}");

  f.harbour = {"the picked archive Harbour", write_fixture_world(outside / "harbour", "Harbour", 55, 1'700'000'700, 8)};
  fs::create_directories(folders_.picked_archive().parent_path());
  require(export_mcworld(outside / "harbour", folders_.picked_archive()).ok(), "the picked archive");

  f.realm = {"the Realm's world Island", write_fixture_world(outside / "island", "Island", 66, 1'700'000'800, 9)};
  require(export_mcworld(outside / "island", outside / "island.mcworld").ok(), "the Realm's archive");
  testing::FakeRealm realm = testing::SignedInRealms::owned_realm(F::kRealmId, "Islands");
  // The slot takes the archive's bytes, not its path, so the file can go with the staging folder
  // below.
  realm.slots[0].saved_world = testing::read_file(outside / "island.mcworld");
  services_->realms.add(realm);
  // `user` is still in scope, so the session lands in the template's folders and not in those of
  // whoever runs the sweep.
  require(save_session(testing::fake_player_session()).ok(), "auth.json");
  testing::write_file(folders_.config_json(), nlohmann::json({{"vault_root", vault.string()}}).dump(2));
  fs::remove_all(outside);
  paths_ = every_path(folders_.root);
}

// Defined here because unique_ptr can delete Services only where the type is complete.
SweepTemplate::~SweepTemplate() = default;

// The old root goes first, so nothing left by an earlier point survives into the next. The parent
// folders are made because fs::copy creates only the last one.
void SweepTemplate::copy_to(const PlayerFolders& point) const {
  fs::remove_all(point.root);
  fs::create_directories(point.root.parent_path());
  fs::copy(folders_.root, point.root, fs::copy_options::recursive);
  // The copied config.json still names the template's vault. Left so, the tool would change the
  // shared template instead of this copy.
  testing::write_file(point.config_json(), nlohmann::json({{"vault_root", point.vault().string()}}).dump(2));
}

bool SweepTemplate::fixture_has(const fs::path& relative) const {
  // Compares names only and never touches the disk. "vault/./exports" is found as "vault/exports",
  // but a trailing slash survives normalising and would not match.
  return paths_.contains(relative.lexically_normal().generic_string());
}

std::vector<std::string> SweepTemplate::service_options() const {
  // The port belongs to the running fake, so these options are good only while the template lives.
  return {"--service-ca", services_->fake.ca_file().string(), "--service-at",
          "127.0.0.1:" + std::to_string(services_->fake.port())};
}

}  // namespace corvanel::sweep
