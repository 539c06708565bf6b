// level.dat, the file at the root of every world folder that holds the world's settings: an 8-byte
// header (version, payload length; both signed 32-bit little-endian) followed by one named root
// tag in little-endian NBT. This module decodes it from bytes already in memory and picks out the
// few values the rest of the system needs. Pure functions, safe on any thread at once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "nbt/nbt_reader.h"
#include "util/error.h"

namespace corvanel {

// The decoded file: its root compound (the root's name is read and discarded) and the header
// version, which is carried along and never tested.
struct LevelDat {
  NbtCompound root;
  int32_t header_version = 0;
};

// What the system reads from a level.dat. Each field is absent when its key is missing from the
// root compound or holds a tag of a type that is not accepted.
struct LevelSummary {
  std::optional<std::string> level_name;  // "LevelName", a String
  std::optional<int64_t> random_seed;     // "RandomSeed", Byte/Short/Int/Long widened with its sign
  std::optional<int64_t> game_type;       // "GameType", likewise
  std::optional<int64_t> difficulty;      // "Difficulty", likewise
  std::optional<int64_t> last_played;     // "LastPlayed", likewise; not interpreted here
  // "lastOpenedWithVersion", a List: its integer elements joined by "." ("1.21.50.7.0"); a list
  // without integer elements gives the empty text.
  std::optional<std::string> last_opened_with_version;
  int32_t header_version = 0;  // the file header's version
};

// Decodes the whole file. Errors: "file too short for level.dat header ({} bytes)", "header claims
// {} payload bytes but only {} present", "reading root tag" around every failure in the root's id,
// name and payload (with "unexpected TAG_End at top level" for a root id of 0), and "root tag is
// not a compound", and the memory-budget text of read_tag_payload. Bytes after the claimed
// payload, and after the root tag inside it, are ignored.
Result<LevelDat> read_level_dat(std::string_view bytes);

// The summary of a level.dat; fails only where read_level_dat fails, with its error unchanged
// (save the tree's memory budget, which the summary does not need). Builds no tree: every payload
// is checked, but only the summary's values are kept, so crafted data of millions of empty tags
// costs the time to walk it and no memory.
Result<LevelSummary> read_level_summary(std::string_view bytes);

// How many bytes of a level.dat any reader takes: the game writes a few kilobytes, so a larger
// file is not one it wrote and is refused before it is decoded.
inline constexpr uint64_t kMaxLevelDatBytes = 64ull * 1024 * 1024;

}  // namespace corvanel
