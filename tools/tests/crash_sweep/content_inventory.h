// What lies anywhere under a player's root, by content rather than by place: every world tree by
// its fingerprint, a world tree that lost its level.dat by a hash of its files, every world archive
// by a hash of its bytes and by the world it holds, and a vault's settings.json by its bytes. A
// recovery may move, rename or remove a copy, but a content that lay anywhere before it must lie
// somewhere after it.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace corvanel::sweep {

// The content keys: "world {fingerprint}", "damaged world {files}-{bytes}-{hash}", "archive
// {bytes}-{hash}", "settings {bytes}-{hash}".
std::string world_key(const std::string& fingerprint);

// The key of the tree at `folder`: a world's by its fingerprint, else a damaged world's; empty when
// it cannot be read.
std::string tree_key(const std::filesystem::path& folder);

struct Inventory {
  // Every content key found, with the places it lies (a world's content may lie in a tree and in
  // archives).
  std::map<std::string, std::vector<std::filesystem::path>> places;

  bool has(const std::string& key) const { return places.contains(key); }
};

// Walks `root`. A folder that holds a level.dat, or a db folder, is a world tree and is not walked
// into; a regular file named *.mcworld that opens is an archive, one named settings.json a vault's
// settings. The trash a run takes apart is passed over: what lies there is decided gone, proved
// when that was decided.
Inventory take_inventory(const std::filesystem::path& root);

}  // namespace corvanel::sweep
