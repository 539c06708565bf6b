// level FILE: the LevelSummary of a level.dat file as one JSON object, absent fields as null.
#include "level_json.h"
#include "nbt/level_dat.h"
#include "subcommand.h"
#include "util/file_io.h"
#include "util/file_steps.h"

namespace corvanel::tool {
namespace {

int run_level(const ToolOptions&, const std::vector<std::string>& args) {
  if (args.size() != 1) return usage_error("level");
  const std::filesystem::path path = args[0];
  auto bytes = read_whole_file(path, kMaxLevelDatBytes);
  if (!bytes.ok()) return fail(std::move(bytes).error().context(reading_step(path)).text());
  auto summary = read_level_summary(*bytes);
  if (!summary.ok()) return fail(summary.error().text());
  return print_json(level_summary_json(*summary));
}

}  // namespace

CORVANEL_TOOL_SUBCOMMAND(level, "level", "FILE", "print the summary of a level.dat as JSON", run_level);

}  // namespace corvanel::tool
