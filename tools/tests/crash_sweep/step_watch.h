// What a player's step goes on doing while the recovery runs (a folder stays mounted inside a
// world, the game plays one, a link points into the player's home), and what the recovery must
// then have left alone. A step that needs none of this has no watch.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "../tool_process.h"

namespace corvanel::sweep {

class StepWatch {
 public:
  virtual ~StepWatch() = default;

  // The program and arguments the recovery runs behind (ToolLaunch's wrapper); empty: none.
  virtual std::vector<std::string> wrapper() const { return {}; }
  // A world the step goes on changing while the recovery runs: what it held before is not kept
  // where it lay only there, and what it holds once the recovery is over is the player's.
  virtual std::optional<std::filesystem::path> changing_world() const { return std::nullopt; }

  // Just before each recovery, on the folders as the step left them.
  virtual void before_recovery() {}
  // What the recovery did wrong by what the step watches, each in a sentence; `run` is its run.
  // Throws when the run says nothing of the point (the mount or the game could not be made).
  virtual std::vector<std::string> after_recovery(const testing::ToolRun& run) = 0;

  // Whether, once the step is over, the next changing command must settle what the kill left; the
  // sweep runs it, checks that it keeps every content, then asks after_settling.
  virtual bool settled_after() const { return false; }
  virtual std::vector<std::string> after_settling() const { return {}; }
};

}  // namespace corvanel::sweep
