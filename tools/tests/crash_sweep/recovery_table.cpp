/*
 * Turns the outcome of a finished recovery sweep into plain text and counts its faulty cases,
 * without running anything or changing the outcome. The results are sorted by pointer, one pass
 * over them fills the tallies by command and step, and the sections are then appended from the
 * tallies, the step table and the results again. RecoveryCase::faulty() alone decides what counts
 * as faulty, so the table, the list of cases and the count agree. Tallies are keyed by a step's
 * offset in player_steps(), so the step pointers in the outcome must point into that table.
 */
#include "recovery_table.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <tuple>

namespace corvanel::sweep {

namespace {

// The fields count two different things: kills and applied count kill points, the rest count
// cases. A kill after which the step applied and three recoveries were tried adds 1 to applied but
// 3 to tried. Each case raises either held or faulty, so the two add up to tried.
struct Tally {
  int kills = 0;    // kills after which the step was taken up
  int applied = 0;  // of them, those after which it applied
  int tried = 0;    // cases: a step that applied and one recovery
  int held = 0;
  int faulty = 0;
};

// A tally without kills leaves the applied column blank instead of showing 0/0; the total row
// relies on this.
std::string row(const std::string& command, const std::string& step, const Tally& t) {
  const std::string applied = t.kills == 0 ? "" : std::to_string(t.applied) + "/" + std::to_string(t.kills);
  char line[160];
  // The widths must match the heading line in recovery_report. They are minimums: a longer name
  // pushes the later columns to the right.
  std::snprintf(line, sizeof line, "%-16s %-20s %9s %7d %7d %7d\n", command.c_str(), step.c_str(), applied.c_str(),
                t.tried, t.held, t.faulty);
  return line;
}

// Each step with what it does and where it applies, and why it is taken nowhere here.
std::string step_list(const RecoveryOutcome& outcome) {
  std::string out = "\nSteps (applied: at how many of the kills after which it was taken up):\n";
  for (const PlayerStep& step : player_steps()) {
    char line[80];
    // Only the padded name goes through the fixed buffer; the description is appended as a string,
    // so its length has no limit here.
    std::snprintf(line, sizeof line, "  %-20s ", step.name);
    out += line + std::string(step.what);
    if (step.at_chosen_kills_in_ci && !outcome.full) out += "; in CI's share only after the kills chosen for it";
    out += "\n";
    if (const std::string why = why_not_here(step); !why.empty()) {
      out += std::string(24, ' ') + "NOT TAKEN: " + why + "\n";
    }
  }
  return out;
}

size_t faulty_of_step(const RecoveryPointResult& r, StepId step) {
  return std::count_if(r.cases.begin(), r.cases.end(),
                       [&](const RecoveryCase& c) { return c.step->id == step && c.faulty(); });
}

std::string kill_name(const RecoveryPointResult& r) {
  return std::string(r.command->name) + " / kill at " + r.injection.syscall + " #" + std::to_string(r.injection.n);
}

// Jobs are queued in whatever order the workers finish planning, so results has no fixed order
// between runs; sorting makes reports comparable. It sorts pointers because outcome.chosen refers
// to results by index, and they stay valid only while the outcome is left unchanged.
std::vector<const RecoveryPointResult*> in_report_order(const RecoveryOutcome& outcome) {
  std::vector<const RecoveryPointResult*> sorted;
  for (const RecoveryPointResult& r : outcome.results) sorted.push_back(&r);
  const auto key = [](const RecoveryPointResult* r) {
    // The count is compared as a number, so #9 comes before #10.
    return std::make_tuple(static_cast<int>(r->command->id), r->injection.syscall, r->injection.n);
  };
  std::stable_sort(sorted.begin(), sorted.end(), [&](auto* a, auto* b) { return key(a) < key(b); });
  return sorted;
}

// Gives an empty string when no case of the point is faulty, which recovery_report takes as the
// sign to leave the point out.
std::string lost_cases(const RecoveryPointResult& r) {
  std::string out;
  for (const RecoveryCase& c : r.cases) {
    if (!c.faulty()) continue;
    out += "  " + std::string(c.step->name) + (c.step_did.empty() ? "" : " (" + c.step_did + ")") + ", then the " +
           c.recovery->name + (c.answer.empty() ? "" : ", which failed " + c.answer) + ":\n";
    for (const std::string& lost : c.lost) out += "    - lost " + lost + "\n";
    for (const std::string& fault : c.faults) out += "    - " + fault + "\n";
  }
  return out;
}

}  // namespace

// Equals the faulty figure in the report's "all" row, since both go over every case of every
// result.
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
    // A point whose run threw has no hit either, so it is counted as not reached as well.
    ++(r->hit.empty() ? not_reached : tried);
    for (const auto& [step, applied] : r->steps) {
      // The step's pointer becomes its index in player_steps(), which sorts the rows in table
      // order and is turned back into a name below.
      Tally& t = tallies[{static_cast<int>(r->command->id), step - player_steps().data()}];
      ++t.kills;
      t.applied += applied;
    }
    for (const RecoveryCase& c : r->cases) {
      // Each case goes into its own row and into the total. The total never gets kills, as one
      // kill is taken up by several steps and would be counted repeatedly.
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
  // Drops the comma and space after the last recovery's name.
  out.resize(out.size() - 2);
  out += "):\n";
  for (const auto& [command, counts] : kills) {
    out += "  " + command_name(command) + ": " + std::to_string(counts.first) + " tried, " + std::to_string(counts.second) +
           " not reached\n";
  }
  out += "\ncommand          step                   applied   tried    held  faulty\n";
  for (const auto& [key, tally] : tallies) {
    out += row(command_name(key.first), player_steps()[static_cast<size_t>(key.second)].name, tally);
  }
  out += row("all", "", total);
  out += step_list(outcome);

  // Collected apart, so that the heading appears only when there is a faulty case to list.
  std::string faulty;
  for (const RecoveryPointResult* r : sorted) {
    const std::string lost = lost_cases(*r);
    if (lost.empty()) continue;
    faulty += "\n" + kill_name(*r) + "\n";
    for (const LoggedCall& call : r->hit) faulty += "  stopped: " + call.line + "\n";
    faulty += lost;
  }
  if (!faulty.empty()) out += "\nCases that lost something or did what a step forbids:\n" + faulty;

  if (!outcome.chosen.empty()) out += "\nKills chosen for a step (the cases of that step after it):\n";
  for (const auto& [at, chosen] : outcome.chosen) {
    const RecoveryPointResult& r = outcome.results[at];
    const size_t cases = std::count_if(r.cases.begin(), r.cases.end(),
                                       [&](const RecoveryCase& c) { return c.step->id == chosen->step; });
    const size_t faulty_cases = faulty_of_step(r, chosen->step);
    // Later checks override earlier ones: a kill that came and left three cases of the step, one
    // of them faulty, ends as "1 of 3 cases faulty".
    std::string verdict = "held";
    if (r.hit.empty()) verdict = "never came";
    if (!r.hit.empty() && cases == 0) verdict = "the step did not apply";
    if (faulty_cases > 0) verdict = std::to_string(faulty_cases) + " of " + std::to_string(cases) + " cases faulty";
    out += "  " + kill_name(r) + ", " + chosen->what + " (" + player_step(chosen->step).name + "): " + verdict + "\n";
    for (const LoggedCall& call : r.hit) out += "    stopped: " + call.line + "\n";
  }
  return out;
}

}  // namespace corvanel::sweep
