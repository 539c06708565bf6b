// corvanel-tool export / unpack / name / seed: the .mcworld archive operations on real data.
#include <iostream>

#include "mcworld/mcworld.h"
#include "subcommand.h"

namespace corvanel::tool {
namespace {

// Hands both paths on as typed and prints the count export_mcworld yields. The count reaches
// std::cout only after the result has been checked, so a failed export prints no number.
int run_export(const ToolOptions&, const std::vector<std::string>& args) {
  if (args.size() != 2) return usage_error("export");
  auto files = export_mcworld(args[0], args[1]);
  if (!files.ok()) return fail(files.error().text());
  std::cout << *files << "\n";
  return 0;
}

int run_unpack(const ToolOptions&, const std::vector<std::string>& args) {
  if (args.size() != 2) return usage_error("unpack");
  auto files = import_mcworld(args[0], args[1]);
  if (!files.ok()) return fail(files.error().text());
  std::cout << *files << "\n";
  return 0;
}

int run_name(const ToolOptions&, const std::vector<std::string>& args) {
  if (args.size() != 1) return usage_error("name");
  // An archive that yields no name still ends with status 0, so a caller has to look at the line,
  // not the status.
  std::cout << archive_world_name(args[0]).value_or("") << "\n";
  return 0;
}

int run_seed(const ToolOptions&, const std::vector<std::string>& args) {
  if (args.size() != 1) return usage_error("seed");
  // The test is for a seed being there, not for its value. The newline stands outside the if, so
  // one line comes out either way: "42" for a seed of 42, an empty line for none.
  if (auto seed = archive_seed(args[0])) std::cout << *seed;
  std::cout << "\n";
  return 0;
}

}  // namespace

// `export` is a C++ keyword, so the identifier is export_cmd while the command word stays
// "export".
CORVANEL_TOOL_SUBCOMMAND(export_cmd, "export", "DIR OUT", "pack a world folder into a .mcworld archive; prints the number of files", run_export);
CORVANEL_TOOL_SUBCOMMAND(unpack, "unpack", "ARCHIVE DEST", "unpack a .mcworld archive into a new folder; prints the number of files", run_unpack);
CORVANEL_TOOL_SUBCOMMAND(name, "name", "ARCHIVE", "the world name stored in an archive, or an empty line", run_name);
CORVANEL_TOOL_SUBCOMMAND(seed, "seed", "ARCHIVE", "the seed of an archive's level.dat, or an empty line", run_seed);

}  // namespace corvanel::tool
