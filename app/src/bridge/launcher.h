// Starting the desktop's opener (xdg-open) on a folder or a web address. The program is started
// from an argument vector, never through a shell, so an argument reaches it as one word whatever
// it holds; it is not waited for, and a thread of its own reaps it when it ends.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "util/error.h"

namespace corvanel::bridge {

class Launcher {
 public:
  virtual ~Launcher() = default;
  // Starts argv[0] (looked up on PATH) with the rest as its arguments. Fails with the system's
  // description when it cannot be started.
  virtual Status start(const std::vector<std::string>& argv) = 0;
};

// The opener every command uses.
inline constexpr const char* kOpenerProgram = "xdg-open";

// Starts programs with posix_spawnp; the child inherits the environment, working folder and
// standard streams.
std::unique_ptr<Launcher> make_process_launcher();

}  // namespace corvanel::bridge
