/*
 * Finds the game's premium_cache folders and turns the pack folders below them into InstalledPack
 * records. list_installed_packs walks one root kind by kind and calls read_manifest per folder,
 * which parses manifest.json and passes name and description through pack_display_name, where
 * language files replace placeholders. Failures cost more the higher they occur: an unreadable
 * icon or language file is passed over, an unreadable manifest loses that one pack, and an
 * unlistable kind folder ends the listing. The functions share no mutable state.
 */
#include "packs/installed_packs.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <limits>

#include "packs/pack_json.h"
#include "platform/dir_listing.h"
#include "platform/environment.h"
#include "platform/folder_tree.h"
#include "util/base64.h"
#include "util/file_io.h"
#include "util/text.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using packs_detail::member;

// These are both the folder names below a root and the order in which the packs are listed.
constexpr const char* kKinds[] = {"world_templates", "resource_packs", "behavior_packs", "skin_packs"};
// pack_roots recognises the preview package by "Beta" in its name, so a new entry here needs its
// label checked there.
constexpr const char* kStorePackages[] = {"Microsoft.MinecraftUWP_8wekyb3d8bbwe",
                                          "Microsoft.MinecraftWindowsBeta_8wekyb3d8bbwe"};
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

struct IconCandidate {
  const char* file;
  const char* media_type;
};
// The order is the preference: the first candidate that can be used wins.
constexpr IconCandidate kIconCandidates[] = {
    {"world_icon.jpeg", "image/jpeg"}, {"pack_icon.png", "image/png"}, {"pack_icon.jpeg", "image/jpeg"}};

// A pack text file as UTF-8; absent when missing, unreadable, too large or not UTF-8.
Result<std::string> read_pack_text(const fs::path& path) {
  CV_TRY_ASSIGN(std::string bytes, read_whole_file(path, kMaxPackTextBytes));
  if (!is_valid_utf8(bytes)) return Error("file is not valid UTF-8 text");
  return bytes;
}

// The folder names of `folder` that are folders themselves (links followed), sorted by bytes when
// `sorted`. A listing that cannot be opened gives the error; entries that cannot be read are
// left out.
Result<std::vector<std::string>> sub_folders(const fs::path& folder, bool sorted) {
  CV_TRY_ASSIGN(DirListing listing, list_dir(folder));
  if (sorted) std::sort(listing.names.begin(), listing.names.end());
  std::vector<std::string> out;
  for (std::string& name : listing.names) {
    // The path is built from the name before the move empties it.
    if (path_is_folder(folder / name)) out.push_back(std::move(name));
  }
  return out;
}

void warn_skipped(std::string_view kind, const std::string& entry, const Error& failure) {
  // One write for the whole line, so warnings from threads running at once do not interleave.
  const std::string line =
      "warning: skipping " + std::string(kind) + "/" + utf8_lossy(entry) + ": " + failure.text() + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

std::optional<std::string> read_icon(const fs::path& folder) {
  for (const IconCandidate& candidate : kIconCandidates) {
    const fs::path path = folder / candidate.file;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) continue;
    // Sizes below 1 are ruled out first, so the cast to unsigned cannot turn a negative size into
    // a huge one. A folder with this name may pass the check; it is dropped when reading it fails.
    if (st.st_size < 1 || static_cast<uint64_t>(st.st_size) > kMaxPackIconBytes) continue;
    // The bound holds again while reading, in case the file grew after its size was taken.
    auto content = read_whole_file(path, kMaxPackIconBytes);
    if (!content.ok()) continue;
    return data_url(candidate.media_type, *content);
  }
  return std::nullopt;
}

std::string_view drop_leading_marks(std::string_view text) {
  while (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) text.remove_prefix(kByteOrderMark.size());
  return text;
}

