// Starting the desktop's opener (xdg-open) on a folder or a web address. The program is started
// from an argument vector, never through a shell, so an argument reaches it as one word whatever
// it holds. It is watched for a short wait only: an opener that fails at once (no file manager, a
// missing folder) is a failure to open, one still running then is left to run and reaped later.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "util/error.h"

namespace corvanel::bridge {

class Launcher {
 public:
  virtual ~Launcher() = default;
  // Starts argv[0] (looked up on PATH) with the rest as its arguments. Fails with the system's
  // description when it cannot be started, and with the program's own message (the last line it
  // wrote on its error stream), else "{argv[0]} exited with status {n}", when it ends in failure
  // within the short wait. Succeeds when it ended with status 0 or is still running then. May
  // block for the short wait, never longer.
  virtual Status start(const std::vector<std::string>& argv) = 0;
};

// The opener every command uses.
inline constexpr const char* kOpenerProgram = "xdg-open";

// How long an opener is watched for a failure.
inline constexpr std::chrono::milliseconds kOpenerWait{1000};

// Starts programs with posix_spawnp; the child inherits the environment, working folder, standard
// input and output. Its error stream is a small memory file, read for its message once the wait is
// over and then passed on to the program's own. What it writes later, and what the programs it
// starts write there, stays in that file while it has room and is dropped after: a browser the
// opener started never blocks on it or meets a closed pipe, also once this program has ended.
std::unique_ptr<Launcher> make_process_launcher(std::chrono::milliseconds wait = kOpenerWait);

}  // namespace corvanel::bridge
