// `corvanel-tool work COMMAND [ARGS]` runs the program's commands through the dispatcher's own
// table, their page arguments given positionally in the command's order. A few bodies that only the
// tool has (a whole sign-in, say) register themselves with CORVANEL_TOOL_WORK beside them.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "commands/progress.h"

namespace corvanel::tool {

// Runs a tool-only body with its arguments (exactly as many as its usage names) and prints its
// answer; returns the exit status.
using WorkFn = int (*)(AppHandle& app, const std::vector<std::string>& args);

struct WorkBody {
  const char* name;   // e.g. "sign_in"
  const char* usage;  // its arguments, e.g. "FOLDER"; empty for none
  WorkFn run;
};

// The number of arguments a usage names.
size_t usage_arg_count(const char* usage);

struct WorkRegistration {
  explicit WorkRegistration(WorkBody body);
};

// An event as one line of compact JSON: {"event":NAME, then the payload's members}.
std::string event_line(std::string_view name, const nlohmann::ordered_json& payload);

}  // namespace corvanel::tool

#define CORVANEL_TOOL_WORK(ident, name, usage, fn) \
  static const ::corvanel::tool::WorkRegistration ident##_work_registration({name, usage, fn})