// Goes through one language file. Returns the value of the exact key `text` at once, else the
// first "pack.name" value, else the first "skinpack." value; nullopt when the file has none.
std::optional<std::string> search_language_file(std::string_view content, std::string_view text) {
  std::optional<std::string> pack_name;
  std::optional<std::string> skin_pack_name;
  size_t pos = 0;
  // The "<=" gives the text after the last line feed its own pass, even when it is empty. For
  // "a=1\n", 4 bytes long, the passes start at 0 and 4; the second finds no line feed, sets pos to
  // 5 and so ends the loop.
  while (pos <= content.size()) {
    size_t end = content.find('\n', pos);
    const bool last = end == std::string_view::npos;
    if (last) end = content.size();
    std::string_view line = content.substr(pos, end - pos);
    if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos = end + 1;

    // Marks are dropped on every line, not just the first, and repeated ones go too; left in
    // place, they would become part of the key.
    line = drop_leading_marks(line);
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = trim_white_space(line.substr(0, eq));
    std::string_view value = line.substr(eq + 1);
    // Only a tab followed by "#" starts a comment: "Castle Kit\t#note" gives "Castle Kit", while
    // "A\tB" stays whole.
    if (const size_t comment = value.find("\t#"); comment != std::string_view::npos) value = value.substr(0, comment);
    value = trim_white_space(value);
    // An empty value is skipped before the keys are compared, so a later line with the same key
    // can still supply one.
    if (value.empty()) continue;
    // An exact match returns even when "pack.name" was seen on an earlier line. The check for an
    // empty text keeps a line such as "=x", whose key is empty, from matching.
    if (!text.empty() && key == text) return std::string(value);
    if (key == "pack.name" && !pack_name) pack_name = std::string(value);
    if (key.substr(0, 9) == "skinpack." && !skin_pack_name) skin_pack_name = std::string(value);
  }
  if (pack_name) return pack_name;
  return skin_pack_name;
}

std::string text_member(const json& value, const char* key, std::string fallback) {
  const json& m = member(value, key);
  return m.is_string() ? m.get<std::string>() : std::move(fallback);
}

}  // namespace

bool is_placeholder_text(std::string_view text) {
  if (text == "<unnamed>") return true;
  return text.substr(0, 5) == "pack." && text.find(' ') == std::string_view::npos;
}

std::string version_text(const json& value) {
  if (value.is_array()) {
    std::string out;
    bool first = true;
    for (const json& element : value) {
      int64_t number = 0;
      // The parser stores non-negative integers as unsigned, and is_number_integer is true for
      // both sorts, so parsed input reaches this branch only with negative numbers.
      if (element.is_number_integer() && !element.is_number_unsigned()) {
        number = element.get<int64_t>();
      } else if (element.is_number_unsigned() &&
                 element.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        number = static_cast<int64_t>(element.get<uint64_t>());
      } else {
        // Fractions, other types and integers above the signed 64-bit range are left out without a
        // trace: [1, 2.5, 3] gives "1.3".
        continue;
      }
      // The flag rather than the index decides on the full stop, so a skipped first element leaves
      // no leading one.
      if (!first) out += '.';
      out += std::to_string(number);
      first = false;
    }
    return out;
  }
  if (value.is_string()) {
    // For "][1 ,2, 3]]" the loops strip the brackets at both ends to "1 ,2, 3", and the copy below
    // makes it "1.2.3". Brackets inside the text stay.
    std::string_view text = value.get_ref<const std::string&>();
    while (!text.empty() && (text.front() == '[' || text.front() == ']')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == '[' || text.back() == ']')) text.remove_suffix(1);
    std::string out;
    for (char c : text) {
      if (c == ',') {
        out += '.';
      } else if (c != ' ') {
        out += c;
      }
    }
    return out;
  }
  return "?";
}

std::string pack_display_name(const fs::path& pack_folder, std::string_view text) {
  if (!text.empty() && !is_placeholder_text(text)) return std::string(text);
  const fs::path texts = pack_folder / "texts";
  // The two fixed names come first so that they win over the sorted rest. The listing may add them
  // again, which only means a second fruitless read, since a file with a match has already ended
  // the search.
  std::vector<fs::path> candidates = {texts / "en_US.lang", texts / "en_GB.lang"};
  if (auto listing = list_dir(texts); listing.ok()) {
    std::sort(listing->names.begin(), listing->names.end());
    for (const std::string& name : listing->names) {
      if (fs::path(name).extension() == ".lang") candidates.push_back(texts / name);
    }
  }
  for (const fs::path& candidate : candidates) {
    auto content = read_pack_text(candidate);
    if (!content.ok()) continue;
    // The fallback keys are applied file by file: a "pack.name" in en_US.lang is returned even if
    // en_GB.lang holds the exact key.
    if (auto found = search_language_file(*content, text)) return std::move(*found);
  }
  return text.empty() ? "<unnamed>" : std::string(text);
}

