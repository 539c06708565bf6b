// The subcommand registry of corvanel-tool. Every subcommand is a file of its own that registers
// itself with CORVANEL_TOOL_SUBCOMMAND; main() parses the global options and dispatches by name.
// Conventions: results on standard output (JSON records use the system's field names, absent
// values as null); on failure the error text on standard error and exit status 1.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "net/http_client.h"
#include "net/service_redirect.h"
#include "util/error.h"

namespace corvanel::tool {

// Global options, given before the subcommand.
struct ToolOptions {
  std::optional<std::filesystem::path> vault;       // --vault DIR: use this vault for the run
  ServiceRedirect services;                    // --service-ca FILE, --service-at HOST:PORT
};

using SubcommandFn = int (*)(const ToolOptions& options, const std::vector<std::string>& args);

struct Subcommand {
  const char* name;
  const char* usage;    // the arguments, e.g. "FILE"
  const char* summary;  // one line for --help
  SubcommandFn run;
};

struct Registration {
  explicit Registration(Subcommand command);
};

const std::vector<Subcommand>& subcommands();

// Prints `text` to standard error and returns exit status 1.
int fail(const std::string& text);
// Prints the usage line of `name` to standard error and returns exit status 2.
int usage_error(const char* name);
// Prints `value` as JSON (two-space indent) on standard output and returns 0.
int print_json(const nlohmann::ordered_json& value);

// The transport settings of --service-ca and --service-at: trust that CA besides the system's and
// send every service request to HOST:PORT (keeping the production host names). main() installs
// them as the default for the run, so every service request the tool makes uses them.
Result<TransportSettings> service_transport(const ToolOptions& options);

}  // namespace corvanel::tool

#define CORVANEL_TOOL_SUBCOMMAND(ident, name, usage, summary, fn) \
  static const ::corvanel::tool::Registration ident##_registration({name, usage, summary, fn})
