// Process ids for the tests of leftovers: what a killed command left is named by its process id,
// and the tidy-up tells an ended run by it.
#pragma once

#include <sys/types.h>

namespace corvanel::testing {

// The id of a process that has ended, as a killed command's would be (reaped, so no longer in use
// until the system gives it out again).
pid_t ended_process();

}  // namespace corvanel::testing