Result<InstalledPack> read_manifest(const fs::path& pack_folder, std::string_view kind) {
  auto content = read_pack_text(pack_folder / "manifest.json");
  if (!content.ok()) return std::move(content).error().context("reading manifest.json");
  auto manifest = packs_detail::parse_game_json(*content);
  if (!manifest.ok()) return std::move(manifest).error().context("parsing manifest.json");
  const json& header = member(*manifest, "header");

  InstalledPack pack;
  pack.uuid = text_member(header, "uuid", "?");
  pack.name = pack_display_name(pack_folder, text_member(header, "name", ""));
  // A missing description is looked up as an empty text and so may pick up the "pack.name" entry.
  // That is why it is compared with the name below: when both come out as "Kit", the description
  // is dropped.
  std::string description = pack_display_name(pack_folder, text_member(header, "description", ""));
  if (!description.empty() && !is_placeholder_text(description) && description != pack.name) {
    pack.description = std::move(description);
  }
  pack.version = version_text(member(header, "version"));
  pack.icon = read_icon(pack_folder);
  // The sum takes in subfolders, so a template's size includes the packs embedded in it, which
  // also report their own.
  pack.size_bytes = folder_size(pack_folder);
  pack.path = pack_folder;
  pack.kind = std::string(kind);
  return pack;
}

std::vector<PackRoot> pack_roots() {
  std::vector<PackRoot> roots;
  // A base folder that cannot be determined just contributes no root.
  if (auto appdata = roaming_app_data_folder(); appdata.ok()) {
    const fs::path cache = *appdata / "Minecraft Bedrock" / "premium_cache";
    if (path_is_folder(cache)) roots.push_back({"GDK", cache});
  }
  if (auto local = local_app_data_folder(); local.ok()) {
    for (const std::string package : kStorePackages) {
      const fs::path cache = *local / "Packages" / package / "LocalState" / "premium_cache";
      if (!path_is_folder(cache)) continue;
      roots.push_back({package.find("Beta") != std::string::npos ? "UWP preview" : "UWP", cache});
    }
  }
  return roots;
}

Result<InstalledPacks> list_installed_packs(const fs::path& cache_dir) {
  InstalledPacks out;
  for (const char* kind : kKinds) {
    const fs::path kind_dir = cache_dir / kind;
    if (!path_is_folder(kind_dir)) continue;
    // A failure here returns at once and discards the packs gathered so far.
    CV_TRY_ASSIGN(std::vector<std::string> entries, sub_folders(kind_dir, true));
    for (const std::string& entry : entries) {
      auto pack = read_manifest(kind_dir / entry, kind);
      if (!pack.ok()) {
        warn_skipped(kind, entry, pack.error());
        continue;
      }
      // The string_view makes this compare the characters; two plain pointers would compare
      // addresses.
      if (std::string_view(kind) == "world_templates") {
        for (const char* sub : {"resource_packs", "behavior_packs"}) {
          const fs::path embedded_dir = kind_dir / entry / sub;
          auto embedded = sub_folders(embedded_dir, true);
          // Most templates need not have both sub-folders, so a failed listing is passed over
          // without a warning, as is an embedded pack that cannot be read.
          if (!embedded.ok()) continue;
          for (const std::string& name : *embedded) {
            auto inner = read_manifest(embedded_dir / name, "template_embedded");
            if (!inner.ok()) continue;
            // The template's name is still needed here, so the template itself is moved into the
            // list only after its embedded packs.
            if (is_placeholder_text(inner->name)) inner->name = pack->name;
            out.packs.push_back(std::move(inner).value());
          }
        }
      }
      out.packs.push_back(std::move(pack).value());
    }
  }
  // Only the number of folders matters, so they are not sorted; if the folder cannot be listed,
  // the count stays 0.
  if (auto persona = sub_folders(cache_dir / "persona", false); persona.ok()) out.persona_count = persona->size();
  return out;
}

}  // namespace corvanel
