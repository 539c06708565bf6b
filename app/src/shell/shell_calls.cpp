#include "shell/shell_calls.h"

#include <algorithm>

namespace corvanel::shell {

namespace {
constexpr std::string_view kGranted[] = {kListenCall, kUnlistenCall, kOpenDialogCall};
}  // namespace

std::span<const std::string_view> granted_shell_calls() { return kGranted; }

ShellCallRule shell_call_rule(std::string_view name, std::string_view window) {
  if (!name.starts_with("shell.")) return ShellCallRule::kNotShellCall;
  bool granted = window == kMainWindow && std::find(std::begin(kGranted), std::end(kGranted), name) != std::end(kGranted);
  return granted ? ShellCallRule::kGranted : ShellCallRule::kRefused;
}

std::string not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

std::string not_allowed_text(std::string_view name) {
  return "Command " + std::string(name) + " not allowed by ACL";
}

}  // namespace corvanel::shell
