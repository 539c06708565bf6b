#include "recovery_table.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <tuple>

namespace corvanel::sweep {

namespace {

struct Tally {
  int tried = 0;
  int held = 0;
  int faulty = 0;
};

std::string row(const std::string& command, const std::string& step, const Tally& t) {
  char line[160];
  std::snprintf(line, sizeof line, "%-16s %-18s %7d %7d %7d\n", command.c_str(), step.c_str(), t.tried, t.held,
                t.faulty);
  return line;
}

std::string kill_name(const RecoveryPointResult& r) {
  return std::string(r.command->name) + " / kill at " + r.injection.syscall + " #" + std::to_string(r.injection.n);
}

std::vector<const RecoveryPointResult*> in_report_order(const RecoveryOutcome& outcome) {
  std::vector<const RecoveryPointResult*> sorted;
  for (const RecoveryPointResult& r : outcome.results) sorted.push_back(&r);
  const auto key = [](const RecoveryPointResult* r) {
    return std::make_tuple(static_cast<int>(r->command->id), r->injection.syscall, r->injection.n);
  };
  std::stable_sort(sorted.begin(), sorted.end(), [&](auto* a, auto* b) { return key(a) < key(b); });
  return sorted;
}

std::string lost_cases(const RecoveryPointResult& r) {
  std::string out;
  for (const RecoveryCase& c : r.cases) {
    if (!c.faulty()) continue;
    out += "  " + std::string(c.step->name) + (c.step_did.empty() ? "" : " (" + c.step_did + ")") + ", then the " +
           c.recovery->name + (c.answer.empty() ? "" : ", which failed " + c.answer) + ":\n";
    for (const std::string& lost : c.lost) out += "    - lost " + lost + "\n";
  }
  return out;
}

}  // namespace

size_t faulty_cases(const RecoveryOutcome& outcome) {
  size_t out = 0;
  for (const RecoveryPointResult& r : outcome.results) {
    out += std::count_if(r.cases.begin(), r.cases.end(), [](const RecoveryCase& c) { return c.faulty(); });
  }
  return out;
}

std::string recovery_report(const RecoveryOutcome& outcome) {
  const std::vector<const RecoveryPointResult*> sorted = in_report_order(outcome);
  // By the command's and the step's places in their tables.
  std::map<std::pair<int, long>, Tally> tallies;
  Tally total;
  std::map<int, std::pair<int, int>> kills;  // by command: tried, not reached
  for (const RecoveryPointResult* r : sorted) {
    auto& [tried, not_reached] = kills[static_cast<int>(r->command->id)];
    ++(r->hit.empty() ? not_reached : tried);
    for (const RecoveryCase& c : r->cases) {
      for (Tally* t : {&tallies[{static_cast<int>(r->command->id), c.step - player_steps().data()}], &total}) {
        ++t->tried;
        ++(c.faulty() ? t->faulty : t->held);
      }
    }
  }
  const auto command_name = [](int id) {
    for (const SweepCommand& command : sweep_commands()) {
      if (static_cast<int>(command.id) == id) return std::string(command.name);
    }
    return std::string("?");
  };

  std::string out = "Kill points, each followed by every step that applies and by each recovery (";
  for (const Recovery& recovery : recoveries()) out += std::string(recovery.name) + ", ";
  out.resize(out.size() - 2);
  out += "):\n";
  for (const auto& [command, counts] : kills) {
    out += "  " + command_name(command) + ": " + std::to_string(counts.first) + " tried, " + std::to_string(counts.second) +
           " not reached\n";
  }
  out += "\ncommand          step                 tried    held  faulty\n";
  for (const auto& [key, tally] : tallies) {
    out += row(command_name(key.first), player_steps()[static_cast<size_t>(key.second)].name, tally);
  }
  out += row("all", "", total);

  std::string faulty;
  for (const RecoveryPointResult* r : sorted) {
    const std::string lost = lost_cases(*r);
    if (lost.empty()) continue;
    faulty += "\n" + kill_name(*r) + "\n";
    for (const LoggedCall& call : r->hit) faulty += "  stopped: " + call.line + "\n";
    faulty += lost;
  }
  if (!faulty.empty()) out += "\nCases that lost something:\n" + faulty;

  if (!outcome.chosen.empty()) out += "\nKills chosen for what they once lost:\n";
  for (const auto& [at, chosen] : outcome.chosen) {
    const RecoveryPointResult& r = outcome.results[at];
    const size_t lost = std::count_if(r.cases.begin(), r.cases.end(), [](const RecoveryCase& c) { return c.faulty(); });
    std::string verdict = "held";
    if (r.hit.empty()) verdict = "never came";
    if (lost > 0) verdict = std::to_string(lost) + " of " + std::to_string(r.cases.size()) + " cases lost something";
    out += "  " + kill_name(r) + ", " + chosen->what + ": " + verdict + "\n";
    for (const LoggedCall& call : r.hit) out += "    stopped: " + call.line + "\n";
  }
  return out;
}

}  // namespace corvanel::sweep
