/*
 * Makes a spent process id by forking a child and reaping it.
 */
#include "testing/ended_process.h"

#include <sys/wait.h>
#include <unistd.h>

namespace corvanel::testing {

pid_t ended_process() {
  const pid_t child = ::fork();
  // _exit skips the exit handlers and buffered output inherited from the parent.
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

}  // namespace corvanel::testing
