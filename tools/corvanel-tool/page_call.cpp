/*
 * Wires event output and the dispatcher into a fresh headless shell, then waits in call() with a
 * one-year limit.
 */
#include "page_call.h"

#include <chrono>
#include <iostream>

#include "bridge/command_dispatcher.h"
#include "commands/vault_opener.h"
#include "work.h"

namespace corvanel::tool {

shell::CallAnswer call_as_page(const ToolOptions& options, const std::string& name, nlohmann::json args) {
  // Set before the shell and dispatcher exist, so no command can run against the configured root
  // first.
  if (options.vault) override_vault_root(*options.vault);
  shell::HeadlessShell shell;
  shell.on_event([](const shell::SentEvent& event) {
    std::cerr << event_line(event.name, nlohmann::ordered_json::parse(event.payload)) << "\n";
  });
  shell.set_handler(make_command_dispatcher(shell));
  return shell.call(name, std::move(args), shell::kMainWindow, std::chrono::hours(24 * 365));
}

}  // namespace corvanel::tool
