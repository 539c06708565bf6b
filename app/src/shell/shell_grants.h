// Which of the shell's own calls ("shell.{area}.{call}") the page may make: the grant list of the
// shell settings decides, by the call's name and the label of the calling window.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "shell/shell_settings.h"

namespace corvanel::shell {

// True for a name of the shell's own calls rather than of the program's commands.
bool is_shell_call(std::string_view name);

struct ShellCallDecision {
  bool allowed = false;
  std::string refusal;  // "Command {} not allowed by ACL" when not allowed
};

ShellCallDecision decide_shell_call(const std::vector<ShellGrant>& grants, std::string_view name,
                                    std::string_view window_label);

}  // namespace corvanel::shell
