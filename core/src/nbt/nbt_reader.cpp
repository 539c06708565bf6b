#include "nbt/nbt_reader.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "util/text.h"

namespace corvanel {
namespace {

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

template <typename T>
Result<NbtTag> read_scalar(NbtCursor& c) {
  CV_TRY_ASSIGN(T v, read_number<T>(c));
  return NbtTag{v};
}

// A count or length field: signed 32-bit; negative values fail with `negative_message`.
Result<size_t> read_count(NbtCursor& c, const char* negative_message) {
  CV_TRY_ASSIGN(int32_t count, read_number<int32_t>(c));
  if (count < 0) return Error(negative_message);
  return static_cast<size_t>(count);
}

template <typename T>
Result<NbtTag> read_number_array(NbtCursor& c, const char* negative_message) {
  CV_TRY_ASSIGN(size_t count, read_count(c, negative_message));
  std::vector<T> values;
  // Reserve only what the bytes left could hold; a larger count fails at its first missing element.
  values.reserve(std::min(count, (c.data.size() - c.position) / sizeof(T)));
  for (size_t i = 0; i < count; ++i) {
    CV_TRY_ASSIGN(T v, read_number<T>(c));
    values.push_back(v);
  }
  return NbtTag{std::move(values)};
}

Result<NbtTag> read_byte_array(NbtCursor& c) {
  CV_TRY_ASSIGN(size_t length, read_count(c, "negative byte-array length"));
  CV_TRY_ASSIGN(std::string_view bytes, take(c, length));
  return NbtTag{NbtByteArray(bytes.begin(), bytes.end())};
}

Result<NbtTag> read_list(NbtCursor& c) {
  CV_TRY_ASSIGN(uint8_t element_id, read_nbt_tag_id(c));
  CV_TRY_ASSIGN(size_t count, read_count(c, "negative list length"));
  NbtList elements;
  // Every element takes at least one byte.
  elements.reserve(std::min(count, c.data.size() - c.position));
  // An unknown element id fails at the first element, while `c.id_offset` still names the
  // element-id byte; with count 0 the id is never used.
  for (size_t i = 0; i < count; ++i) {
    CV_TRY_ASSIGN(NbtTag element, read_tag_payload(c, element_id));
    elements.push_back(std::move(element));
  }
  return NbtTag{std::move(elements)};
}

Result<NbtTag> read_compound(NbtCursor& c) {
  NbtCompound entries;
  for (;;) {
    CV_TRY_ASSIGN(uint8_t id, read_nbt_tag_id(c));
    if (id == 0) break;
    CV_TRY_ASSIGN(std::string name, read_nbt_string(c));
    auto value = read_tag_payload(c, id);
    if (!value.ok()) return std::move(value).error().context("in tag '" + name + "'");
    entries.insert_or_assign(std::move(name), std::move(value).value());  // the last duplicate wins
  }
  return NbtTag{std::move(entries)};
}

}  // namespace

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
  CV_TRY_ASSIGN(uint16_t length, read_number<uint16_t>(cursor));
  CV_TRY_ASSIGN(std::string_view bytes, take(cursor, length));
  return utf8_lossy(bytes);
}

Result<NbtTag> read_tag_payload(NbtCursor& cursor, uint8_t id) {
  switch (static_cast<NbtTagId>(id)) {
    case NbtTagId::Byte: return read_scalar<int8_t>(cursor);
    case NbtTagId::Short: return read_scalar<int16_t>(cursor);
    case NbtTagId::Int: return read_scalar<int32_t>(cursor);
    case NbtTagId::Long: return read_scalar<int64_t>(cursor);
    case NbtTagId::Float: return read_scalar<float>(cursor);
    case NbtTagId::Double: return read_scalar<double>(cursor);
    case NbtTagId::ByteArray: return read_byte_array(cursor);
    case NbtTagId::String: {
      CV_TRY_ASSIGN(std::string v, read_nbt_string(cursor));
      return NbtTag{std::move(v)};
    }
    case NbtTagId::List:
    case NbtTagId::Compound: {
      if (cursor.depth >= kMaxNbtDepth) {
        return Error("NBT nested deeper than " + std::to_string(kMaxNbtDepth) + " levels at offset " +
                     std::to_string(cursor.position));
      }
      ++cursor.depth;
      auto value = id == static_cast<uint8_t>(NbtTagId::List) ? read_list(cursor) : read_compound(cursor);
      --cursor.depth;
      return value;
    }
    case NbtTagId::IntArray: return read_number_array<int32_t>(cursor, "negative int-array length");
    case NbtTagId::LongArray: return read_number_array<int64_t>(cursor, "negative long-array length");
    case NbtTagId::End: break;
  }
  return Error("unknown NBT tag id " + std::to_string(id) + " at offset " + std::to_string(cursor.id_offset));
}

}  // namespace corvanel
