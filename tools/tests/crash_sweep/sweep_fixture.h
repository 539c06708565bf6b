// What every point of the crash sweep starts from: a player's folders (HOME and the XDG folders)
// holding a vault with library worlds, backups and an export, the Linux launcher's game worlds, an
// archive the player picked for import, and a Realm slot's saved world on the fake services. It is
// built once as a template and copied afresh for each point, so every point meets the same state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace corvanel::sweep {

// A player's folders under one root, laid out as core/testing's ScopedUserFolders lays them out,
// and the places of the fixture's things in them.
struct PlayerFolders {
  std::filesystem::path root;

  std::filesystem::path config_home() const { return root / "roaming"; }
  std::filesystem::path data_home() const { return root / "local"; }
  std::filesystem::path app_folder() const { return config_home() / "Corvanel"; }
  std::filesystem::path config_json() const { return app_folder() / "config.json"; }
  std::filesystem::path com_mojang() const { return data_home() / "mcpelauncher" / "games" / "com.mojang"; }
  std::filesystem::path game_worlds() const { return com_mojang() / "minecraftWorlds"; }
  std::filesystem::path vault() const { return root / "vault"; }
  // Where the vault move takes the vault: a folder that does not exist yet.
  std::filesystem::path move_target() const { return root / "moved"; }
  std::filesystem::path picked_archive() const { return root / "picked" / "Harbour.mcworld"; }

  // The changes to a child's environment that make the tool find these folders and no others.
  std::vector<std::string> env() const;
};

// One world of the fixture: its name in reports and the fingerprint of its content.
struct FixtureWorld {
  std::string label;
  std::string fingerprint;
};

// The contents a world the view shows may hold. A game folder, library id or id's backups that the
// fixture made may hold only their own world, as it was or as a command may have rewritten it; any
// other may hold any world the fixture has.
struct AllowedContents {
  using ByKey = std::map<std::string, std::set<std::string>>;  // fingerprints by folder or id
  std::map<std::string, std::string> known;  // every content the fixture has, with its world's label
  ByKey game;                                // by game folder
  ByKey library;                             // by library id
  ByKey backups;                             // by the id they are backups of

  // Whether a world shown at `key` of `place` (one of the three) may hold `fingerprint`.
  bool allows(const ByKey& place, const std::string& key, const std::string& fingerprint) const;
};

// The fixture's names, and the content of each of its worlds.
struct FixtureFacts {
  static constexpr const char* kNewGameFolder = "Meadow";      // in the game, not in the vault
  static constexpr const char* kChangedGameFolder = "Canyon";  // in both, played since its save
  static constexpr const char* kCanyonId = "w20240101-100000";
  static constexpr const char* kLibraryOnlyId = "w20240103-100000";  // in the vault only
  static constexpr const char* kDeletedId = "w20231201-100000";      // gone, but for its kept copy
  static constexpr const char* kDeletedBackup = "20231201-100000-deleted.mcworld";
  static constexpr int64_t kRealmId = 9;
  static constexpr int64_t kRealmSlot = 1;
  static constexpr int kRetention = 2;

  FixtureWorld meadow;         // game world Meadow
  FixtureWorld canyon_game;    // game world Canyon, as played since
  FixtureWorld canyon_vault;   // library world Canyon, as last saved
  FixtureWorld canyon_oldest;  // Canyon's older backup, which retention removes next
  FixtureWorld canyon_older;   // Canyon's newer backup
  FixtureWorld library_only;   // library world Library, with its one backup
  FixtureWorld deleted;        // the kept copy of a deleted world Ruins
  FixtureWorld harbour;        // the picked archive
  FixtureWorld realm;          // the Realm slot's saved world

  // The worlds a player has before any command: in the game and in the library.
  std::vector<FixtureWorld> game_and_library() const;
  // What each place may show, from every content the fixture holds anywhere (the backups and
  // the sources outside too).
  AllowedContents allowed_contents() const;
};

// The template and the fake services the Realm download reaches; both live as long as it does.
// Once built, it may be copied and asked from several threads at once.
class SweepTemplate {
 public:
  SweepTemplate();
  ~SweepTemplate();

  const FixtureFacts& facts() const { return facts_; }

  // Replaces whatever is under `point.root` by a fresh copy of the fixture, with config.json
  // naming the vault there.
  void copy_to(const PlayerFolders& point) const;

  // Whether the fixture put something at this path, given relative to a root ("vault/exports/x").
  bool fixture_has(const std::filesystem::path& relative) const;

  // The tool's options that send service requests to the fakes.
  std::vector<std::string> service_options() const;

 private:
  struct Services;
  testing::TempDir dir_;
  PlayerFolders folders_;
  FixtureFacts facts_;
  std::unique_ptr<Services> services_;
  std::set<std::string> paths_;  // every path of the template, relative to its root
};

}  // namespace corvanel::sweep
