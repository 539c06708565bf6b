#include "packs/pack_json.h"

#include "packs/installed_packs.h"
#include "util/file_io.h"
#include "util/text.h"

namespace corvanel::packs_detail {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// nlohmann's messages start with "[json.exception.parse_error.101] "; the player needs the rest.
std::string without_exception_tag(std::string message) {
  if (!message.empty() && message.front() == '[') {
    const size_t end = message.find("] ");
    if (end != std::string::npos) message.erase(0, end + 2);
  }
  return message;
}

}  // namespace

Result<nlohmann::json> parse_game_json(std::string_view text) {
  while (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) text.remove_prefix(kByteOrderMark.size());
  try {
    return nlohmann::json::parse(text.begin(), text.end(), nullptr, true, false);
  } catch (const nlohmann::json::exception& e) {
    return Error(without_exception_tag(e.what()));
  }
}

nlohmann::json read_game_json_or_null(const std::filesystem::path& path) {
  // A pack list is a few lines; a huge one would cost seconds and gigabytes in the parsed tree.
  auto bytes = read_whole_file(path, kMaxPackTextBytes);
  if (!bytes.ok() || !is_valid_utf8(*bytes)) return nullptr;
  auto parsed = parse_game_json(*bytes);
  if (!parsed.ok()) return nullptr;
  return std::move(parsed).value();
}

const nlohmann::json& member(const nlohmann::json& value, const char* key) {
  static const nlohmann::json null_value;
  if (!value.is_object()) return null_value;
  auto it = value.find(key);
  return it == value.end() ? null_value : *it;
}

}  // namespace corvanel::packs_detail
