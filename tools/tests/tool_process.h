// Running the built corvanel-tool as a child process from a test: started with its arguments (no
// shell), stdin from /dev/null and the test's environment (or a variant of it, perhaps behind a
// tracer: ToolLaunch), and finished by reading both output streams to their end and waiting for
// its exit. Several may run at once.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace corvanel::testing {

struct ToolRun {
  int status = -1;  // the exit status; 128 + the signal when the tool was killed
  std::string out;
  std::string err;
  bool timed_out = false;  // it was killed for running past its launch's time limit
};

// A started tool process; finish it with finish_tool.
struct ToolProcess {
  pid_t pid = -1;
  int out_fd = -1;
  int err_fd = -1;
  std::string spawn_error;  // set when it could not be started
  // When set, the process leads a process group of its own, which is killed whole at this time.
  std::optional<std::chrono::steady_clock::time_point> deadline;
};

// How a tool process is started besides its arguments.
struct ToolLaunch {
  // A program (looked up in PATH) and its arguments put in front of the tool's path, for a tracer
  // such as strace; empty runs the tool itself.
  std::vector<std::string> wrapper;
  // The tool to run; empty: the one this build made.
  std::string tool;
  // The child's environment differs from the test's by these entries: NAME=VALUE sets a variable,
  // a NAME alone removes it. Children run side by side can so each have their own folders.
  std::vector<std::string> env;
  // stdout goes to this file instead of a pipe when one is named.
  const char* stdout_file = nullptr;
  // When not zero, the tool (with its wrapper and everything they started) is killed once it has
  // run this long, so a hang ends as a failed run instead of stalling the test.
  std::chrono::seconds time_limit{0};
};

// Starts the tool with `args`; stdout goes to `stdout_file` instead of a pipe when one is named.
ToolProcess start_tool(const std::vector<std::string>& args, const char* stdout_file = nullptr);
ToolProcess start_tool(const std::vector<std::string>& args, const ToolLaunch& launch);

// Reads the process's output to its end and waits for it.
ToolRun finish_tool(ToolProcess& process);

// start_tool, then finish_tool.
ToolRun run_tool(const std::vector<std::string>& args, const char* stdout_file = nullptr);
ToolRun run_tool(const std::vector<std::string>& args, const ToolLaunch& launch);

// The tool's arguments for its `work` subcommand `args` on the vault at `vault`.
std::vector<std::string> work_in(const std::filesystem::path& vault, std::vector<std::string> args);

// A launch of the tool under strace -f with `options`, its log written to `log`, killed should it
// run past a minute.
ToolLaunch under_strace(const std::vector<std::string>& options, const std::filesystem::path& log = "/dev/null");

}  // namespace corvanel::testing
