// corvanel-tool work COMMAND [ARGS]: runs a command as the page would, through the dispatcher's
// table, on the vault that config.json names (or --vault DIR). The command's page arguments come
// positionally in its own order: texts as they are, integers as decimal digits, "-" for an absent
// optional slot. A message prints as plain text, a record as indented JSON; progress events go to
// standard error, one a line; an error text goes to standard error with exit status 1.
#include <cctype>
#include <charconv>
#include <iostream>
#include <vector>

#include "bridge/command_table.h"
#include "commands/vault_opener.h"
#include "page_call.h"
#include "subcommand.h"
#include "views/json_text.h"
#include "views/view_json.h"
#include "work.h"

namespace corvanel::tool {

namespace {

std::vector<WorkBody>& bodies() {
  static std::vector<WorkBody> all;
  return all;
}

// Writes each event as one line, as `call` does.
class StderrProgress : public AppHandle {
 public:
  Status emit(std::string_view name, ProgressPayload payload) override {
    std::cerr << event_line(name, to_json(std::move(payload))) << "\n";
    return ok_status();
  }
};

std::vector<bridge::ArgSpec> page_args(const bridge::CommandEntry& entry) {
  std::vector<bridge::ArgSpec> out;
  for (const bridge::ArgSpec& spec : entry.args) {
    if (bridge::from_page(spec.kind)) out.push_back(spec);
  }
  return out;
}

std::string usage_of(const std::vector<bridge::ArgSpec>& specs) {
  std::string out;
  for (const bridge::ArgSpec& spec : specs) {
    out += ' ';
    for (char c : spec.key) out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (spec.kind == bridge::ArgKind::OptionalInteger) out += "|-";
  }
  return out;
}

std::string command_list() {
  std::string out;
  for (const bridge::CommandEntry& entry : bridge::command_table()) {
    if (!out.empty()) out += ", ";
    out += entry.name;
  }
  for (const WorkBody& b : bodies()) out += std::string(", ") + b.name;
  return out;
}

// The JSON value a positional argument stands for. Text that is no integer goes as a string, so
// the dispatcher refuses it with its own words.
nlohmann::json positional_value(bridge::ArgKind kind, const std::string& text) {
  if (kind == bridge::ArgKind::Text) return text;
  if (kind == bridge::ArgKind::OptionalInteger && text == "-") return nullptr;
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return text;
  return value;
}

int run_command(const ToolOptions& options, const bridge::CommandEntry& entry, const std::vector<std::string>& args) {
  const std::vector<bridge::ArgSpec> specs = page_args(entry);
  if (args.size() != specs.size() + 1) return fail("usage: corvanel-tool work " + std::string(entry.name) + usage_of(specs));
  nlohmann::json call_args = nlohmann::json::object();
  for (size_t i = 0; i < specs.size(); ++i) call_args[std::string(specs[i].key)] = positional_value(specs[i].kind, args[i + 1]);
  shell::CallAnswer answer = call_as_page(options, args[0], std::move(call_args));
  if (!answer.ok) return fail(answer.text);
  nlohmann::ordered_json value = nlohmann::ordered_json::parse(answer.text);
  if (!value.is_string()) return print_json(value);
  std::cout << value.get<std::string>() << "\n";
  return 0;
}

int run_work(const ToolOptions& options, const std::vector<std::string>& args) {
  if (args.empty()) return usage_error("work");
  if (const bridge::CommandEntry* entry = bridge::find_command(bridge::command_table(), args[0])) {
    return run_command(options, *entry, args);
  }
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
  return fail("unknown command " + args[0] + " (one of: " + command_list() + ")");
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

CORVANEL_TOOL_SUBCOMMAND(work, "work", "COMMAND [ARGS]",
                         "run a command with positional arguments (save_to_vault, back_up, realm_detail, ...)",
                         run_work);

}  // namespace corvanel::tool
