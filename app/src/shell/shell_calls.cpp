/*
 * Decides who handles a call from its name and window, and words the two rejections. A name
 * without the "shell." prefix goes to the command handler, whatever the window.
 */
#include "shell/shell_calls.h"

#include <algorithm>

namespace corvanel::shell {

namespace {
constexpr std::string_view kGrantedCalls[] = {kListenCall, kUnlistenCall, kOpenDialogCall};
}  // namespace

std::span<const std::string_view> granted_shell_calls() { return kGrantedCalls; }

ShellCallRule shell_call_rule(std::string_view name, std::string_view window) {
  if (!name.starts_with("shell.")) return ShellCallRule::NotShellCall;
  // Both must hold, so an unlisted "shell." name is refused even from the main window.
  bool granted = window == kMainWindow && std::find(std::begin(kGrantedCalls), std::end(kGrantedCalls), name) != std::end(kGrantedCalls);
  return granted ? ShellCallRule::Granted : ShellCallRule::Refused;
}

std::string not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

std::string not_allowed_text(std::string_view name) {
  return "Command " + std::string(name) + " not allowed by ACL";
}

}  // namespace corvanel::shell
