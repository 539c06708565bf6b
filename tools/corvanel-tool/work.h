// The bodies that `corvanel-tool work COMMAND [ARGS]` can run, by the command's name. Each file that
// adds bodies registers them with CORVANEL_TOOL_WORK; cmd_work.cpp finds them by name. Arguments
// are positional, in the body's order.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "commands/progress.h"
#include "util/error.h"

namespace corvanel::tool {

// Runs a body with its arguments (exactly as many as the body declares) and prints its answer;
// returns the exit status.
using WorkFn = int (*)(AppHandle& app, const std::vector<std::string>& args);

struct WorkBody {
  const char* name;   // the command's name, e.g. "save_to_vault"
  const char* usage;  // its arguments, e.g. "FOLDER" or "ID SLOT|- NAME"; empty for none
  WorkFn run;
};

// The number of arguments a usage names.
size_t usage_arg_count(const char* usage);

struct WorkRegistration {
  explicit WorkRegistration(WorkBody body);
};

// An event as one line of compact JSON: {"event":NAME, then the payload's members}.
std::string event_line(std::string_view name, const nlohmann::ordered_json& payload);

// Prints a message on standard output (exit 0), or the error text on standard error (exit 1).
int print_message(const Result<std::string>& answer);
// Prints a record as JSON on standard output (exit 0), or the error text on standard error (exit 1).
int print_record(const Result<nlohmann::ordered_json>& answer);

}  // namespace corvanel::tool

#define CORVANEL_TOOL_WORK(ident, name, usage, fn) \
  static const ::corvanel::tool::WorkRegistration ident##_work_registration({name, usage, fn})
