// corvanel-tool work COMMAND [ARGS]: runs a command body as the page would, on the vault that
// config.json names (or --vault DIR), with progress events on standard error, one a line.
#include <cstring>
#include <iostream>
#include <vector>

#include "commands/vault_location.h"
#include "commands/vault_opener.h"
#include "views/json_text.h"
#include "views/view_json.h"
#include "subcommand.h"
#include "work.h"

namespace corvanel::tool {

namespace {

std::vector<WorkBody>& bodies() {
  static std::vector<WorkBody> all;
  return all;
}

// Writes each event as one line of compact JSON: {"event":"progress","done":..,"total":..,"current":..}.
class StderrProgress : public AppHandle {
 public:
  Status emit(std::string_view name, ProgressPayload payload) override {
    std::cerr << event_line(name, to_json(std::move(payload))) << "\n";
    return ok_status();
  }
};

std::string body_list() {
  std::string out;
  for (const WorkBody& b : bodies()) {
    if (!out.empty()) out += ", ";
    out += b.name;
  }
  return out;
}

int run_work(const ToolOptions& options, const std::vector<std::string>& args) {
  if (args.empty()) return usage_error("work");
  for (const WorkBody& body : bodies()) {
    if (args[0] != body.name) continue;
    const std::vector<std::string> body_args(args.begin() + 1, args.end());
    if (body_args.size() != usage_arg_count(body.usage)) {
      return fail(std::string("usage: corvanel-tool work ") + body.name + (*body.usage ? " " : "") + body.usage);
    }
    if (options.vault) override_vault_root(*options.vault);
    StderrProgress app;
    return body.run(app, body_args);
  }
  return fail("unknown command " + args[0] + " (one of: " + body_list() + ")");
}

}  // namespace

WorkRegistration::WorkRegistration(WorkBody body) { bodies().push_back(body); }

size_t usage_arg_count(const char* usage) {
  size_t count = 0;
  bool in_word = false;
  for (const char* c = usage; *c; ++c) {
    const bool space = *c == ' ';
    if (!space && !in_word) ++count;
    in_word = !space;
  }
  return count;
}

std::string event_line(std::string_view name, const nlohmann::ordered_json& payload) {
  nlohmann::ordered_json line;
  line["event"] = std::string(name);
  for (const auto& [key, value] : payload.items()) line[key] = value;
  return compact_json(line).value_or("{}");
}

int print_message(const Result<std::string>& answer) {
  if (!answer.ok()) return fail(answer.error().text());
  std::cout << *answer << "\n";
  return 0;
}

int print_record(const Result<nlohmann::ordered_json>& answer) {
  if (!answer.ok()) return fail(answer.error().text());
  return print_json(*answer);
}

CORVANEL_TOOL_SUBCOMMAND(work, "work", "COMMAND [ARGS]",
                         "run a command body (save_to_vault, back_up, set_vault_location, ...)", run_work);

CORVANEL_TOOL_WORK(set_vault_location, "set_vault_location", "PATH",
                   [](AppHandle& app, const std::vector<std::string>& a) {
                     return print_message(set_vault_location_work(app, a[0]));
                   });

}  // namespace corvanel::tool
