// One command run through the program's own dispatcher on the headless shell, as the page calls
// it, for `call` and `work`: on the vault that config.json names (or --vault DIR), with each
// "progress" event written to standard error as one line of JSON as it is sent.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "shell/headless_shell.h"
#include "subcommand.h"

namespace corvanel::tool {

// Waits for the command's answer, however long it takes.
shell::CallAnswer call_as_page(const ToolOptions& options, const std::string& name, nlohmann::json args);

}  // namespace corvanel::tool
