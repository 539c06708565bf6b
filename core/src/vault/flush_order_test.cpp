// What each world move leaves for the disk to keep, read off the flush log: every file it made and
// every folder whose entries it changed is flushed before it answers, and whatever exists by the
// time it starts to remove a source (the game's folder, a library world, a replaced copy) is
// flushed before that.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "game/process_list.h"
#include "game/test_overrides.h"
#include "mcworld/mcworld.h"
#include "platform/run_folder.h"
#include "testing/temp_dir.h"
#include "testing/vault_worlds.h"
#include "util/test_overrides.h"
#include "vault/backups.h"
#include "vault/imports.h"
#include "vault/layout.h"
#include "vault/moving.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using testing::LevelFields;
using testing::TempDir;
using testing::write_file;
using testing::write_world_folder;

// Each entry of a tree by path: whether it is a folder, and its inode (a file replaced by a rename
// is a new file), with a folder's entries as (name, inode) pairs.
struct Entry {
  bool folder = false;
  ino_t inode = 0;
  std::set<std::pair<std::string, ino_t>> entries;
};
using Tree = std::map<fs::path, Entry>;

ino_t inode_of(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

void add_tree(Tree& tree, const fs::path& root) {
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(root, ec))) return;
  Entry& top = tree[root];
  top.folder = true;
  top.inode = inode_of(root);
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const fs::path& path = it->path();
    if (path.filename() == ".corvanel-lock" || path.filename() == kRunLockFile) continue;  // a lock, not data
    Entry& entry = tree[path];
    entry.folder = it->is_directory(ec) && !it->is_symlink(ec);
    entry.inode = inode_of(path);
    tree[path.parent_path()].entries.insert({path.filename().string(), entry.inode});
  }
}

// What a move must have flushed by the time `at` was taken: its new (or replaced) files and the
// folders whose entries changed since `before`.
std::set<std::string> owed_flushes(const Tree& before, const Tree& at) {
  std::set<std::string> owed;
  for (const auto& [path, entry] : at) {
    const auto was = before.find(path);
    if (!entry.folder) {
      if (was == before.end() || was->second.inode != entry.inode) owed.insert("file " + path.string());
    } else if (was == before.end() ? !entry.entries.empty() : was->second.entries != entry.entries) {
      owed.insert("folder " + path.string());
    }
  }
  // A folder that went away is owed by the folder that held it.
  for (const auto& [path, entry] : before) {
    if (!at.contains(path) && at.contains(path.parent_path())) owed.insert("folder " + path.parent_path().string());
  }
  return owed;
}

// A logged path as it is named once the move is done: a temporary as its target, a staged world
// ("world.new") as `world`, a copy staged for play (one level down in a run folder) as the game
// folder it became.
fs::path final_path(const fs::path& logged, const fs::path& game_worlds) {
  fs::path out;
  for (const fs::path& part : logged) {
    std::string name = part.string();
    if (name == "world.new") name = "world";
    if (run_folder_kind(name) == RunFolderKind::Play) {
      out = game_worlds;
      continue;
    }
    // ".{name}.{pid}-{n}.tmp" / ".partial"
    for (const char* suffix : {".tmp", ".partial"}) {
      const std::string tail(suffix);
      if (name.size() > tail.size() + 1 && name.front() == '.' && name.ends_with(tail)) {
        const std::string rest = name.substr(1, name.size() - 1 - tail.size());
        if (const size_t dot = rest.rfind('.'); dot != std::string::npos) name = rest.substr(0, dot);
      }
    }
    out /= name;
  }
  return out;
}

std::set<std::string> flushed(const std::vector<FlushRecord>& records, const fs::path& game_worlds) {
  std::set<std::string> out;
  for (const FlushRecord& r : records) {
    if (r.kind == FlushRecord::Kind::File) out.insert("file " + final_path(r.path, game_worlds).string());
    if (r.kind == FlushRecord::Kind::Folder) out.insert("folder " + final_path(r.path, game_worlds).string());
  }
  return out;
}

// What is owed and not done, leaving out what lies in `source` (the copy about to be removed).
std::vector<std::string> missing_from(const std::set<std::string>& owed, const std::set<std::string>& done,
                                      const fs::path& source = {}) {
  std::vector<std::string> out;
  for (const std::string& item : owed) {
    const fs::path path = item.substr(item.find(' ') + 1);
    if (!source.empty() && (path == source || path.string().starts_with(source.string() + "/"))) continue;
    if (!done.contains(item)) out.push_back(item);
  }
  return out;
}

template <typename T>
Status status_of(Result<T> result) {
  if (!result.ok()) return std::move(result).error();
  return ok_status();
}

struct FlushOrderFixture {
  TempDir dir;
  Vault vault{dir / "vault", {.snapshot_retention = 1}};
  fs::path worlds = dir / "game" / "com.mojang" / "minecraftWorlds";
  ScopedProcessList no_game{{}};

  FlushOrderFixture() {
    for (const char* folder : {"library", "backups", "exports"}) fs::create_directories(vault.root / folder);
  }

  fs::path game_world(const std::string& folder, int64_t last_played, const std::string& payload) {
    write_world_folder(worlds / folder, LevelFields{.level_name = "Isle", .random_seed = 7, .last_played = last_played},
                       payload);
    for (int i = 0; i < 5; ++i) write_file(worlds / folder / "db" / ("chunk" + std::to_string(i)), payload + "!");
    return worlds / folder;
  }

