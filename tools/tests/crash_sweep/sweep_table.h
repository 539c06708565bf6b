// The sweep's report: for each command and fault, how many points were tried and how many held,
// showed a fault, or had the fault land only on the tool's own output; then every faulty point
// with the call it stopped and what was wrong.
#pragma once

#include <string>
#include <vector>

#include "point_runner.h"

namespace corvanel::sweep {

// The table over `results` (in any order) and, below it, the faulty points.
std::string sweep_report(const std::vector<PointResult>& results);

// One line naming a point: "put away / EIO at fsync #3".
std::string point_name(const PointResult& result);

}  // namespace corvanel::sweep
