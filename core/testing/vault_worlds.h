// World folders for vault tests: a level.dat built from a few fields (the little-endian NBT form
// the game writes), a world folder around it, and a library world with its record.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace corvanel::testing {

struct LevelFields {
  std::optional<std::string> level_name = std::nullopt;
  std::optional<int64_t> random_seed = std::nullopt;
  std::optional<int32_t> game_type = std::nullopt;
  std::optional<int64_t> last_played = std::nullopt;
  std::vector<int32_t> version = {};  // lastOpenedWithVersion, left out when empty...
  bool empty_version_list = false;     // ...unless an empty list is asked for
  // A list of this many empty compounds ahead of the fields: one byte each in the file, as a
  // crafted level.dat holds millions of them.
  uint32_t empty_tags = 0;
};

// The bytes of a level.dat holding these fields.
std::string level_dat_bytes(const LevelFields& fields);

// A world folder: level.dat from `fields` and a small db/ file whose content is `payload`.
void write_world_folder(const std::filesystem::path& world, const LevelFields& fields,
                        const std::string& payload = "chunk data");

// {root}/library/{id}/world as above, plus meta.json with `meta_json` when given.
std::filesystem::path write_library_world(const std::filesystem::path& root, const std::string& id,
                                          const LevelFields& fields,
                                          const std::optional<std::string>& meta_json = std::nullopt);

// {root}/library/{id}/world: where a library world's folder is.
std::filesystem::path world_dir(const std::filesystem::path& root, const std::string& id);

}  // namespace corvanel::testing
