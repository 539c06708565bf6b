// libFuzzer target: any bytes given to the level.dat reader give a summary or an error, never a
// crash, a hang or an allocation beyond what the input can hold. The summary, which walks the data
// without building the tree, must agree with the tree reader: the same failures with the same
// texts (only the tree can run out of its memory budget), and the values the tree's root holds.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "nbt/level_dat.h"

namespace {

using corvanel::NbtCompound;

// The summary as the tree gives it: each key's value when it has an accepted type.
corvanel::LevelSummary summary_of_tree(const corvanel::LevelDat& level) {
  const NbtCompound& root = level.root;
  auto at = [&](const char* key) -> const corvanel::NbtTag* {
    auto it = root.find(key);
    return it == root.end() ? nullptr : &it->second;
  };
  auto integer = [&](const char* key) -> std::optional<int64_t> {
    const corvanel::NbtTag* tag = at(key);
    return tag ? tag->as_integer() : std::nullopt;
  };
  corvanel::LevelSummary s;
  if (const corvanel::NbtTag* name = at("LevelName")) {
    if (const std::string* text = name->get_if<std::string>()) s.level_name = *text;
  }
  s.random_seed = integer("RandomSeed");
  s.game_type = integer("GameType");
  s.difficulty = integer("Difficulty");
  s.last_played = integer("LastPlayed");
  if (const corvanel::NbtTag* version = at("lastOpenedWithVersion")) {
    if (const corvanel::NbtList* list = version->get_if<corvanel::NbtList>()) {
      std::string text;
      for (const corvanel::NbtTag& element : *list) {
        if (auto n = element.as_integer()) text += (text.empty() ? "" : ".") + std::to_string(*n);
      }
      s.last_opened_with_version = text;
    }
  }
  s.header_version = level.header_version;
  return s;
}

bool same(const corvanel::LevelSummary& a, const corvanel::LevelSummary& b) {
  return a.level_name == b.level_name && a.random_seed == b.random_seed && a.game_type == b.game_type &&
         a.difficulty == b.difficulty && a.last_played == b.last_played &&
         a.last_opened_with_version == b.last_opened_with_version && a.header_version == b.header_version;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto summary = corvanel::read_level_summary(bytes);
  auto tree = corvanel::read_level_dat(bytes);
  if (!tree.ok() && tree.error().chain().back().starts_with("NBT data of ")) return 0;
  if (summary.ok() != tree.ok()) __builtin_trap();
  if (!summary.ok()) {
    if (summary.error().text() != tree.error().text()) __builtin_trap();
    return 0;
  }
  if (!same(*summary, summary_of_tree(*tree))) __builtin_trap();
  return 0;
}
