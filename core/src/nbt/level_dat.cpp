#include "nbt/level_dat.h"

namespace corvanel {
namespace {

int32_t load_i32_le(std::string_view bytes, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  return static_cast<int32_t>(v);
}

struct LevelDatFile {
  int32_t header_version = 0;
  std::string_view nbt;  // the claimed payload
};

Result<LevelDatFile> split_header(std::string_view bytes) {
  if (bytes.size() < 8) {
    return Error("file too short for level.dat header (" + std::to_string(bytes.size()) + " bytes)");
  }
  // Widened with its sign, so a negative length shows as its huge unsigned form and always fails.
  const auto claimed = static_cast<uint64_t>(static_cast<int64_t>(load_i32_le(bytes, 4)));
  const uint64_t present = bytes.size() - 8;
  if (claimed > present) {
    return Error("header claims " + std::to_string(claimed) + " payload bytes but only " +
                 std::to_string(present) + " present");
  }
  return LevelDatFile{load_i32_le(bytes, 0), bytes.substr(8, static_cast<size_t>(claimed))};
}

// The root tag's id and name, and the cursor at its payload.
struct RootHead {
  uint8_t id = 0;
  std::string name;
};

Result<RootHead> read_root_head(NbtCursor& cursor) {
  RootHead head;
  CV_TRY_ASSIGN(head.id, read_nbt_tag_id(cursor));
  if (head.id == 0) return Error("unexpected TAG_End at top level");
  CV_TRY_ASSIGN(head.name, read_nbt_string(cursor));
  return head;
}

// A failure in the root's payload, in the contexts the tree reader gives it.
Error in_root(const std::string& root_name, Error error) {
  return std::move(error.context("in tag '" + root_name + "'").context("reading root tag"));
}

Result<NbtTag> read_root(NbtCursor& cursor) {
  CV_TRY_ASSIGN(RootHead head, read_root_head(cursor));
  auto value = read_tag_payload(cursor, head.id);
  if (!value.ok()) return std::move(value).error().context("in tag '" + head.name + "'");
  return value;
}

// The version text of a List payload: its integer elements as signed decimals joined by "."; a
// list of another element type gives the empty text. Elements are read one by one, never kept.
Result<std::string> read_version_list(NbtCursor& cursor) {
  CV_TRY_ASSIGN(const NbtListHead head, read_nbt_list_head(cursor));
  std::string text;
  for (size_t i = 0; i < head.count; ++i) {
    if (!is_nbt_integer_id(head.element_id)) {
      CV_TRY_ASSIGN(size_t skipped, skip_tag_payload(cursor, head.element_id));
      (void)skipped;
      continue;
    }
    CV_TRY_ASSIGN(int64_t n, read_nbt_integer(cursor, head.element_id));
    if (i > 0) text += '.';
    text += std::to_string(n);
  }
  return text;
}

// Reads one entry of the root compound into the summary: a summary key's payload as its field
// takes it, every other payload only checked. The last entry of a name decides, so a later entry
// of a type the field does not take leaves it absent. Gives whether the entry was a summary key.
Result<bool> read_summary_entry(NbtCursor& cursor, uint8_t id, std::string_view name,
                                LevelSummary& s) {
  std::optional<int64_t>* integer = name == "RandomSeed"   ? &s.random_seed
                                    : name == "GameType"   ? &s.game_type
                                    : name == "Difficulty" ? &s.difficulty
                                    : name == "LastPlayed" ? &s.last_played
                                                           : nullptr;
  std::optional<std::string>* text = name == "LevelName"               ? &s.level_name
                                     : name == "lastOpenedWithVersion" ? &s.last_opened_with_version
                                                                       : nullptr;
  const uint8_t text_id = name == "LevelName" ? static_cast<uint8_t>(NbtTagId::String)
                                              : static_cast<uint8_t>(NbtTagId::List);
  if (integer && is_nbt_integer_id(id)) {
    CV_TRY_ASSIGN(*integer, read_nbt_integer(cursor, id));
    return true;
  }
  if (text && id == text_id) {
    if (id == static_cast<uint8_t>(NbtTagId::String)) {
      CV_TRY_ASSIGN(*text, read_nbt_string(cursor));
    } else {
      CV_TRY_ASSIGN(*text, read_version_list(cursor));
    }
    return true;
  }
  CV_TRY_ASSIGN(size_t skipped, skip_tag_payload(cursor, id));
  (void)skipped;
  if (integer) integer->reset();
  if (text) text->reset();
  return integer || text;
}

// The root compound's entries, read as the tree reader reads them (one level of nesting open, the
// same errors and contexts) but keeping only the summary's values.
Result<bool> read_summary_root(NbtCursor& cursor, LevelSummary& summary) {
  cursor.depth = 1;
  for (;;) {
    CV_TRY_ASSIGN(uint8_t id, read_nbt_tag_id(cursor));
    if (id == 0) return true;
    CV_TRY_ASSIGN(std::string name, read_nbt_string(cursor));
    auto read = read_summary_entry(cursor, id, name, summary);
    if (!read.ok()) return std::move(read).error().context("in tag '" + name + "'");
  }
}

}  // namespace

Result<LevelDat> read_level_dat(std::string_view bytes) {
  CV_TRY_ASSIGN(const LevelDatFile file, split_header(bytes));
  NbtCursor cursor(file.nbt);
  auto root = read_root(cursor);
  if (!root.ok()) return std::move(root).error().context("reading root tag");
  NbtCompound* compound = std::get_if<NbtCompound>(&root->value);
  if (!compound) return Error("root tag is not a compound");
  LevelDat out;
  out.root = std::move(*compound);
  out.header_version = file.header_version;
  return out;
}

Result<LevelSummary> read_level_summary(std::string_view bytes) {
  CV_TRY_ASSIGN(const LevelDatFile file, split_header(bytes));
  NbtCursor cursor(file.nbt);
  LevelSummary summary;
  summary.header_version = file.header_version;
  auto head = read_root_head(cursor);
  if (!head.ok()) return std::move(head).error().context("reading root tag");
  if (head->id != static_cast<uint8_t>(NbtTagId::Compound)) {
    // Another root type is checked in full before it is refused, as the tree reader does.
    auto skipped = skip_tag_payload(cursor, head->id);
    if (!skipped.ok()) return in_root(head->name, std::move(skipped).error());
    return Error("root tag is not a compound");
  }
  auto read = read_summary_root(cursor, summary);
  if (!read.ok()) return in_root(head->name, std::move(read).error());
  return summary;
}

}  // namespace corvanel
