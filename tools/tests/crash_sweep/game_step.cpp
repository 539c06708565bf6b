#include "game_step.h"

#include <fstream>
#include <stdexcept>
#include <system_error>

#include "folder_watch.h"
#include "game/staging_names.h"
#include "leftover_places.h"
#include "testing/fake_game.h"
#include "testing/temp_dir.h"

namespace corvanel::sweep {

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives no lines, which after_recovery takes as no failed writes.
std::vector<std::string> lines_of(const fs::path& file) {
  std::vector<std::string> out;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

class GameWatch : public StepWatch {
 public:
  // The report path is read from the member folders_, as the parameter has been moved from by
  // then. That needs folders_ declared before report_. The report lies beside the player's root,
  // outside the tree being judged.
  GameWatch(PlayerFolders folders, fs::path world)
      : folders_(std::move(folders)), world_(std::move(world)), report_(folders_.root.parent_path() / "game-report") {}

  std::vector<std::string> wrapper() const override { return testing::beside_running_game(world_, report_); }
  std::optional<fs::path> changing_world() const override { return world_; }

  // Both files go first, since lines left in an old report would count as failed writes of this
  // run.
  void before_recovery() override {
    std::error_code ec;
    fs::remove(report_, ec);
    fs::remove(report_.string() + ".ready", ec);
    before_ = stamp_folder(folders_.game_worlds());
  }

  std::vector<std::string> after_recovery(const testing::ToolRun& run) override {
    if (run.status == 125 && run.err.find("stand-in game") != std::string::npos) {
      throw std::runtime_error(run.err.substr(0, run.err.find('\n')));
    }
    std::vector<std::string> out;
    const std::vector<std::string> failed = lines_of(report_);
    if (!failed.empty()) {
      out.push_back("the game's writes failed while it played " + relative(world_) + ": " + failed.front() + " (" +
                    std::to_string(failed.size()) + " in all)");
    }
    for (const std::string& path : moved_or_removed(before_, stamp_folder(folders_.game_worlds()))) {
      out.push_back("while the game ran, the recovery renamed or removed " + relative(folders_.game_worlds() / path));
    }
    return out;
  }

  bool settled_after() const override { return true; }

  // The store's folders, in the game's worlds folder and beside it, that the next command left.
  std::vector<std::string> after_settling() const override {
    std::vector<std::string> out;
    // Store folders may lie in the worlds folder or next to it, so both are searched, each at its
    // top level.
    for (const fs::path& place : {folders_.game_worlds(), folders_.game_worlds().parent_path()}) {
      for (const fs::path& entry : testing::entries_of(place)) {
        if (is_store_folder_name(entry.filename().native())) {
          out.push_back("once the game had closed, the next command left " + relative(entry));
        }
      }
    }
    return out;
  }

 private:
  std::string relative(const fs::path& path) const { return path.lexically_relative(folders_.root).string(); }

  PlayerFolders folders_;
  fs::path world_;
  fs::path report_;
  FolderStamps before_;
};

}  // namespace

std::string why_no_game() {
  // The static keeps the first answer for the whole process, and its initialisation is safe when
  // several threads ask at once.
  static const std::string why = testing::running_game_unavailable();
  return why;
}

StepTaken start_the_game(const PlayerFolders& folders) {
  const std::vector<fs::path> listed = listed_worlds(folders);
  if (listed.empty() || !why_no_game().empty()) return {};
  StepTaken out;
  out.applies = true;
  out.did = "the game plays " + listed.front().lexically_relative(folders.root).string();
  out.watch = std::make_shared<GameWatch>(folders, listed.front());
  return out;
}

}  // namespace corvanel::sweep
