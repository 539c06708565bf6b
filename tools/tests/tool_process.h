// Running the built corvanel-tool as a child process from a test: started with its arguments (no
// shell), stdin from /dev/null and the test's environment, and finished by reading both output
// streams to their end and waiting for its exit. Several may run at once.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace corvanel::testing {

struct ToolRun {
  int status = -1;  // the exit status; 128 + the signal when the tool was killed
  std::string out;
  std::string err;
};

// A started tool process; finish it with finish_tool.
struct ToolProcess {
  pid_t pid = -1;
  int out_fd = -1;
  int err_fd = -1;
  std::string spawn_error;  // set when it could not be started
};

// Starts the tool with `args`; stdout goes to `stdout_file` instead of a pipe when one is named.
ToolProcess start_tool(const std::vector<std::string>& args, const char* stdout_file = nullptr);

// Reads the process's output to its end and waits for it.
ToolRun finish_tool(ToolProcess& process);

// start_tool, then finish_tool.
ToolRun run_tool(const std::vector<std::string>& args, const char* stdout_file = nullptr);

// Runs the tool under another program: `wrapper` (its path first, then its arguments) followed by
// the tool's path and `args`, as `strace -f ... corvanel-tool work ...` is run.
ToolRun run_tool_under(const std::vector<std::string>& wrapper, const std::vector<std::string>& args);

}  // namespace corvanel::testing
