// The program's command line: --automation (let a WebDriver session drive the window; the argument
// such a session's browser options pass) and the service options of tests (--service-ca FILE,
// --service-at HOST:PORT). Nothing else is taken.
#pragma once

#include <string>
#include <vector>

#include "net/service_redirect.h"
#include "util/error.h"

namespace corvanel {

struct ProgramOptions {
  bool automation = false;
  ServiceRedirect services;
};

// Reads the arguments after the program's name. Fails with "unknown option {}" or "missing value
// for {}".
Result<ProgramOptions> parse_program_options(const std::vector<std::string>& args);

}  // namespace corvanel
