/*
 * Walks the arguments once, left to right, and stops at the first it cannot take, so a failure
 * gives back no partly filled options.
 */
#include "startup/program_options.h"

namespace corvanel {

Result<ProgramOptions> parse_program_options(const std::vector<std::string>& args) {
  ProgramOptions options;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& flag = args[i];
    if (flag == "--automation") {
      options.automation = true;
      continue;
    }
    if (flag != "--service-ca" && flag != "--service-at") return Error("unknown option " + flag);
    if (i + 1 >= args.size()) return Error("missing value for " + flag);
    // The increment consumes the value, so in "--service-ca --automation" the second word is the
    // file.
    take_service_redirect_option(flag, args[++i], options.services);
  }
  return options;
}

}  // namespace corvanel
