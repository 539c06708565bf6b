/*
 * Keeps the move's result aside until both tidy-ups have run, so a failed settling does not skip
 * them.
 */
#include "commands/vault_recovery.h"

#include "commands/vault_opener.h"
#include "vault/leftovers.h"

namespace corvanel {

Result<SettledMove> recover_vault(const std::filesystem::path& root) {
  Result<SettledMove> settled = settle_interrupted_move(root);
  tidy_leftovers(Vault{root, {}});
  tidy_application_files();
  return settled;
}

}  // namespace corvanel
