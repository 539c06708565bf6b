#include "game/running_game.h"

#include <algorithm>

#include "game/process_list.h"

namespace corvanel {

bool is_game_process(std::string_view name) {
  if (name == "mcpelauncher-client") return true;
  // Full Unicode lower-casing maps no character outside ASCII onto the letters of "minecraft"
  // (the only non-ASCII characters that lower-case to ASCII are U+0130, to "i" plus a combining
  // dot, and the Kelvin sign, to "k"), so folding ASCII letters alone finds the same names.
  static constexpr std::string_view kNeedle = "minecraft";
  if (name.size() < kNeedle.size()) return false;
  for (size_t start = 0; start + kNeedle.size() <= name.size(); ++start) {
    size_t i = 0;
    while (i < kNeedle.size()) {
      char c = name[start + i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != kNeedle[i]) break;
      ++i;
    }
    if (i == kNeedle.size()) return true;
  }
  return false;
}

std::vector<std::string> running_process_names() {
  std::vector<std::string> names;
  for (std::string& name : process_names()) {
    if (is_game_process(name)) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

Status ensure_game_closed() {
  const std::vector<std::string> names = running_process_names();
  if (names.empty()) return {};
  std::string joined;
  for (const std::string& name : names) {
    if (!joined.empty()) joined += ", ";
    joined += name;
  }
  return Error("Minecraft is running (" + joined + ") \u2014 close the game before moving world data");
}

}  // namespace corvanel
