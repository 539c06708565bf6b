#include "sweep_points.h"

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

// The N of calls whose Nth call, in some thread, touched one of the player's files; the tool's
// writes into pipes, event counters and sockets are not disk steps.
std::vector<int> calls_into_files(const CallLog& log, const std::string& syscall, const std::filesystem::path& root) {
  std::vector<int> out;
  const std::string marker = "<" + root.string() + "/";
  for (int n = 1; n <= log.most_calls(syscall); ++n) {
    for (const LoggedCall& call : log.nth_calls(syscall, n)) {
      if (call.line.find(marker) != std::string::npos) {
        out.push_back(n);
        break;
      }
    }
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
        ns = spread(calls_into_files(log, syscall, root), kSampledCalls);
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
