// The recovery sweep's report: for each command and player's step, how many cases (a kill point
// and one recovery) were tried, held and lost something; then each case that lost something, with
// what it lost; then the chosen kills and whether they held.
#pragma once

#include <string>

#include "recovery_sweep.h"

namespace corvanel::sweep {

std::string recovery_report(const RecoveryOutcome& outcome);

// The number of cases that lost something.
size_t faulty_cases(const RecoveryOutcome& outcome);

}  // namespace corvanel::sweep
