// Which points the sweep stops a command at, from its dry run: every call of the rename, unlink,
// mkdir and fsync syscalls, and an even spread of its writes and copies into the player's files,
// each with every fault that fits the call. CI runs a fixed share of them.
#pragma once

#include <filesystem>
#include <vector>

#include "strace_runner.h"

namespace corvanel::sweep {

// Of a sampled syscall, at most this many calls are stopped at.
inline constexpr int kSampledCalls = 10;

// The points of a command whose dry run logged `log`; `root` holds the player's files.
std::vector<Injection> command_points(const CallLog& log, const std::filesystem::path& root);

// A fixed share of a command's points: for each syscall and fault, `per_syscall` of its points
// spread from its first call to its last.
std::vector<Injection> ci_share(const std::vector<Injection>& points, int per_syscall);

}  // namespace corvanel::sweep
