/*
 * Decides the shell's own calls against a list of grants passed in by the caller, matching call
 * name and window label exactly.
 */
#include "shell/shell_grants.h"

#include <algorithm>

namespace corvanel::shell {

bool is_shell_call(std::string_view name) { return name.rfind("shell.", 0) == 0; }

ShellCallDecision decide_shell_call(const std::vector<ShellGrant>& grants, std::string_view name,
                                    std::string_view window_label) {
  for (const ShellGrant& grant : grants) {
    // The search goes on after a window mismatch, so a later grant for the same call can still
    // allow it.
    if (grant.call != name) continue;
    if (std::find(grant.windows.begin(), grant.windows.end(), window_label) != grant.windows.end()) {
      return {true, {}};
    }
  }
  return {false, "Command " + std::string(name) + " not allowed by ACL"};
}

}  // namespace corvanel::shell
