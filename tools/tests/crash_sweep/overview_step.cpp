/*
 * Reads the overview twice, before and after the recovery, and reports each game world that reads
 * as unsaved although the library holds the same content. look_at_the_overview does the first
 * reading itself and hands its findings to an OverviewWatch. The watch does the second reading in
 * after_recovery and returns both sets of findings together, each marked with its moment.
 */
#include "overview_step.h"

#include "leftover_places.h"
#include "platform/run_folder.h"
#include "player_view.h"

namespace corvanel::sweep {

namespace fs = std::filesystem;

namespace {

// Each world the game lists that holds a library world's content and is not that world's copy in
// the game, by the overview `view`.
std::vector<std::string> shown_twice(const PlayerView& view, const std::string& moment) {
  // An overview that cannot be read is a fault in itself, and there are no worlds to compare then.
  if (!view.error.empty()) return {moment + ": " + view.error};
  std::vector<std::string> out;
  for (const ShownWorld& game : view.game) {
    // An empty fingerprint means no whole world. Without this test a half world in the game would
    // match a half world in the library, both being "".
    const ShownWorld* library = game.fingerprint.empty() ? nullptr : with_content(view.library, game.fingerprint);
    const nlohmann::json* live = view.live_entry(game.key);
    if (!library || !live || live->value("saved_label", "") != "Not in the vault yet") continue;
    out.push_back(moment + ": the game's " + game.key + " holds the " + library->where +
                  " and reads \"Not in the vault yet\", so the world shows twice");
  }
  return out;
}

class OverviewWatch : public StepWatch {
 public:
  OverviewWatch(PlayerFolders folders, testing::ToolLaunch launch, std::vector<std::string> at_step)
      : folders_(std::move(folders)), launch_(std::move(launch)), at_step_(std::move(at_step)) {}

  std::vector<std::string> after_recovery(const testing::ToolRun&) override {
    std::vector<std::string> out = at_step_;
    for (std::string& fault : shown_twice(look_as_player(folders_, launch_), "in the overview after the recovery")) {
      out.push_back(std::move(fault));
    }
    return out;
  }

 private:
  // Copies, because the watch is used after the step has returned.
  PlayerFolders folders_;
  testing::ToolLaunch launch_;
  std::vector<std::string> at_step_;  // what the overview the step looked at showed wrong
};

// Either sign is enough: a run folder of play's, or a listed world beyond the fixture's two. A
// stop that left no run folder thus still counts when a world was added to the game.
bool a_play_was_stopped(const PlayerFolders& folders) {
  for (const fs::path& run : run_folders(folders)) {
    if (run_folder_kind(run.filename().native()) == RunFolderKind::Play) return true;
  }
  for (const fs::path& world : listed_worlds(folders)) {
    const std::string name = world.filename().string();
    if (name != FixtureFacts::kNewGameFolder && name != FixtureFacts::kChangedGameFolder) return true;
  }
  return false;
}

}  // namespace

StepTaken look_at_the_overview(const PlayerFolders& folders, const testing::ToolLaunch& launch) {
  if (!a_play_was_stopped(folders)) return {};
  StepTaken out;
  out.applies = true;
  out.did = "looked at the overview";
  // The first look runs here, while the watch is being built, so it sees the disk as the kill left
  // it.
  out.watch = std::make_shared<OverviewWatch>(folders, launch,
                                              shown_twice(look_as_player(folders, launch), "in the overview the player saw"));
  return out;
}

}  // namespace corvanel::sweep
