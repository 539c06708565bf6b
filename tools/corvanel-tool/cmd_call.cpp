// corvanel-tool call NAME [JSON]: runs one command through the program's own dispatcher on the
// headless shell, exactly as the page calls it: the answer's JSON text on standard output, or the
// error text itself on standard error (exit 1); progress events on standard error, one a line.
#include <chrono>
#include <iostream>

#include "bridge/command_dispatcher.h"
#include "commands/vault_opener.h"
#include "shell/headless_shell.h"
#include "subcommand.h"
#include "work.h"

namespace corvanel::tool {
namespace {

int run_call(const ToolOptions& options, const std::vector<std::string>& args) {
  if (args.empty() || args.size() > 2) return usage_error("call");
  nlohmann::json call_args = nlohmann::json::object();
  if (args.size() == 2) {
    try {
      call_args = nlohmann::json::parse(args[1]);
    } catch (const nlohmann::json::exception& e) {
      return fail(std::string("the arguments are not JSON: ") + e.what());
    }
  }
  if (options.vault) override_vault_root(*options.vault);
  shell::HeadlessShell shell;
  shell.on_event([](const shell::SentEvent& event) {
    std::cerr << event_line(event.name, nlohmann::ordered_json::parse(event.payload)) << "\n";
  });
  shell.set_handler(make_command_dispatcher(shell));
  // The tool waits as long as the command takes; the page would too.
  shell::CallAnswer answer = shell.call(args[0], std::move(call_args), shell::kMainWindow, std::chrono::hours(24 * 365));
  if (!answer.ok) return fail(answer.text);
  std::cout << answer.text << "\n";
  return 0;
}

}  // namespace

CORVANEL_TOOL_SUBCOMMAND(call, "call", "NAME [JSON]", "run one command as the page calls it, answer as JSON", run_call);

}  // namespace corvanel::tool
