/*
 * Checks the start of an entry name, then resolves its components on a stack and joins what
 * remains into a relative path.
 */
#include "zip/entry_path.h"

#include <string>
#include <vector>

namespace corvanel::zip {

std::optional<std::filesystem::path> enclosed_path(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return std::nullopt;
  auto is_sep = [](char c) { return c == '/' || c == '\\'; };
  if (!name.empty() && is_sep(name.front())) return std::nullopt;
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
    return std::nullopt;
  }
  std::vector<std::string_view> parts;
  size_t start = 0;
  // Using <= gives an empty name or a trailing separator one last empty part, which is skipped.
  while (start <= name.size()) {
    size_t end = start;
    while (end < name.size() && !is_sep(name[end])) ++end;
    std::string_view part = name.substr(start, end - start);
    if (part == "..") {
      // Checked at each step, so "a/../../b" is refused at the second ".." although a name
      // follows.
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::filesystem::path out;
  for (auto part : parts) out /= std::string(part);
  return out;
}

}  // namespace corvanel::zip
