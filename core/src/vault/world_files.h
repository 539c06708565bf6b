// Small file steps shared by the operations that move worlds: whether a path is a regular file and
// a world's level.dat summary.
#pragma once

#include <filesystem>
#include <optional>

#include "nbt/level_dat.h"

namespace corvanel {

// True when `path` is a regular file (links followed); false when it cannot be looked at.
bool is_regular_file_at(const std::filesystem::path& path);

// The summary of {world}/level.dat; none when it cannot be read or decoded.
std::optional<LevelSummary> read_world_summary(const std::filesystem::path& world);

}  // namespace corvanel
