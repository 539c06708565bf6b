// The little-endian NBT encoding of the game's world files: the decoded tag value and the two
// primitive readers (one payload of a given tag id, one string payload) that level.dat decoding is
// built from, and a reader that only checks a payload and passes over it. Reading only; nothing in
// the system writes NBT. Every function is pure: it works on the borrowed bytes through a cursor
// and holds no state between calls.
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

// A decoded tree may take at most this many bytes of memory per byte of NBT data, plus the floor:
// a real level.dat takes a few, while data crafted as millions of empty tags would take dozens.
inline constexpr size_t kNbtMemoryPerDataByte = 16;
inline constexpr size_t kNbtMemoryFloor = 1 << 20;

// Where reading stands in the NBT data. Offsets in error texts count from the start of `data`.
struct NbtCursor {
  explicit NbtCursor(std::string_view nbt_data);

  // What the values kept from `data` may take in memory: kNbtMemoryPerDataByte per byte of data
  // plus kNbtMemoryFloor.
  size_t memory_budget() const;

  std::string_view data;  // borrowed; must outlive the cursor
  size_t position = 0;    // next byte to read
  size_t id_offset = 0;   // offset of the last tag-id byte read: where an unknown id is reported
  int depth = 0;          // Lists and Compounds open around `position`
  size_t memory_left;     // of the budget, for the values read_tag_payload keeps
};

// Lists and compounds nest by recursion; data nested deeper than this fails instead of exhausting
// the stack.
inline constexpr int kMaxNbtDepth = 512;

// Reads one payload of tag id `id` and advances the cursor past it. A failure drops the partial
// value; the texts are "unexpected end of NBT data at offset {}", "unknown NBT tag id {} at offset
// {}", "negative byte-array length" (and list, int-array, long-array), "NBT nested deeper than
// 512 levels at offset {}", "NBT data of {} bytes decodes to more than {} bytes" when the values
// would overrun the cursor's memory budget, and "in tag '{}'" around a failing compound entry.
Result<NbtTag> read_tag_payload(NbtCursor& cursor, uint8_t id);

// Checks one payload of tag id `id` and advances the cursor past it without keeping anything;
// gives the number of bytes passed over. The same failures as read_tag_payload except the memory
// budget, which it never touches.
Result<size_t> skip_tag_payload(NbtCursor& cursor, uint8_t id);

// Reads the payload of a Byte, Short, Int or Long (`id` 1 to 4) widened with its sign, without
// touching the memory budget. Fails with the unexpected-end text.
Result<int64_t> read_nbt_integer(NbtCursor& cursor, uint8_t id);

// The head of a List payload: its element id (recorded in `cursor.id_offset`) and its count; the
// caller reads the elements. Fails with the unexpected-end text or "negative list length".
struct NbtListHead {
  uint8_t element_id = 0;
  size_t count = 0;
};
Result<NbtListHead> read_nbt_list_head(NbtCursor& cursor);

// Whether `id` is Byte, Short, Int or Long.
constexpr bool is_nbt_integer_id(uint8_t id) { return id >= 1 && id <= 4; }

// Reads a String payload: an unsigned 16-bit length, then that many bytes, decoded as UTF-8 with
// each ill-formed subsequence replaced by U+FFFD.
Result<std::string> read_nbt_string(NbtCursor& cursor);

// Reads one tag-id byte and records its offset in `cursor.id_offset`.
Result<uint8_t> read_nbt_tag_id(NbtCursor& cursor);

}  // namespace corvanel
