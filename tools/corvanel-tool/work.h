// The bodies that `corvanel-tool work COMMAND [ARG]` can run, by the command's name. Each file that
// adds bodies registers them with CORVANEL_TOOL_WORK; cmd_work.cpp finds them by name.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "commands/progress.h"
#include "util/error.h"

namespace corvanel::tool {

// Runs a body with its one text argument (absent for bodies that take none) and prints its answer;
// returns the exit status.
using WorkFn = int (*)(AppHandle& app, const std::string& arg);

struct WorkBody {
  const char* name;  // the command's name, e.g. "save_to_vault"
  bool takes_arg;    // whether the command has its one text argument
  WorkFn run;
};

struct WorkRegistration {
  explicit WorkRegistration(WorkBody body);
};

// Prints a message on standard output (exit 0), or the error text on standard error (exit 1).
int print_message(const Result<std::string>& answer);
// Prints a record as JSON on standard output (exit 0), or the error text on standard error (exit 1).
int print_record(const Result<nlohmann::ordered_json>& answer);

}  // namespace corvanel::tool

#define CORVANEL_TOOL_WORK(ident, name, takes_arg, fn) \
  static const ::corvanel::tool::WorkRegistration ident##_work_registration({name, takes_arg, fn})
