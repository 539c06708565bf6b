#include "recovery_steps.h"

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <system_error>

#include "content_inventory.h"
#include "game_step.h"
#include "leftover_places.h"
#include "link_step.h"
#include "mount_step.h"
#include "overview_step.h"
#include "testing/temp_dir.h"
#include "vault/backups.h"

namespace corvanel::sweep {

namespace fs = std::filesystem;

namespace {

using F = FixtureFacts;

bool is_regular(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() == fs::file_type::regular;
}

// The worlds a player could open and play on between a kill and its recovery: a world a put away
// set aside, wherever it lies, at the top of its run's folder or one level down; and a copy play
// staged, where the game lists it (at the top of a folder of its worlds folder). A copy staged out
// of the game's sight is the store's temporary, whose source stays in the library.
std::vector<fs::path> playable_leftovers(const PlayerFolders& folders) {
  std::vector<fs::path> out;
  const fs::path worlds = folders.game_worlds();
  for (const fs::path& place : {worlds, worlds.parent_path(), folders.vault(), folders.move_target()}) {
    for (const fs::path& run : folders_in(place)) {
      const std::string name = run.filename().string();
      const bool aside = name.starts_with(".corvanel-removing.");
      const bool staged = name.starts_with(".corvanel-play.") && place == worlds;
      if (!aside && !staged) continue;
      if (is_regular(run / "level.dat")) {
        out.push_back(run);
      } else if (aside) {
        for (const fs::path& world : folders_in(run)) {
          if (is_regular(world / "level.dat")) out.push_back(world);
        }
      }
    }
  }
  return out;
}

std::string relative(const fs::path& path, const PlayerFolders& folders) {
  return path.lexically_relative(folders.root).string();
}

fs::path config_vault(const PlayerFolders& folders) {
  std::error_code ec;
  if (!fs::exists(folders.config_json(), ec)) return {};
  const nlohmann::json config = nlohmann::json::parse(testing::read_file(folders.config_json()), nullptr, false);
  if (!config.is_object() || !config.contains("vault_root") || !config["vault_root"].is_string()) return {};
  return config["vault_root"].get<std::string>();
}

StepTaken play_leftovers(const PlayerFolders& folders) {
  StepTaken out;
  for (const fs::path& world : playable_leftovers(folders)) {
    testing::write_file(world / "db" / "000999.ldb", "two hours of play in " + world.filename().string());
    out.applies = true;
    out.did += (out.did.empty() ? "played " : ", ") + relative(world, folders);
    out.made[tree_key(world)] = "the played " + relative(world, folders);
  }
  return out;
}

StepTaken name_in_config(const PlayerFolders& folders, const fs::path& vault) {
  if (config_vault(folders) == vault) return {};
  testing::write_file(folders.config_json(), nlohmann::json({{"vault_root", vault.string()}}).dump(2));
  return {true, "config.json names " + relative(vault, folders), {}};
}

// A world of the game put away into `vault`, as a script or `--vault` does: afterwards that vault
// holds its only copy.
StepTaken put_away_into(const PlayerFolders& folders, const fs::path& vault, const testing::ToolLaunch& launch) {
  if (!is_regular(folders.game_worlds() / F::kNewGameFolder / "level.dat")) return {};
  const testing::ToolRun run =
      testing::run_tool({"--vault", vault.string(), "work", "put_away", F::kNewGameFolder}, launch);
  const std::string answer = run.status == 0 ? run.out : "failed (" + std::to_string(run.status) + "): " + run.err;
  return {true, "put Meadow away into " + relative(vault, folders) + ": " + answer.substr(0, answer.find('\n')), {}};
}

// The level.dat of the library's Canyon goes, as disk or sync damage takes one: its db/ holds its
// newest state. The vault config.json names is looked in first.
StepTaken drop_level_dat(const PlayerFolders& folders) {
  for (const fs::path& vault : {config_vault(folders), folders.vault(), folders.move_target()}) {
    if (vault.empty()) continue;
    const fs::path world = vault / "library" / F::kCanyonId / "world";
    if (!is_regular(world / "level.dat")) continue;
    fs::remove(world / "level.dat");
    return {true, "removed " + relative(world / "level.dat", folders),
            {{tree_key(world), "library world Canyon without its level.dat"}}};
  }
  return {};
}

// The player deletes by hand the backups of every library world, in either folder of a move:
// what they held no longer counts where it lies only in the killed run's own new copy, but the
// copy a replacement took the place of still does.
StepTaken delete_backups(const PlayerFolders& folders) {
  StepTaken out;
  for (const fs::path& vault : {folders.vault(), folders.move_target()}) {
    for (const fs::path& backups : folders_in(vault / "backups")) {
      std::error_code ec;
      if (!fs::is_directory(vault / "library" / backups.filename(), ec)) continue;
      std::vector<fs::path> archives;
      for (fs::directory_iterator it(backups, ec), end; !ec && it != end; it.increment(ec)) {
        if (is_regular(it->path()) && it->path().extension() == ".mcworld") archives.push_back(it->path());
      }
      if (archives.empty()) continue;
      for (const fs::path& archive : archives) {
        if (const std::string fingerprint = archive_fingerprint(archive); !fingerprint.empty()) {
          out.removed.insert(world_key(fingerprint));
        }
        fs::remove(archive);
      }
      out.applies = true;
      out.did +=
          (out.did.empty() ? "deleted " : ", ") + std::to_string(archives.size()) + " in " + relative(backups, folders);
    }
  }
  return out;
}

}  // namespace

const std::vector<PlayerStep>& player_steps() {
  static const std::vector<PlayerStep> all = {
      {StepId::None, "no step", "nothing between the kill and the recovery"},
      {StepId::PlayAside, "play the aside", "plays each world set aside, and each staged copy the game lists"},
      {StepId::LookAtOverview, "look at the overview",
       "where a play was stopped: the played world shows once, in the overview and in the one after the recovery",
       false, true},
      {StepId::DropLevelDat, "lose a level.dat", "the library's Canyon loses its level.dat"},
      {StepId::ConfigNamesOld, "config to old", "config.json names the old vault, where it does not", true},
      {StepId::ConfigNamesTarget, "config to target", "config.json names the move's target, where it does not", true},
      {StepId::PutIntoOld, "put into old", "Meadow put away into the old vault, where it is in the game", true},
      {StepId::PutIntoTarget, "put into target", "Meadow put away into the target, where it is in the game", true},
      {StepId::DeleteBackups, "delete the backups",
       "the backup archives of every library world deleted, where there are some", false, true},
      {StepId::BindMount, "bind-mount a folder",
       "a shared pack folder mounted inside a world set aside, staged or listed (the first there is)", false, true},
      {StepId::StartGame, "start the game",
       "the game plays a world it lists while the recovery runs; the next command follows once it has closed", false,
       true},
      {StepId::LinkRunFolder, "link a run folder",
       "what a run folder holds is replaced by a link to the player's home, where one holds anything", false, true},
  };
  return all;
}

const PlayerStep& player_step(StepId id) {
  for (const PlayerStep& step : player_steps()) {
    if (step.id == id) return step;
  }
  throw std::invalid_argument("no player's step has the id " + std::to_string(static_cast<int>(id)));
}

std::string why_not_here(const PlayerStep& step) {
  switch (step.id) {
    case StepId::BindMount: return why_no_mounts();
    case StepId::StartGame: return why_no_game();
    default: return "";
  }
}

StepTaken take_step(const PlayerStep& step, const PlayerFolders& folders, const testing::ToolLaunch& launch) {
  switch (step.id) {
    case StepId::None: return {true, "", {}};
    case StepId::PlayAside: return play_leftovers(folders);
    case StepId::LookAtOverview: return look_at_the_overview(folders, launch);
    case StepId::ConfigNamesOld: return name_in_config(folders, folders.vault());
    case StepId::ConfigNamesTarget: return name_in_config(folders, folders.move_target());
    case StepId::PutIntoOld: return put_away_into(folders, folders.vault(), launch);
    case StepId::PutIntoTarget: return put_away_into(folders, folders.move_target(), launch);
    case StepId::DropLevelDat: return drop_level_dat(folders);
    case StepId::DeleteBackups: return delete_backups(folders);
    case StepId::BindMount: return bind_mount_a_folder(folders);
    case StepId::StartGame: return start_the_game(folders);
    case StepId::LinkRunFolder: return link_a_run_folder(folders);
  }
  return {};
}

}  // namespace corvanel::sweep
