#include "sweep_table.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <tuple>

namespace corvanel::sweep {

namespace {

struct Tally {
  int tried = 0;  // every point the fault reached
  int held = 0;
  int faulty = 0;
  int output_only = 0;
  int not_reached = 0;

  void add(Verdict verdict) {
    switch (verdict) {
      case Verdict::NotReached: ++not_reached; return;
      case Verdict::Held: ++held; break;
      case Verdict::OutputOnly: ++output_only; break;
      case Verdict::Faulty: ++faulty; break;
    }
    ++tried;
  }
};

std::string row(const std::string& command, const std::string& kind, const Tally& t) {
  char line[160];
  std::snprintf(line, sizeof line, "%-16s %-7s %7d %7d %7d %12d %12d\n", command.c_str(), kind.c_str(), t.tried,
                t.held, t.faulty, t.output_only, t.not_reached);
  return line;
}

// The results in the order of the commands, then of the faults, syscalls and calls.
std::vector<const PointResult*> in_report_order(const std::vector<PointResult>& results) {
  std::vector<const PointResult*> sorted;
  for (const PointResult& r : results) sorted.push_back(&r);
  const auto key = [](const PointResult* r) {
    const Injection none;
    const Injection& i = r->injection ? *r->injection : none;
    return std::make_tuple(static_cast<int>(r->command->id), r->injection.has_value(), static_cast<int>(i.kind),
                           i.syscall, i.n);
  };
  std::stable_sort(sorted.begin(), sorted.end(), [&](auto* a, auto* b) { return key(a) < key(b); });
  return sorted;
}

// "{title}: " and the points of that verdict, on one line; nothing when there are none.
std::string names_of(const std::vector<const PointResult*>& results, Verdict verdict, const char* title) {
  std::string names;
  for (const PointResult* r : results) {
    if (r->verdict() == verdict) names += (names.empty() ? "" : ", ") + point_name(*r);
  }
  return names.empty() ? "" : "\n" + std::string(title) + ": " + names + "\n";
}

}  // namespace

std::string point_name(const PointResult& result) {
  std::string name = result.command->name;
  if (!result.injection) return name + " / no fault";
  return name + " / " + fault_kind_name(result.injection->kind) + " at " + result.injection->syscall + " #" +
         std::to_string(result.injection->n);
}

std::string sweep_report(const std::vector<PointResult>& results) {
  const std::vector<const PointResult*> sorted = in_report_order(results);
  std::vector<std::pair<std::string, std::string>> rows;
  std::map<std::pair<std::string, std::string>, Tally> tallies;
  Tally total;
  for (const PointResult* r : sorted) {
    if (!r->injection) continue;  // the runs without a fault show only when they fail
    const std::pair<std::string, std::string> key = {r->command->name, fault_kind_name(r->injection->kind)};
    if (!tallies.contains(key)) rows.push_back(key);
    tallies[key].add(r->verdict());
    total.add(r->verdict());
  }
  std::string out = "command          fault     tried    held  faulty  output-only  not reached\n";
  for (const auto& key : rows) out += row(key.first, key.second, tallies[key]);
  out += row("all", "", total);

  std::string faulty;
  for (const PointResult* r : sorted) {
    if (r->verdict() != Verdict::Faulty) continue;
    faulty += "\n" + point_name(*r) + " (exit " + std::to_string(r->status) + ")\n";
    for (const LoggedCall& call : r->hit) faulty += "  stopped: " + call.line + "\n";
    for (const std::string& fault : r->faults) faulty += "  - " + fault + "\n";
  }
  if (!faulty.empty()) out += "\nFaulty points:\n" + faulty;
  out += names_of(sorted, Verdict::OutputOnly, "Output only");
  // A thread makes a few calls more or fewer from run to run (the copies run side by side), so a
  // last call of the dry run may not come.
  out += names_of(sorted, Verdict::NotReached, "Not reached");
  return out;
}

}  // namespace corvanel::sweep