  Tree tree() const {
    Tree t;
    add_tree(t, dir.path());
    return t;
  }
};

struct Move {
  const char* what;
  // Makes what the move starts from and gives the move itself.
  std::function<std::function<Status()>(FlushOrderFixture&)> prepare;
  bool removes_a_source;
};

TEST(FlushOrder, EveryMoveFlushesWhatItMadeBeforeItRemovesASourceAndBeforeItAnswers) {
  const std::vector<Move> moves = {
      {"first save",
       [&](FlushOrderFixture& f) {
         const fs::path world = f.game_world("G1", 100, "a");
         return [&f, world] {
           return status_of(save_world_into_vault(f.vault, world, "G1", "20260101-100000"));
         };
       },
       false},
      {"save of a changed world, with its backup and retention",
       [&](FlushOrderFixture& f) {
         const fs::path world = f.game_world("G1", 100, "a");
         EXPECT_TRUE(save_world_into_vault(f.vault, world, "G1", "20260101-100000").ok());
         write_file(world / "db" / "chunk0", "changed");
         f.game_world("G1", 200, "b");
         return [&f, world] { return status_of(save_world_into_vault(f.vault, world, "G1", "20260101-110000")); };
       },
       true},
      {"put away",
       [&](FlushOrderFixture& f) {
         const fs::path world = f.game_world("G1", 100, "a");
         return [&f, world] { return status_of(put_away_world(f.vault, world, "G1", "20260101-100000")); };
       },
       true},
      {"play",
       [&](FlushOrderFixture& f) {
         const fs::path world = f.game_world("G1", 100, "a");
         auto saved = put_away_world(f.vault, world, "G1", "20260101-100000");
         EXPECT_TRUE(saved.ok());
         const std::string id = saved.ok() ? saved->id : "";
         return [&f, id] { return status_of(play_world(f.vault, id, f.worlds, "20260101-110000")); };
       },
       false},
      {"import of an archive",
       [&](FlushOrderFixture& f) {
         const fs::path world = f.game_world("G1", 100, "a");
         EXPECT_TRUE(export_mcworld(world, f.dir / "Isle.mcworld").ok());
         return [&f] { return status_of(import_world(f.vault, f.dir / "Isle.mcworld", "20260101-100000", std::nullopt)); };
       },
       false},
      {"import of a folder",
       [&](FlushOrderFixture& f) {
         const fs::path world = f.game_world("G1", 100, "a");
         return [&f, world] { return status_of(import_folder_world(f.vault, world, "20260101-100000")); };
       },
       false},
      {"restore",
       [&](FlushOrderFixture& f) {
         const fs::path world = f.game_world("G1", 100, "a");
         EXPECT_TRUE(export_mcworld(world, f.dir / "backup.mcworld").ok());
         return [&f] { return status_of(restore_backup(f.vault, f.dir / "backup.mcworld", "20260101-100000")); };
       },
       false},
      {"update of a Realm-bound world from its slot's archive",
       [&](FlushOrderFixture& f) {
         const fs::path world = f.game_world("G1", 100, "a");
         EXPECT_TRUE(export_mcworld(world, f.dir / "slot.mcworld").ok());
         EXPECT_TRUE(import_world(f.vault, f.dir / "slot.mcworld", "20260101-100000", RealmSlotBinding{5, 1}).ok());
         write_file(world / "db" / "chunk0", "played on the Realm");
         EXPECT_TRUE(export_mcworld(world, f.dir / "slot.mcworld").ok());
         return [&f] {
           return status_of(import_world(f.vault, f.dir / "slot.mcworld", "20260101-110000", RealmSlotBinding{5, 1}));
         };
       },
       true},
      {"delete",
       [&](FlushOrderFixture& f) {
         const fs::path world = f.game_world("G1", 100, "a");
         auto saved = put_away_world(f.vault, world, "G1", "20260101-100000");
         EXPECT_TRUE(saved.ok());
         const std::string id = saved.ok() ? saved->id : "";
         return [&f, id] { return status_of(delete_vault_world(f.vault, id, "20260101-110000")); };
       },
       true},
  };
  for (const Move& move : moves) {
    SCOPED_TRACE(move.what);
    FlushOrderFixture f;
    const std::function<Status()> run = move.prepare(f);
    const Tree before = f.tree();
    std::optional<std::vector<std::string>> unflushed_at_removal;
    ScopedFlushLog log;
    ScopedSourceRemovalWatch watch([&](const fs::path& source) {
      if (unflushed_at_removal) return;  // the first removal is the one that counts
      unflushed_at_removal = missing_from(owed_flushes(before, f.tree()), flushed(log.records(), f.worlds), source);
    });
    const Status done = run();
    ASSERT_TRUE(done.ok()) << done.error().text();
    EXPECT_EQ(unflushed_at_removal.has_value(), move.removes_a_source);
    if (unflushed_at_removal) {
      EXPECT_EQ(*unflushed_at_removal, std::vector<std::string>{}) << "at the first removal";
    }
    EXPECT_EQ(missing_from(owed_flushes(before, f.tree()), flushed(log.records(), f.worlds)), std::vector<std::string>{})
        << "at the answer";
  }
}

}  // namespace
}  // namespace corvanel
