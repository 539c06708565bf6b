// corvanel-tool copy SRC DST: a verified copy of a folder tree; prints {"files":N,"bytes":N}.
#include <iostream>

#include "subcommand.h"
#include "vault/verified_copy.h"

namespace corvanel::tool {
namespace {

int run_copy(const ToolOptions&, const std::vector<std::string>& args) {
  if (args.size() != 2) return usage_error("copy");
  Result<FileCounts> copied = copy_verified(args[0], args[1]);
  if (!copied.ok()) return fail(copied.error().text());
  nlohmann::ordered_json out;
  out["files"] = copied->files;
  out["bytes"] = copied->bytes;
  std::cout << out.dump() << "\n";
  return 0;
}

}  // namespace
}  // namespace corvanel::tool

CORVANEL_TOOL_SUBCOMMAND(copy, "copy", "SRC DST", "copy a folder tree and verify the copy (prints files and bytes)",
                         corvanel::tool::run_copy);
