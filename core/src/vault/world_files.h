// A world's level.dat summary, as the operations that move worlds read it.
#pragma once

#include <filesystem>
#include <optional>

#include "nbt/level_dat.h"

namespace corvanel {

// The summary of {world}/level.dat; none when it cannot be read or decoded.
std::optional<LevelSummary> read_world_summary(const std::filesystem::path& world);

}  // namespace corvanel
