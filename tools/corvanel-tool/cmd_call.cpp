// corvanel-tool call NAME [JSON]: runs one command through the program's own dispatcher, exactly
// as the page calls it: the answer's JSON text on standard output, or the error text itself on
// standard error (exit 1); progress events on standard error, one a line.
#include <iostream>

#include "page_call.h"
#include "subcommand.h"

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
  shell::CallAnswer answer = call_as_page(options, args[0], std::move(call_args));
  if (!answer.ok) return fail(answer.text);
  std::cout << answer.text << "\n";
  return 0;
}

}  // namespace

CORVANEL_TOOL_SUBCOMMAND(call, "call", "NAME [JSON]", "run one command as the page calls it, answer as JSON", run_call);

}  // namespace corvanel::tool
