// Plain folder listings for the code that reads the game's folders: the names of a folder's entries
// (no "." or ".."), and the two type checks those readers make with links followed.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace corvanel {

struct DirListing {
  // Entry names in the order the file system returns them.
  std::vector<std::string> names;
  // Set when the listing broke off part-way: the system's error for the entry that could not be
  // read. `names` then holds what came before it.
  std::optional<Error> entry_error;
};

// Lists `folder`. Fails with the system's error (no context) when it cannot be opened.
Result<DirListing> list_dir(const std::filesystem::path& folder);

// Whether `folder` holds an entry whose name `wanted` accepts: true at the first one, false when
// the whole listing was read without one, none when the folder cannot be opened or its listing
// breaks off before one is found (what it did not read may hold one).
std::optional<bool> folder_holds_entry(const std::filesystem::path& folder,
                                       const std::function<bool(std::string_view)>& wanted);

// Whether `path` is a folder / a regular file, following links; false when it cannot be looked at.
bool path_is_folder(const std::filesystem::path& path);
bool path_is_regular_file(const std::filesystem::path& path);

// Whether the entry itself (a link not followed) is a folder.
bool entry_is_folder(const std::filesystem::path& path);

// Whether anything, a dangling link too, may be at `path`: false only when nothing is there.
bool entry_exists(const std::filesystem::path& path);

}  // namespace corvanel
