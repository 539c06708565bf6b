// Add-on packs the player owns: the game's premium_cache folders, every pack in them with its shown
// name, description, version, icon and size, read from its manifest.json, its language files and
// its picture. Reads only; no state, nothing cached. Packs that cannot be read are skipped with a
// warning line on standard error ("warning: skipping {kind}/{entry}: {failure}").
#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace corvanel {

// One premium_cache folder.
struct PackRoot {
  std::string label;  // "GDK", "UWP" or "UWP preview"
  std::filesystem::path cache_dir;
};

// One pack folder as read_manifest reads it.
struct InstalledPack {
  std::string uuid;     // header.uuid, or "?" when it is not a text
  std::string name;     // the shown name; never empty
  std::string version;  // version_text of header.version
  std::filesystem::path path;
  std::optional<std::string> description;  // absent when empty, a placeholder or equal to `name`
  std::optional<std::string> icon;         // "data:{media type};base64,{content}"
  // "world_templates", "resource_packs", "behavior_packs", "skin_packs", or "template_embedded" for
  // a pack inside a world template.
  std::string kind;
  uint64_t size_bytes = 0;
};

struct InstalledPacks {
  std::vector<InstalledPack> packs;
  uint64_t persona_count = 0;  // sub-folders of the root's persona folder; only counted
};

// Text files of a pack (manifest.json, language files) are read only up to this size; a larger one
// counts as unreadable.
inline constexpr uint64_t kMaxPackTextBytes = 1024 * 1024;
// A pack picture is read only when its size lies between 1 byte and this.
inline constexpr uint64_t kMaxPackIconBytes = 512 * 1024;

// The premium_cache folders that exist: "GDK" under the roaming application-data folder, then the
// store release ("UWP") and preview ("UWP preview") packages. Never fails.
std::vector<PackRoot> pack_roots();

// Every pack under one root, kind by kind (world_templates, resource_packs, behavior_packs,
// skin_packs), each kind's folders sorted by name; a template follows its own embedded packs. Fails
// only when a kind folder exists but cannot be listed, with the system's error.
Result<InstalledPacks> list_installed_packs(const std::filesystem::path& cache_dir);

// Reads one pack folder. Fails only with "reading manifest.json" or "parsing manifest.json" and
// the cause; a manifest with missing or mistyped members still gives a pack ("?", "<unnamed>").
Result<InstalledPack> read_manifest(const std::filesystem::path& pack_folder, std::string_view kind);

// The text to show for `text` taken from the pack's manifest: `text` itself unless it is empty or
// a placeholder, else the matching entry of the pack's language files (texts/en_US.lang,
// texts/en_GB.lang, then every texts/*.lang), else "pack.name" or the first "skinpack." entry of the
// first file that has one, else `text` ("<unnamed>" when empty).
std::string pack_display_name(const std::filesystem::path& pack_folder, std::string_view text);

// A pack version as text: an array's 64-bit integers joined by "."; a text with its brackets at
// either end removed, commas turned to full stops and spaces removed; "?" for anything else.
std::string version_text(const nlohmann::json& value);

// "<unnamed>", or an untranslated localisation key: begins with "pack." and holds no space.
bool is_placeholder_text(std::string_view text);

}  // namespace corvanel
