// The recovery sweep's report: for each command and player's step, after how many kills it
// applied, and how many cases (a kill point, the step and one recovery) were tried, held and were
// faulty; the steps with what each does; then each faulty case, with what it lost and what else
// went wrong; then the chosen kills and whether the cases of their step held.
#pragma once

#include <string>

#include "recovery_sweep.h"

namespace corvanel::sweep {

std::string recovery_report(const RecoveryOutcome& outcome);

// The number of faulty cases.
size_t faulty_cases(const RecoveryOutcome& outcome);

}  // namespace corvanel::sweep
