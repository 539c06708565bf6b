// The little-endian NBT encoding of the game's world files: the decoded tag value and the two
// primitive readers (one payload of a given tag id, one string payload) that level.dat decoding is
// built from. Reading only; nothing in the system writes NBT. Every function is pure: it works on
// the borrowed bytes through a cursor and holds no state between calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "util/error.h"

namespace corvanel {

struct NbtTag;

using NbtByteArray = std::vector<uint8_t>;
using NbtList = std::vector<NbtTag>;                           // element values in file order
using NbtCompound = std::unordered_map<std::string, NbtTag>;  // name to value, no order kept
using NbtIntArray = std::vector<int32_t>;
using NbtLongArray = std::vector<int64_t>;

// The tag ids of the encoding; any other byte is not a tag.
enum class NbtTagId : uint8_t {
  End = 0,
  Byte = 1,
  Short = 2,
  Int = 3,
  Long = 4,
  Float = 5,
  Double = 6,
  ByteArray = 7,
  String = 8,
  List = 9,
  Compound = 10,
  IntArray = 11,
  LongArray = 12,
};

// One decoded value (built as NbtTag{value}). The alternatives are in tag-id order, so `id()` is
// the index plus one.
struct NbtTag {
  using Value = std::variant<int8_t, int16_t, int32_t, int64_t, float, double, NbtByteArray, std::string,
                             NbtList, NbtCompound, NbtIntArray, NbtLongArray>;

  NbtTagId id() const { return static_cast<NbtTagId>(value.index() + 1); }

  template <typename T>
  const T* get_if() const {
    return std::get_if<T>(&value);
  }

  // A Byte, Short, Int or Long widened with its sign; nullopt for every other type.
  std::optional<int64_t> as_integer() const;

  Value value;
};

// Where reading stands in the NBT data. Offsets in error texts count from the start of `data`.
struct NbtCursor {
  explicit NbtCursor(std::string_view nbt_data) : data(nbt_data) {}

  std::string_view data;  // borrowed; must outlive the cursor
  size_t position = 0;    // next byte to read
  size_t id_offset = 0;   // offset of the last tag-id byte read: where an unknown id is reported
  int depth = 0;          // Lists and Compounds open around `position`
};

// Lists and compounds nest by recursion; data nested deeper than this fails instead of exhausting
// the stack.
inline constexpr int kMaxNbtDepth = 512;

// Reads one payload of tag id `id` and advances the cursor past it. A failure drops the partial
// value; the texts are "unexpected end of NBT data at offset {}", "unknown NBT tag id {} at offset
// {}", "negative byte-array length" (and list, int-array, long-array), "NBT nested deeper than
// 512 levels at offset {}", and "in tag '{}'" around a failing compound entry.
Result<NbtTag> read_tag_payload(NbtCursor& cursor, uint8_t id);

// Reads a String payload: an unsigned 16-bit length, then that many bytes, decoded as UTF-8 with
// each ill-formed subsequence replaced by U+FFFD.
Result<std::string> read_nbt_string(NbtCursor& cursor);

// Reads one tag-id byte and records its offset in `cursor.id_offset`.
Result<uint8_t> read_nbt_tag_id(NbtCursor& cursor);

}  // namespace corvanel
