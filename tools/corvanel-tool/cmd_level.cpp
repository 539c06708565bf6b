// level FILE: the LevelSummary of a level.dat file as one JSON object, absent fields as null.
#include "nbt/level_dat.h"
#include "subcommand.h"
#include "util/file_io.h"
#include "util/file_steps.h"

namespace corvanel::tool {
namespace {

template <typename T>
nlohmann::ordered_json or_null(const std::optional<T>& v) {
  return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

int run_level(const ToolOptions&, const std::vector<std::string>& args) {
  if (args.size() != 1) return usage_error("level");
  const std::filesystem::path path = args[0];
  auto bytes = read_whole_file(path);
  if (!bytes.ok()) return fail(std::move(bytes).error().context(reading_step(path)).text());
  auto summary = read_level_summary(*bytes);
  if (!summary.ok()) return fail(summary.error().text());
  nlohmann::ordered_json out;
  out["level_name"] = or_null(summary->level_name);
  out["random_seed"] = or_null(summary->random_seed);
  out["game_type"] = or_null(summary->game_type);
  out["difficulty"] = or_null(summary->difficulty);
  out["last_played"] = or_null(summary->last_played);
  out["last_opened_with_version"] = or_null(summary->last_opened_with_version);
  out["header_version"] = summary->header_version;
  return print_json(out);
}

}  // namespace

CORVANEL_TOOL_SUBCOMMAND(level, "level", "FILE", "print the summary of a level.dat as JSON", run_level);

}  // namespace corvanel::tool
