#include "recovery_steps.h"

#include <nlohmann/json.hpp>

#include <system_error>

#include "content_inventory.h"
#include "testing/temp_dir.h"

namespace corvanel::sweep {

namespace fs = std::filesystem;

namespace {

using F = FixtureFacts;

bool is_regular(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() == fs::file_type::regular;
}

std::vector<fs::path> folders_in(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) out.push_back(it->path());
  }
  return out;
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

}  // namespace

const std::vector<PlayerStep>& player_steps() {
  static const std::vector<PlayerStep> all = {
      {StepId::None, "no step"},
      {StepId::PlayAside, "play the aside"},
      {StepId::DropLevelDat, "lose a level.dat"},
      {StepId::ConfigNamesOld, "config to old", true},
      {StepId::ConfigNamesTarget, "config to target", true},
      {StepId::PutIntoOld, "put into old", true},
      {StepId::PutIntoTarget, "put into target", true},
  };
  return all;
}

StepTaken take_step(const PlayerStep& step, const PlayerFolders& folders, const testing::ToolLaunch& launch) {
  switch (step.id) {
    case StepId::None: return {true, "", {}};
    case StepId::PlayAside: return play_leftovers(folders);
    case StepId::ConfigNamesOld: return name_in_config(folders, folders.vault());
    case StepId::ConfigNamesTarget: return name_in_config(folders, folders.move_target());
    case StepId::PutIntoOld: return put_away_into(folders, folders.vault(), launch);
    case StepId::PutIntoTarget: return put_away_into(folders, folders.move_target(), launch);
    case StepId::DropLevelDat: return drop_level_dat(folders);
  }
  return {};
}

}  // namespace corvanel::sweep
