// The shell's own calls, which the page reaches through the same call as the commands, named
// "shell.{area}.{call}": which of them a window may make (the grant list), and the texts a call
// gets when it is no command or not granted. Both window backends decide by these.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace corvanel::shell {

// The one window, and the only one granted shell calls.
inline constexpr std::string_view kMainWindow = "main";

inline constexpr std::string_view kListenCall = "shell.event.listen";
inline constexpr std::string_view kUnlistenCall = "shell.event.unlisten";
inline constexpr std::string_view kOpenDialogCall = "shell.dialog.open";

enum class ShellCallRule {
  NotShellCall,  // for the command handler
  Granted,       // the shell answers it itself
  Refused,       // answered with not_allowed_text
};

// The calls granted to the main window.
std::span<const std::string_view> granted_shell_calls();

// How the call `name` from `window` is decided: names beginning "shell." are the shell's.
ShellCallRule shell_call_rule(std::string_view name, std::string_view window);

// "Command {} not found", with the name as sent.
std::string not_found_text(std::string_view name);
// "Command {} not allowed by ACL", with the full name.
std::string not_allowed_text(std::string_view name);

}  // namespace corvanel::shell
