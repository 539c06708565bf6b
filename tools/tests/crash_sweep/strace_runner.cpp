/*
 * Runs the tool behind strace and turns the log strace writes into lists of calls by syscall and
 * thread. A dry run traces every syscall in the family table and injects nothing, so its log shows
 * which counts can be reached. An injected run repeats the command with one fault at one count,
 * then reads its own log to find the calls that were hit and whether the run says anything about
 * them. Every run deletes and rewrites the log at the path it is given, so runs going on side by
 * side need different paths.
 */
#include "strace_runner.h"

#include <algorithm>
#include <cctype>
#include <csignal>
#include <fstream>
#include <stdexcept>

namespace corvanel::sweep {

namespace {

// ENOSPC is left to the calls that may need new space; removals get only the kill and EIO. The
// family table copies these lists on its first use, so syscall_families() must not be called while
// another source file's globals are still being initialised.
const std::vector<FaultKind> kWriteLikeFaults = {FaultKind::Kill, FaultKind::Eio, FaultKind::Enospc};
const std::vector<FaultKind> kRemovalFaults = {FaultKind::Kill, FaultKind::Eio};

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) out += (out.empty() ? "" : ",") + name;
  return out;
}

std::vector<std::string> every_traced_syscall() {
  std::vector<std::string> out;
  for (const SyscallFamily& family : syscall_families()) {
    out.insert(out.end(), family.calls.begin(), family.calls.end());
  }
  return out;
}

// The name of a call starting `text` ("renameat2(AT_FDCWD..." gives "renameat2"), or empty.
std::string call_name(const std::string& text) {
  // Digits and underscores belong to the name, as in pwrite64 and copy_file_range. Without a
  // bracket right after it, the text is no call.
  size_t i = 0;
  while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_')) ++i;
  return i > 0 && i < text.size() && text[i] == '(' ? text.substr(0, i) : std::string();
}

struct StraceRun {
  testing::ToolRun run;
  std::string spawn_error;  // why strace could not be started; empty when it was
};

// Runs the tool under strace with `strace_args`, logging to `log`. The log is removed first: a
// worker's log of its last point would otherwise be read as this run's when strace never starts.
StraceRun run_traced(const std::vector<std::string>& strace_args, const std::vector<std::string>& args,
                     const testing::ToolLaunch& launch, const std::filesystem::path& log) {
  std::filesystem::remove(log);
  testing::ToolLaunch traced = launch;
  // This replaces any wrapper already set in launch. With -f and -o each line starts with a thread
  // id, which read_strace_log needs, and -y adds the paths that searches in the lines can match.
  traced.wrapper = {"strace", "-f", "-qq", "-y", "-o", log.string()};
  traced.wrapper.insert(traced.wrapper.end(), strace_args.begin(), strace_args.end());
  // Ends strace's own options, so that the tool's arguments are not read as such.
  traced.wrapper.push_back("--");
  testing::ToolProcess process = testing::start_tool(args, traced);
  StraceRun out;
  out.spawn_error = process.spawn_error;
  out.run = testing::finish_tool(process);
  return out;
}

}  // namespace

// The "<" comes from -y, which prints a descriptor as 1</path>. It also keeps descriptor 12 from
// matching as 1.
bool writes_own_output(const LoggedCall& call) {
  for (const char* prefix : {"write(1<", "write(2<", "pwrite64(1<", "pwrite64(2<"}) {
    if (call.line.starts_with(prefix)) return true;
  }
  return false;
}

// injected_run puts the error names straight into strace's inject option, so they must stay the
// errno names strace knows.
const char* fault_kind_name(FaultKind kind) {
  switch (kind) {
    case FaultKind::Kill: return "kill";
    case FaultKind::Eio: return "EIO";
    case FaultKind::Enospc: return "ENOSPC";
  }
  return "?";
}

// Built once and never changed, so references into it, such as those family_of returns, stay
// valid.
const std::vector<SyscallFamily>& syscall_families() {
  static const std::vector<SyscallFamily> all = {
      {"rename", {"rename", "renameat", "renameat2"}, false, kWriteLikeFaults},
      {"unlink", {"unlink", "unlinkat", "rmdir"}, false, kRemovalFaults},
      {"mkdir", {"mkdir", "mkdirat"}, false, kWriteLikeFaults},
      {"fsync", {"fsync", "fdatasync", "syncfs"}, false, kWriteLikeFaults},
      {"write", {"write", "pwrite64"}, true, kWriteLikeFaults},
      {"copy", {"copy_file_range"}, true, kWriteLikeFaults},
  };
  return all;
}

const SyscallFamily& family_of(const std::string& syscall) {
  for (const SyscallFamily& family : syscall_families()) {
    if (std::find(family.calls.begin(), family.calls.end(), syscall) != family.calls.end()) return family;
  }
  throw std::invalid_argument("no syscall family holds " + syscall);
}

// The longest thread counts, not the sum, because strace counts per thread: with threads of 3 and
// 5 calls the result is 5, and a count of 6 would hit nothing.
int CallLog::most_calls(const std::string& syscall) const {
  const auto found = calls.find(syscall);
  if (found == calls.end()) return 0;
  size_t most = 0;
  for (const auto& [thread, list] : found->second) most = std::max(most, list.size());
  return static_cast<int>(most);
}

