/*
 * Finds what a killed run left under a player's root, reading the disk afresh on every call and
 * keeping nothing between calls. run_folders walks the whole tree and sorts what it finds by kind;
 * the lists of set-aside worlds and staged copies pick one kind from that result and go one level
 * further down. listed_worlds looks in the game's worlds folder instead. Links are never followed,
 * so a link to a folder counts as no folder. A folder that cannot be read gives a short or empty
 * list, not an exception.
 */
#include "leftover_places.h"

#include <algorithm>
#include <system_error>

#include "game/staging_names.h"
#include "platform/run_folder.h"

namespace corvanel::sweep {

namespace fs = std::filesystem;

namespace {

fs::file_type type_of(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type();
}

std::vector<fs::path> sorted_entries(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  // On an error the iterator becomes the end, so the entries read until then are kept. The order
  // of a directory is unspecified; the sort below makes a caller that takes the first entry get
  // the same one each time.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) out.push_back(it->path());
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<fs::path> content_of_runs(const PlayerFolders& folders, RunFolderKind kind) {
  std::vector<fs::path> out;
  for (const fs::path& run : run_folders(folders)) {
    if (run_folder_kind(run.filename().native()) != kind) continue;
    for (const fs::path& entry : run_folder_content(run)) {
      if (type_of(entry) == fs::file_type::directory) out.push_back(entry);
    }
  }
  return out;
}

}  // namespace

std::vector<fs::path> folders_in(const fs::path& folder) {
  std::vector<fs::path> out = sorted_entries(folder);
  std::erase_if(out, [](const fs::path& entry) { return type_of(entry) != fs::file_type::directory; });
  return out;
}

std::vector<fs::path> run_folders(const PlayerFolders& folders) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folders.root, ec), end; !ec && it != end; it.increment(ec)) {
    // Only names with a kind get into the list, which is why rank below may dereference the kind
    // unchecked.
    if (type_of(it->path()) != fs::file_type::directory || !run_folder_kind(it->path().filename().native())) continue;
    out.push_back(it->path());
    // Nothing below a run folder is visited, so a trash nested in a removal's folder gets no entry
    // of its own.
    it.disable_recursion_pending();
  }
  const auto rank = [](const fs::path& run) {
    switch (*run_folder_kind(run.filename().native())) {
      case RunFolderKind::Removal: return 0;
      case RunFolderKind::Play: return 1;
      case RunFolderKind::Trash: return 2;
    }
    return 3;
  };
  // Kind outweighs path: a removal at z/r gives (0, z/r) and comes before a play at a/p with (1,
  // a/p).
  std::sort(out.begin(), out.end(), [&](const fs::path& a, const fs::path& b) {
    return std::make_pair(rank(a), a) < std::make_pair(rank(b), b);
  });
  return out;
}

std::vector<fs::path> run_folder_content(const fs::path& run) {
  std::vector<fs::path> out = sorted_entries(run);
  // Without its lock, a run folder that holds nothing else counts as empty.
  std::erase_if(out, [](const fs::path& entry) { return entry.filename() == kRunLockFile; });
  return out;
}

std::vector<fs::path> set_aside_worlds(const PlayerFolders& folders) {
  return content_of_runs(folders, RunFolderKind::Removal);
}

std::vector<fs::path> staged_copies(const PlayerFolders& folders) {
  return content_of_runs(folders, RunFolderKind::Play);
}

std::vector<fs::path> listed_worlds(const PlayerFolders& folders) {
  std::vector<fs::path> made;
  std::vector<fs::path> fixtures;
  for (const fs::path& world : folders_in(folders.game_worlds())) {
    const std::string name = world.filename().string();
    if (is_store_folder_name(name) || type_of(world / "level.dat") != fs::file_type::regular ||
        type_of(world / "db") != fs::file_type::directory) {
      continue;
    }
    const bool fixture = name == FixtureFacts::kNewGameFolder || name == FixtureFacts::kChangedGameFolder;
    (fixture ? fixtures : made).push_back(world);
  }
  // The fixture's worlds go last, so front() yields one of them only when no killed run made a
  // world.
  made.insert(made.end(), fixtures.begin(), fixtures.end());
  return made;
}

}  // namespace corvanel::sweep
