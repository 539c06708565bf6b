// One point of the sweep: a fresh copy of the fixture, the command stopped at one call by one
// fault, then looked at, run again and looked at once more, as a player would after a crash or a
// failed command.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "point_checks.h"
#include "strace_runner.h"
#include "sweep_commands.h"
#include "sweep_fixture.h"

namespace corvanel::sweep {

// A worker's own folders and strace log; points run side by side each get one.
struct PointPlace {
  PlayerFolders folders;
  std::filesystem::path log;
  std::string tool;  // the corvanel-tool to judge; empty: this build's
};

// A run of the tool that takes longer is a hang: it is killed and the point is faulty.
inline constexpr std::chrono::seconds kRunTimeLimit{120};

enum class Verdict { NotReached, Held, OutputOnly, Faulty };

struct PointResult {
  const SweepCommand* command = nullptr;
  std::optional<Injection> injection;  // none for the run without a fault
  std::vector<LoggedCall> hit;          // the calls the fault hit
  bool output_only = false;             // they were all the tool's writes of its own output
  int status = 0;                       // the stopped run's exit status
  Faults faults;

  Verdict verdict() const;
};

// Runs the point; without an injection, the command runs untraced and must do its work.
PointResult run_point(const SweepTemplate& fixture, const SweepCommand& command,
                      const std::optional<Injection>& injection, const PointPlace& place);

// The launch of the place's tool in its folders.
testing::ToolLaunch launch_in(const PointPlace& place);

}  // namespace corvanel::sweep
