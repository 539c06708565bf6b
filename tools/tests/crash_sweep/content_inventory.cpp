#include "content_inventory.h"

#include <algorithm>
#include <system_error>

#include "testing/temp_dir.h"
#include "vault/backups.h"
#include "vault/fingerprint.h"

namespace corvanel::sweep {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTrashPrefix = ".corvanel-trash.";

bool is_regular(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() == fs::file_type::regular;
}

bool is_folder(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() == fs::file_type::directory;
}

// The hash of a tree's regular files, each by its path within the tree and its bytes, in the order
// of their paths; empty when one cannot be read.
std::string files_hash(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (is_regular(it->path())) files.push_back(it->path().lexically_relative(folder));
  }
  if (ec) return "";
  std::sort(files.begin(), files.end());
  uint64_t hash = kFingerprintHashStart;
  uint64_t bytes = 0;
  for (const fs::path& file : files) {
    const std::string content = testing::read_file(folder / file);
    hash = fingerprint_hash(fingerprint_hash(hash, file.generic_string() + '\0'), content);
    bytes += content.size();
  }
  return format_fingerprint(files.size(), bytes, hash);
}

std::string bytes_key(const char* kind, const fs::path& file) {
  const std::string content = testing::read_file(file);
  return std::string(kind) + " " + std::to_string(content.size()) + "-" +
         std::to_string(fingerprint_hash(kFingerprintHashStart, content));
}

}  // namespace

std::string world_key(const std::string& fingerprint) { return "world " + fingerprint; }

std::string tree_key(const fs::path& folder) {
  if (is_regular(folder / "level.dat")) {
    const std::string fingerprint = world_fingerprint(folder);
    return fingerprint.empty() ? "" : world_key(fingerprint);
  }
  const std::string hash = files_hash(folder);
  return hash.empty() ? "" : "damaged world " + hash;
}

Inventory take_inventory(const fs::path& root) {
  Inventory out;
  const auto add = [&](const std::string& key, const fs::path& where) {
    if (!key.empty()) out.places[key].push_back(where);
  };
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& path = it->path();
    if (is_folder(path)) {
      const bool world = is_regular(path / "level.dat") || is_folder(path / "db");
      if (world) add(tree_key(path), path);
      if (world || path.filename().native().starts_with(kTrashPrefix)) it.disable_recursion_pending();
    } else if (is_regular(path) && path.filename() == "settings.json") {
      add(bytes_key("settings", path), path);
    } else if (is_regular(path) && path.extension() == ".mcworld") {
      // One that does not open is a part-made copy of the killed run (a copy cut short by the
      // kill on another thread), as a world tree of no known content is: its source is whole.
      const std::string fingerprint = archive_fingerprint(path);
      if (fingerprint.empty()) continue;
      add(bytes_key("archive", path), path);
      add(world_key(fingerprint), path);
    }
  }
  return out;
}

}  // namespace corvanel::sweep
