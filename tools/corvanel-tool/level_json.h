// The JSON form of a LevelSummary shared by the subcommands that print one (absent fields as null).
#pragma once

#include <nlohmann/json.hpp>
#include <optional>

#include "nbt/level_dat.h"

namespace corvanel::tool {

template <typename T>
nlohmann::ordered_json or_null(const std::optional<T>& v) {
  return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

inline nlohmann::ordered_json level_summary_json(const LevelSummary& summary) {
  nlohmann::ordered_json out;
  out["level_name"] = or_null(summary.level_name);
  out["random_seed"] = or_null(summary.random_seed);
  out["game_type"] = or_null(summary.game_type);
  out["difficulty"] = or_null(summary.difficulty);
  out["last_played"] = or_null(summary.last_played);
  out["last_opened_with_version"] = or_null(summary.last_opened_with_version);
  out["header_version"] = summary.header_version;
  return out;
}

}  // namespace corvanel::tool
