/*
 * Turns an strace log into a flat list of calls and searches that list with predicates the caller
 * supplies. read_traced_calls does the parsing and gives each call its number within its thread
 * and syscall. The searches lean on the list keeping log order: the next entry with the same
 * thread is taken as that thread's next call.
 */
#include "strace_stops.h"

#include <cctype>
#include <fstream>
#include <map>

#include "tool_process.h"

namespace corvanel::testing {

namespace fs = std::filesystem;

bool strace_can_trace() {
  // A missing strace leaves the status at -1 and a refused trace gives a failing one, so just a
  // traced run that worked counts.
  ToolLaunch launch;
  launch.wrapper = {"strace", "-o", "/dev/null"};
  return run_tool({"--help"}, launch).status == 0;
}

std::vector<TracedCall> read_traced_calls(const fs::path& log) {
  std::ifstream in(log);
  std::vector<TracedCall> calls;
  // Positions in calls rather than pointers, because push_back may move the elements.
  std::map<std::string, size_t> unfinished;  // by thread, the call waiting for its resumption
  std::map<std::string, std::map<std::string, int>> counts;  // by thread and syscall
  for (std::string line; std::getline(in, line);) {
    const size_t space = line.find(' ');
    if (space == std::string::npos) continue;
    const std::string thread = line.substr(0, space);
    const size_t start = line.find_first_not_of(' ', space);
    if (start == std::string::npos) continue;
    const std::string rest = line.substr(start);
    if (rest.starts_with("<... ")) {
      if (auto waiting = unfinished.find(thread); waiting != unfinished.end()) {
        // Cuts at the first '>', the end of the resumption mark: `read(3,` and `<... read
        // resumed>"x", 1) = 1` join to `read(3,"x", 1) = 1`.
        calls[waiting->second].line += rest.substr(rest.find('>') + 1);
        unfinished.erase(waiting);
      }
      continue;
    }
    const auto in_name = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    size_t name_end = 0;
    while (name_end < rest.size() && in_name(rest[name_end])) ++name_end;
    if (name_end == 0 || name_end >= rest.size() || rest[name_end] != '(') continue;  // a signal or an exit
    TracedCall call{thread, rest.substr(0, name_end), rest, 0};
    // Counted where the call begins, so its resumption does not count again; the first is 1, which
    // leaves 0 free to mean no match.
    call.nth = ++counts[thread][call.syscall];
    if (const size_t cut = call.line.find(" <unfinished ...>"); cut != std::string::npos) {
      call.line.erase(cut);
      // The index this call gets from the push_back below.
      unfinished[thread] = calls.size();
    }
    calls.push_back(std::move(call));
  }
  return calls;
}

std::optional<TracedCall> first_call(const std::vector<TracedCall>& calls,
                                     const std::function<bool(const TracedCall&)>& wanted) {
  for (const TracedCall& call : calls) {
    if (wanted(call)) return call;
  }
  return std::nullopt;
}

std::optional<TracedCall> call_after(const std::vector<TracedCall>& calls,
                                     const std::function<bool(const TracedCall&)>& wanted) {
  for (size_t i = 0; i < calls.size(); ++i) {
    if (!wanted(calls[i])) continue;
    for (size_t j = i + 1; j < calls.size(); ++j) {
      if (calls[j].thread == calls[i].thread) return calls[j];
    }
    // The first match was its thread's last call; later matches are deliberately not tried.
    return std::nullopt;
  }
  return std::nullopt;
}

std::vector<CallStop> stops_at_and_right_after(const std::vector<TracedCall>& calls,
                                               const std::function<bool(const TracedCall&)>& wanted) {
  std::vector<CallStop> stops;
  for (size_t i = 0; i < calls.size(); ++i) {
    if (!wanted(calls[i])) continue;
    stops.push_back({"at " + calls[i].line, calls[i]});
    // A match that ends its thread gets just the "at" stop. When a thread's neighbouring calls
    // both match, the second appears twice, under different labels.
    for (size_t j = i + 1; j < calls.size(); ++j) {
      if (calls[j].thread != calls[i].thread) continue;
      stops.push_back({"right after " + calls[i].line, calls[j]});
      break;
    }
  }
  return stops;
}

int nth_call_holding(const fs::path& log, const std::string& syscall, const std::string& needle) {
  const std::optional<TracedCall> call = first_call(read_traced_calls(log), [&](const TracedCall& c) {
    return c.syscall == syscall && c.line.find(needle) != std::string::npos;
  });
  return call ? call->nth : 0;
}

}  // namespace corvanel::testing
