// The whole content of a folder tree as a map, to show that an operation left it byte for byte as
// it was: each entry's path relative to the root ("/"-separated) maps to "dir", "link:{target}" or
// "file:{content}". Meant for small test trees.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace corvanel::testing {

using TreeSnapshot = std::map<std::string, std::string>;

// Empty when `root` does not exist.
TreeSnapshot snapshot_tree(const std::filesystem::path& root);

// The entries of `folder` itself, in the order it lists them; none when it cannot be listed.
std::vector<std::filesystem::path> entries_of(const std::filesystem::path& folder);

}  // namespace corvanel::testing
