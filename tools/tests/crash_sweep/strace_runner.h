// Running the tool under strace: a dry run that logs every call of the syscalls the sweep stops
// at, thread by thread, and a run that injects one fault at the Nth call of one syscall.
//
// strace counts `when=N` per thread and per syscall name, so one injected run names one syscall,
// and its N reaches in every thread that makes N such calls; the dry run's longest thread gives
// the range of N. Under --seccomp-bpf, strace 6.1 lets the call through and sends no signal, so a
// kill is injected with every syscall stopping, and an error with only the traced one stopping.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "../tool_process.h"

namespace corvanel::sweep {

enum class FaultKind { Kill, Eio, Enospc };
const char* fault_kind_name(FaultKind kind);

// The syscalls that make one kind of disk step, and which faults fit them.
struct SyscallFamily {
  const char* name;                 // "rename"
  std::vector<std::string> calls;   // "rename", "renameat", "renameat2"
  bool sampled;                     // only some of its calls are stopped at (there are many)
  std::vector<FaultKind> kinds;     // the faults injected into it
};
const std::vector<SyscallFamily>& syscall_families();
// The family `syscall` belongs to (it must be one of theirs).
const SyscallFamily& family_of(const std::string& syscall);

// One logged call: the thread that made it and its whole line (an unfinished call joined with its
// resumption), with the paths strace -y shows for its descriptors.
struct LoggedCall {
  int thread = 0;
  std::string syscall;
  std::string line;
  // The line of the same thread's call of this syscall just before it, where nth_calls gave it.
  std::string before;
  size_t order = 0;  // the place of the line where it began among the log's lines
};

// A run's calls of each syscall, in order for each thread.
struct CallLog {
  std::map<std::string, std::map<int, std::vector<LoggedCall>>> calls;

  // The most calls of `syscall` that one thread made.
  int most_calls(const std::string& syscall) const;
  // Every thread's Nth call of `syscall` (counted from 1), each with the call before it.
  std::vector<LoggedCall> nth_calls(const std::string& syscall, int n) const;
};

// Whether the call is a write to the tool's standard output or error.
bool writes_own_output(const LoggedCall& call);

// Reads an strace -f log.
CallLog read_strace_log(const std::filesystem::path& log);

struct TracedRun {
  testing::ToolRun run;
  CallLog log;
};

// Runs the tool with `args`, logging every call of the families' syscalls.
TracedRun dry_run(const std::vector<std::string>& args, const testing::ToolLaunch& launch,
                  const std::filesystem::path& log);

struct Injection {
  std::string syscall;
  int n = 0;
  FaultKind kind = FaultKind::Kill;
};

struct InjectedRun {
  testing::ToolRun run;
  // The calls the fault hit, as logged; empty when no thread made N calls of the syscall.
  std::vector<LoggedCall> hit;
  // Every call hit was the tool's own write to its standard output or error.
  bool output_only = false;
  // Why the run says nothing of the point (strace did not start, the kill did not land); empty
  // when it does.
  std::string fault;
};

// Runs the tool with `args` and the fault of `injection`.
InjectedRun injected_run(const std::vector<std::string>& args, const testing::ToolLaunch& launch,
                         const Injection& injection, const std::filesystem::path& log);

}  // namespace corvanel::sweep
