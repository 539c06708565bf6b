#include "startup/vault_tidy.h"

#include <system_error>
#include <thread>

#include "commands/vault_opener.h"

namespace corvanel {

void tidy_vault_in_background() {
  try {
    // The process may end under it: every step it takes is one a kill leaves safe.
    std::thread([] { (void)open_vault_for_change(); }).detach();
  } catch (const std::system_error&) {
  }
}

}  // namespace corvanel
