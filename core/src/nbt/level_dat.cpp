#include "nbt/level_dat.h"

namespace corvanel {
namespace {

int32_t load_i32_le(std::string_view bytes, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  return static_cast<int32_t>(v);
}

Result<NbtTag> read_root(NbtCursor& cursor) {
  CV_TRY_ASSIGN(uint8_t id, read_nbt_tag_id(cursor));
  if (id == 0) return Error("unexpected TAG_End at top level");
  CV_TRY_ASSIGN(std::string name, read_nbt_string(cursor));
  auto value = read_tag_payload(cursor, id);
  if (!value.ok()) return std::move(value).error().context("in tag '" + name + "'");
  return value;
}

std::optional<int64_t> integer_at(const NbtCompound& root, const char* key) {
  auto it = root.find(key);
  if (it == root.end()) return std::nullopt;
  return it->second.as_integer();
}

// The list's integer elements as signed decimals joined by "."; other elements are skipped.
std::optional<std::string> version_at(const NbtCompound& root, const char* key) {
  auto it = root.find(key);
  if (it == root.end()) return std::nullopt;
  const NbtList* list = it->second.get_if<NbtList>();
  if (!list) return std::nullopt;
  std::string text;
  bool first = true;
  for (const NbtTag& element : *list) {
    const std::optional<int64_t> n = element.as_integer();
    if (!n) continue;
    if (!first) text += '.';
    text += std::to_string(*n);
    first = false;
  }
  return text;
}

}  // namespace

Result<LevelDat> read_level_dat(std::string_view bytes) {
  if (bytes.size() < 8) {
    return Error("file too short for level.dat header (" + std::to_string(bytes.size()) + " bytes)");
  }
  LevelDat out;
  out.header_version = load_i32_le(bytes, 0);
  // Widened with its sign, so a negative length shows as its huge unsigned form and always fails.
  const auto claimed = static_cast<uint64_t>(static_cast<int64_t>(load_i32_le(bytes, 4)));
  const uint64_t present = bytes.size() - 8;
  if (claimed > present) {
    return Error("header claims " + std::to_string(claimed) + " payload bytes but only " +
                 std::to_string(present) + " present");
  }
  NbtCursor cursor(bytes.substr(8, static_cast<size_t>(claimed)));
  auto root = read_root(cursor);
  if (!root.ok()) return std::move(root).error().context("reading root tag");
  NbtCompound* compound = std::get_if<NbtCompound>(&root->value);
  if (!compound) return Error("root tag is not a compound");
  out.root = std::move(*compound);
  return out;
}

Result<LevelSummary> read_level_summary(std::string_view bytes) {
  CV_TRY_ASSIGN(LevelDat level, read_level_dat(bytes));
  const NbtCompound& root = level.root;
  LevelSummary summary;
  if (auto it = root.find("LevelName"); it != root.end()) {
    if (const std::string* name = it->second.get_if<std::string>()) summary.level_name = *name;
  }
  summary.random_seed = integer_at(root, "RandomSeed");
  summary.game_type = integer_at(root, "GameType");
  summary.difficulty = integer_at(root, "Difficulty");
  summary.last_played = integer_at(root, "LastPlayed");
  summary.last_opened_with_version = version_at(root, "lastOpenedWithVersion");
  summary.header_version = level.header_version;
  return summary;
}

}  // namespace corvanel
