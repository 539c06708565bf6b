// corvanel-tool fingerprint DIR: the world folder's fingerprint, an empty line when it has none.
#include <iostream>

#include "subcommand.h"
#include "vault/fingerprint.h"

namespace corvanel::tool {
namespace {

int run_fingerprint(const ToolOptions&, const std::vector<std::string>& args) {
  if (args.size() != 1) return usage_error("fingerprint");
  std::cout << world_fingerprint(args[0]) << "\n";
  return 0;
}

}  // namespace
}  // namespace corvanel::tool

CORVANEL_TOOL_SUBCOMMAND(fingerprint, "fingerprint", "DIR",
                         "print a world folder's fingerprint (an empty line when there is none)",
                         corvanel::tool::run_fingerprint);