// For n = 2 a thread gives list[1], with the line of list[0] as its before; for n = 1 before stays
// empty. Threads with fewer than n calls are left out. The calls are copies, so the log keeps its
// own before fields empty.
std::vector<LoggedCall> CallLog::nth_calls(const std::string& syscall, int n) const {
  std::vector<LoggedCall> out;
  const auto found = calls.find(syscall);
  if (found == calls.end() || n < 1) return out;
  for (const auto& [thread, list] : found->second) {
    if (list.size() < static_cast<size_t>(n)) continue;
    out.push_back(list[static_cast<size_t>(n - 1)]);
    if (n > 1) out.back().before = list[static_cast<size_t>(n - 2)].line;
  }
  return out;
}

CallLog read_strace_log(const std::filesystem::path& path) {
  // With -f, a call that another thread's line interrupts is logged as "TID name(args
  // <unfinished ...>" and finished later by "TID <... name resumed>rest"; the call counts where
  // it began.
  constexpr std::string_view kUnfinished = " <unfinished ...>";
  constexpr std::string_view kResumed = " resumed>";
  CallLog log;
  // thread -> the syscall and place in its list of the call it has not finished
  std::map<int, std::pair<std::string, size_t>> open_calls;
  // A log that does not exist reads as one without lines, giving an empty CallLog.
  std::ifstream in(path);
  std::string line;
  // Skipped lines and resumptions raise order too, so it is a place in the file and not a count of
  // calls.
  for (size_t order = 0; std::getline(in, line); ++order) {
    const size_t space = line.find(' ');
    if (space == std::string::npos || space == 0) continue;
    int thread = 0;
    try {
      thread = std::stoi(line.substr(0, space));
    } catch (...) {
      continue;
    }
    // strace may pad the thread id with more than one space.
    std::string rest = line.substr(space + 1);
    while (rest.starts_with(' ')) rest.erase(0, 1);
    if (rest.starts_with("<... ")) {
      const size_t end = rest.find(kResumed);
      const auto open = open_calls.find(thread);
      if (end == std::string::npos || open == open_calls.end()) continue;
      const auto& [name, index] = open->second;
      // The pieces join into one line: rename("a" and then , "b") = 0 give rename("a", "b") = 0.
      // The entry is erased only afterwards, since name and index refer into it.
      log.calls[name][thread][index].line += rest.substr(end + kResumed.size());
      open_calls.erase(open);
      continue;
    }
    const std::string name = call_name(rest);
    // Lines about signals and exits start with --- or +++, so they have no call name and end here.
    if (name.empty()) continue;
    const bool unfinished = rest.ends_with(kUnfinished);
    if (unfinished) rest.resize(rest.size() - kUnfinished.size());
    std::vector<LoggedCall>& list = log.calls[name][thread];
    // Listed as soon as it begins, so a call cut off by a kill and never resumed still counts and
    // can be found as hit.
    list.push_back(LoggedCall{thread, name, rest, {}, order});
    if (unfinished) open_calls[thread] = {name, list.size() - 1};
  }
  return log;
}

TracedRun dry_run(const std::vector<std::string>& args, const testing::ToolLaunch& launch,
                  const std::filesystem::path& log) {
  TracedRun out;
  // The seccomp filter makes the tool stop only at the traced syscalls, so the rest run at nearly
  // full speed.
  out.run = run_traced({"--seccomp-bpf", "-e", "trace=" + joined(every_traced_syscall())}, args, launch, log).run;
  out.log = read_strace_log(log);
  return out;
}

// A kill at the third renameat2 becomes inject=renameat2:signal=SIGKILL:when=3, an EIO at the
// second write inject=write:error=EIO:when=2.
InjectedRun injected_run(const std::vector<std::string>& args, const testing::ToolLaunch& launch,
                         const Injection& injection, const std::filesystem::path& log) {
  const std::string when = ":when=" + std::to_string(injection.n);
  std::vector<std::string> strace_args;
  if (injection.kind == FaultKind::Kill) {
    strace_args = {"-e", "inject=" + injection.syscall + ":signal=SIGKILL" + when};
  } else {
    strace_args = {"--seccomp-bpf", "-e",
                   "inject=" + injection.syscall + ":error=" + fault_kind_name(injection.kind) + when};
  }
  // Tracing the injected syscall puts its calls in the log, where nth_calls then looks for them.
  strace_args.insert(strace_args.end(), {"-e", "trace=" + injection.syscall});

  InjectedRun out;
  StraceRun traced = run_traced(strace_args, args, launch, log);
  out.run = std::move(traced.run);
  if (!traced.spawn_error.empty()) {
    out.fault = "strace did not start: " + traced.spawn_error;
    return out;
  }
  for (LoggedCall& call : read_strace_log(log).nth_calls(injection.syscall, injection.n)) {
    // strace marks a call it made fail with (INJECTED), so an error needs that mark to count as
    // hit. For a kill the count alone picks the call, and the run's status is checked below.
    if (injection.kind != FaultKind::Kill && call.line.find("(INJECTED)") == std::string::npos) continue;
    out.hit.push_back(std::move(call));
  }
  // strace ends itself by the signal that ended the tool, so a kill that landed ends the run by
  // SIGKILL. A run past its time limit is killed too, and is faulty as a hang.
  if (injection.kind == FaultKind::Kill && !out.hit.empty() && !out.run.timed_out &&
      out.run.status != 128 + SIGKILL) {
    // The status expected is 137, that is 128 plus signal 9.
    out.fault = "the kill did not land: the run ended with " + std::to_string(out.run.status);
  }
  // all_of is true for an empty list, so a run without a hit has to be ruled out first.
  out.output_only = !out.hit.empty() && std::all_of(out.hit.begin(), out.hit.end(), writes_own_output);
  return out;
}

}  // namespace corvanel::sweep
