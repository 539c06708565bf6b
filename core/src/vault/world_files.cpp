/*
 * Loads a world's level.dat under a size limit, then decodes the bytes into a summary.
 */
#include "vault/world_files.h"

#include <system_error>

#include "util/file_io.h"

namespace corvanel {

namespace fs = std::filesystem;

std::optional<LevelSummary> read_world_summary(const fs::path& world) {
  auto bytes = read_whole_file(world / "level.dat", kMaxLevelDatBytes);
  if (!bytes.ok()) return std::nullopt;
  auto summary = read_level_summary(*bytes);
  // The error is dropped here too, so callers cannot tell an unreadable file from an undecodable
  // one.
  if (!summary.ok()) return std::nullopt;
  return std::move(summary).value();
}

}  // namespace corvanel
