#include "nbt/nbt_reader.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <type_traits>

#include "util/text.h"

namespace corvanel {
namespace {

// Every payload reader comes in two forms: one that keeps the decoded value (Keep = true, giving
// an NbtTag) and one that only checks the bytes and moves past them (giving Skipped). Both fail
// alike, with the same texts at the same offsets; the checking form allocates nothing, so data
// that would decode into a huge tree costs only the time to walk it.
struct Skipped {};
template <bool Keep>
using Payload = std::conditional_t<Keep, NbtTag, Skipped>;

Error unexpected_end(size_t offset) {
  return Error("unexpected end of NBT data at offset " + std::to_string(offset));
}

// The next `n` bytes, or the unexpected-end error at the item's first byte when they are not all
// there.
Result<std::string_view> take(NbtCursor& c, size_t n) {
  if (n > c.data.size() - c.position) return unexpected_end(c.position);
  std::string_view bytes = c.data.substr(c.position, n);
  c.position += n;
  return bytes;
}

// Moves past `count` items of `size` bytes each; when they do not all fit, fails at the first
// item that is missing, as reading them one by one would.
Result<Skipped> skip_items(NbtCursor& c, size_t count, size_t size) {
  const size_t whole = (c.data.size() - c.position) / size;
  if (count > whole) return unexpected_end(c.position + whole * size);
  c.position += count * size;
  return Skipped{};
}

// Counts what a kept value will hold in memory against the cursor's budget; the error when the
// budget is spent.
std::optional<Error> charge(NbtCursor& c, size_t bytes) {
  if (bytes > c.memory_left) {
    return Error("NBT data of " + std::to_string(c.data.size()) + " bytes decodes to more than " +
                 std::to_string(c.memory_budget()) + " bytes");
  }
  c.memory_left -= bytes;
  return std::nullopt;
}

template <typename U>
U load_le(const char* p) {
  U v = 0;
  for (size_t i = 0; i < sizeof(U); ++i) v |= static_cast<U>(static_cast<unsigned char>(p[i])) << (8 * i);
  return v;
}

// A fixed-size little-endian number of type T (an integer or an IEEE 754 float).
template <typename T>
Result<T> read_number(NbtCursor& c) {
  using U = std::conditional_t<sizeof(T) == 1, uint8_t,
                               std::conditional_t<sizeof(T) == 2, uint16_t,
                                                  std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>>;
  CV_TRY_ASSIGN(std::string_view bytes, take(c, sizeof(T)));
  return std::bit_cast<T>(load_le<U>(bytes.data()));
}

// A count or length field: signed 32-bit; negative values fail with `negative_message`.
Result<size_t> read_count(NbtCursor& c, const char* negative_message) {
  CV_TRY_ASSIGN(int32_t count, read_number<int32_t>(c));
  if (count < 0) return Error(negative_message);
  return static_cast<size_t>(count);
}

template <bool Keep>
Result<Payload<Keep>> payload(NbtCursor& c, uint8_t id);

template <bool Keep, typename T>
Result<Payload<Keep>> read_scalar(NbtCursor& c) {
  CV_TRY_ASSIGN(T v, read_number<T>(c));
  if constexpr (Keep) {
    if (auto over = charge(c, sizeof(NbtTag))) return std::move(*over);
    return NbtTag{v};
  } else {
    (void)v;
    return Skipped{};
  }
}

template <bool Keep, typename T>
Result<Payload<Keep>> read_number_array(NbtCursor& c, const char* negative_message) {
  CV_TRY_ASSIGN(size_t count, read_count(c, negative_message));
  if constexpr (!Keep) {
    return skip_items(c, count, sizeof(T));
  } else {
    std::vector<T> values;
    // Reserve only what the bytes left could hold; a larger count fails at its first missing element.
    const size_t room = std::min(count, (c.data.size() - c.position) / sizeof(T));
    // Fails before the charge when the elements are not all there, so a short array reports
    // its first missing element.
    if (room < count) return skip_items(c, count, sizeof(T)).error();
    if (auto over = charge(c, sizeof(NbtTag) + room * sizeof(T))) return std::move(*over);
    values.reserve(room);
    for (size_t i = 0; i < count; ++i) {
      CV_TRY_ASSIGN(T v, read_number<T>(c));
      values.push_back(v);
    }
    return NbtTag{std::move(values)};
  }
}

template <bool Keep>
Result<Payload<Keep>> read_byte_array(NbtCursor& c) {
  CV_TRY_ASSIGN(size_t length, read_count(c, "negative byte-array length"));
  CV_TRY_ASSIGN(std::string_view bytes, take(c, length));
  if constexpr (Keep) {
    if (auto over = charge(c, sizeof(NbtTag) + bytes.size())) return std::move(*over);
    return NbtTag{NbtByteArray(bytes.begin(), bytes.end())};
  } else {
    return Skipped{};
  }
}

// A String payload's raw bytes: the unsigned 16-bit length, then that many bytes.
Result<std::string_view> read_string_bytes(NbtCursor& c) {
  CV_TRY_ASSIGN(uint16_t length, read_number<uint16_t>(c));
  return take(c, length);
}

template <bool Keep>
Result<Payload<Keep>> read_string(NbtCursor& c) {
  CV_TRY_ASSIGN(std::string_view bytes, read_string_bytes(c));
  if constexpr (Keep) {
    if (auto over = charge(c, sizeof(NbtTag) + bytes.size())) return std::move(*over);
    return NbtTag{utf8_lossy(bytes)};
  } else {
    return Skipped{};
  }
}

// The fewest bytes a payload of each tag id takes (an unknown id counts as one byte).
size_t min_payload_size(uint8_t id) {
  static constexpr size_t kSizes[] = {1, 1, 2, 4, 8, 4, 8, 4, 2, 5, 1, 4, 4};
  return id < std::size(kSizes) ? kSizes[id] : 1;
}

template <bool Keep>
Result<Payload<Keep>> read_list(NbtCursor& c) {
  CV_TRY_ASSIGN(const NbtListHead head, read_nbt_list_head(c));
  const auto [element_id, count] = head;
  if constexpr (!Keep) {
    // Fixed-size elements are passed over in one step.
    if (count > 0 && element_id >= 1 && element_id <= 6) return skip_items(c, count, min_payload_size(element_id));
  }
  NbtList elements;
  if constexpr (Keep) {
    if (auto over = charge(c, sizeof(NbtTag))) return std::move(*over);
    // Reserve no more than the bytes left could hold and the budget allows; a larger count fails
    // at its first missing element, and the list grows as elements are read and counted.
    elements.reserve(std::min({count, (c.data.size() - c.position) / min_payload_size(element_id),
                               c.memory_left / sizeof(NbtTag)}));
  }
  // An unknown element id fails at the first element, while `c.id_offset` still names the
  // element-id byte; with count 0 the id is never used.
  for (size_t i = 0; i < count; ++i) {
    CV_TRY_ASSIGN(Payload<Keep> element, payload<Keep>(c, element_id));
    if constexpr (Keep) {
      elements.push_back(std::move(element));
    } else {
      (void)element;
    }
  }
  if constexpr (Keep) {
    return NbtTag{std::move(elements)};
  } else {
    return Skipped{};
  }
}

// The memory one compound entry takes beside its value: the name and the hash table's links.
constexpr size_t kCompoundEntryCost = sizeof(std::string) + 4 * sizeof(void*);

template <bool Keep>
Result<Payload<Keep>> read_compound(NbtCursor& c) {
  NbtCompound entries;
  if constexpr (Keep) {
    if (auto over = charge(c, sizeof(NbtTag))) return std::move(*over);
  }
  for (;;) {
    CV_TRY_ASSIGN(uint8_t id, read_nbt_tag_id(c));
    if (id == 0) break;
    CV_TRY_ASSIGN(std::string_view raw_name, read_string_bytes(c));
    auto value = payload<Keep>(c, id);
    if (!value.ok()) return std::move(value).error().context("in tag '" + utf8_lossy(raw_name) + "'");
    if constexpr (Keep) {
      if (auto over = charge(c, kCompoundEntryCost + raw_name.size())) return std::move(*over);
      // The last duplicate wins.
      entries.insert_or_assign(utf8_lossy(raw_name), std::move(value).value());
    }
  }
  if constexpr (Keep) {
    return NbtTag{std::move(entries)};
  } else {
    return Skipped{};
  }
}

template <bool Keep>
Result<Payload<Keep>> payload(NbtCursor& c, uint8_t id) {
  switch (static_cast<NbtTagId>(id)) {
    case NbtTagId::Byte: return read_scalar<Keep, int8_t>(c);
    case NbtTagId::Short: return read_scalar<Keep, int16_t>(c);
    case NbtTagId::Int: return read_scalar<Keep, int32_t>(c);
    case NbtTagId::Long: return read_scalar<Keep, int64_t>(c);
    case NbtTagId::Float: return read_scalar<Keep, float>(c);
    case NbtTagId::Double: return read_scalar<Keep, double>(c);
    case NbtTagId::ByteArray: return read_byte_array<Keep>(c);
    case NbtTagId::String: return read_string<Keep>(c);
    case NbtTagId::List:
    case NbtTagId::Compound: {
      if (c.depth >= kMaxNbtDepth) {
        return Error("NBT nested deeper than " + std::to_string(kMaxNbtDepth) + " levels at offset " +
                     std::to_string(c.position));
      }
      ++c.depth;
      auto value = id == static_cast<uint8_t>(NbtTagId::List) ? read_list<Keep>(c) : read_compound<Keep>(c);
      --c.depth;
      return value;
    }
    case NbtTagId::IntArray: return read_number_array<Keep, int32_t>(c, "negative int-array length");
    case NbtTagId::LongArray: return read_number_array<Keep, int64_t>(c, "negative long-array length");
    case NbtTagId::End: break;
  }
  return Error("unknown NBT tag id " + std::to_string(id) + " at offset " + std::to_string(c.id_offset));
}

}  // namespace

NbtCursor::NbtCursor(std::string_view nbt_data)
    : data(nbt_data), memory_left(memory_budget()) {}

size_t NbtCursor::memory_budget() const { return data.size() * kNbtMemoryPerDataByte + kNbtMemoryFloor; }

std::optional<int64_t> NbtTag::as_integer() const {
  switch (id()) {
    case NbtTagId::Byte: return std::get<int8_t>(value);
    case NbtTagId::Short: return std::get<int16_t>(value);
    case NbtTagId::Int: return std::get<int32_t>(value);
    case NbtTagId::Long: return std::get<int64_t>(value);
    default: return std::nullopt;
  }
}

Result<uint8_t> read_nbt_tag_id(NbtCursor& cursor) {
  const size_t at = cursor.position;
  CV_TRY_ASSIGN(uint8_t id, read_number<uint8_t>(cursor));
  cursor.id_offset = at;
  return id;
}

Result<std::string> read_nbt_string(NbtCursor& cursor) {
  CV_TRY_ASSIGN(std::string_view bytes, read_string_bytes(cursor));
  return utf8_lossy(bytes);
}

Result<NbtTag> read_tag_payload(NbtCursor& cursor, uint8_t id) { return payload<true>(cursor, id); }

Result<size_t> skip_tag_payload(NbtCursor& cursor, uint8_t id) {
  const size_t start = cursor.position;
  auto skipped = payload<false>(cursor, id);
  if (!skipped.ok()) return std::move(skipped).error();
  return cursor.position - start;
}

namespace {

template <typename T>
Result<int64_t> read_widened(NbtCursor& cursor) {
  CV_TRY_ASSIGN(T v, read_number<T>(cursor));
  return static_cast<int64_t>(v);
}

}  // namespace

Result<int64_t> read_nbt_integer(NbtCursor& cursor, uint8_t id) {
  switch (static_cast<NbtTagId>(id)) {
    case NbtTagId::Byte: return read_widened<int8_t>(cursor);
    case NbtTagId::Short: return read_widened<int16_t>(cursor);
    case NbtTagId::Int: return read_widened<int32_t>(cursor);
    case NbtTagId::Long: return read_number<int64_t>(cursor);
    default: break;
  }
  return Error("NBT tag id " + std::to_string(id) + " is not an integer");
}

Result<NbtListHead> read_nbt_list_head(NbtCursor& cursor) {
  NbtListHead head;
  CV_TRY_ASSIGN(head.element_id, read_nbt_tag_id(cursor));
  CV_TRY_ASSIGN(head.count, read_count(cursor, "negative list length"));
  return head;
}

}  // namespace corvanel
