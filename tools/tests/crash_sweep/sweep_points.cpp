#include "sweep_points.h"

#include <algorithm>
#include <map>
#include <string>
#include <utility>

namespace corvanel::sweep {

namespace {

// `count` elements of `items` spread evenly from the first to the last (all when there are fewer).
template <typename T>
std::vector<T> spread(const std::vector<T>& items, int count) {
  if (static_cast<int>(items.size()) <= count) return items;
  std::vector<T> out;
  for (int i = 0; i < count; ++i) {
    const size_t at = count == 1 ? 0 : static_cast<size_t>(i) * (items.size() - 1) / static_cast<size_t>(count - 1);
    out.push_back(items[at]);
  }
  return out;
}

// The N of calls whose Nth call, in some thread, wrote one of the player's files or the tool's own
// output: its writes into event counters, sockets and other pipes are no steps of a command.
std::vector<int> disk_and_output_calls(const CallLog& log, const std::string& syscall,
                                       const std::filesystem::path& root) {
  std::vector<int> out;
  const std::string marker = "<" + root.string() + "/";
  const auto counts = [&](const LoggedCall& call) {
    return call.line.find(marker) != std::string::npos || writes_own_output(call);
  };
  for (int n = 1; n <= log.most_calls(syscall); ++n) {
    const std::vector<LoggedCall> calls = log.nth_calls(syscall, n);
    if (std::any_of(calls.begin(), calls.end(), counts)) out.push_back(n);
  }
  return out;
}

}  // namespace

std::vector<Injection> command_points(const CallLog& log, const std::filesystem::path& root) {
  std::vector<Injection> points;
  for (const SyscallFamily& family : syscall_families()) {
    for (const std::string& syscall : family.calls) {
      std::vector<int> ns;
      if (family.sampled) {
        ns = spread(disk_and_output_calls(log, syscall, root), kSampledCalls);
      } else {
        for (int n = 1; n <= log.most_calls(syscall); ++n) ns.push_back(n);
      }
      for (FaultKind kind : family.kinds) {
        for (int n : ns) points.push_back(Injection{syscall, n, kind});
      }
    }
  }
  return points;
}

std::vector<Injection> ci_share(const std::vector<Injection>& points, int per_syscall) {
  std::map<std::pair<std::string, FaultKind>, std::vector<Injection>> groups;
  for (const Injection& point : points) groups[{point.syscall, point.kind}].push_back(point);
  std::vector<Injection> out;
  for (const auto& [key, group] : groups) {
    for (const Injection& point : spread(group, per_syscall)) out.push_back(point);
  }
  return out;
}

}  // namespace corvanel::sweep
