// A vault kept, whole or in part, on other disks, as the built tool meets it in mounts of the
// test's own: a vault folder that is a link to a second disk or is spelled with a trailing "/.",
// its library, backups or exports behind a link or mounted from another disk, a vault on a disk
// that turned read-only, and a library world's folder that is another disk mounted in place. A
// move ends as its answer says and names, once, each part of the old copy it left; a delete of a
// mounted world folder changes nothing and says so.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/config_file.h"
#include "strace_stops.h"
#include "testing/game_fixtures.h"
#include "testing/private_mounts.h"
#include "testing/temp_dir.h"
#include "testing/tree_snapshot.h"
#include "testing/vault_worlds.h"
#include "tool_process.h"
#include "util/store_names.h"
#include "vault/backups.h"
#include "vault/fingerprint.h"
#include "vault/library.h"
#include "vault/meta.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using testing::run_tool;
using testing::snapshot_tree;
using testing::ToolRun;
using testing::TracedCall;
using testing::TreeSnapshot;
using testing::write_file;

constexpr int kKilled = 128 + SIGKILL;

bool is_link(const fs::path& path) {
  std::error_code ec;
  return fs::is_symlink(path, ec);
}

// Puts what the folder `folder` holds on a second disk of its own (a tmpfs) mounted in its place,
// as a player who moved it there and mounted it back; the empty text, or why it could not be made.
std::string move_onto_a_second_disk(const fs::path& folder) {
  const fs::path staged = folder.parent_path() / (folder.filename().string() + ".staged");
  fs::rename(folder, staged);
  fs::create_directory(folder);
  if (std::string why = testing::mount_small_tmpfs(folder, "4m"); !why.empty()) {
    fs::remove(folder);
    fs::rename(staged, folder);
    return why;
  }
  fs::copy(staged, folder, fs::copy_options::recursive);
  fs::remove_all(staged);
  return "";
}

class VaultOnOtherDisks : public ::testing::Test {
 protected:
  testing::TempDir dir;
  testing::ScopedMountsUnder mounts{dir.path()};
  testing::ScopedUserFolders folders{dir / "user"};
  fs::path vault = dir / "vault";
  fs::path target = dir / "newhome";
  TreeSnapshot content;  // the vault's own entries as they were written

  // The vault's worlds, a backup, an export and settings.json, written at `root` (9 files).
  void write_vault(const fs::path& root) {
    testing::write_library_world(root, "w1", {.level_name = "One"}, R"({"origin_folder":"One"})");
    testing::write_library_world(root, "w2", {.level_name = "Two"}, R"({"origin_folder":"Two"})");
    write_file(root / "backups" / "w1" / "20240101-000000.mcworld", "an archive");
    write_file(root / "exports" / "One.mcworld", "an export");
    write_file(root / "settings.json", "{\"snapshot_retention\": 2}");
    content = own_entries(root);
  }

  // What `root` holds besides the vault lock.
  static TreeSnapshot own_entries(const fs::path& root) {
    TreeSnapshot tree = snapshot_tree(root);
    tree.erase(std::string(kVaultLockName.name));
    return tree;
  }

  static ToolRun move_to(const fs::path& where, const testing::ToolLaunch& launch = {}) {
    return run_tool({"work", "set_vault_location", where.string()}, launch);
  }

  std::string moved_text(const fs::path& where) const { return "Moved 9 files to " + where.string(); }

  // The vault whole at `where`, in force, with no note of the move left there.
  void expect_vault_in_force_at(const fs::path& where) const {
    EXPECT_EQ(load_config(), where);
    EXPECT_EQ(own_entries(where), content);
  }

  // A later move of the vault in force is told of no old copy.
  void expect_no_later_answer_names_it() const {
    const fs::path later = dir / "later";
    const ToolRun moved = move_to(later);
    EXPECT_EQ(moved.status, 0) << moved.err;
    EXPECT_EQ(moved.out, moved_text(later) + "\n");
    expect_vault_in_force_at(later);
  }
};

// A vault moved to a second disk by hand, with a link left in its place: once the move has emptied
// the folder the link names, that folder goes and so does the link. One that holds a file of the
// player's stays, with the link, and loses only the lock file: it is the player's, unnamed.
TEST_F(VaultOnOtherDisks, AVaultFolderThatIsALinkGoesWithTheFolderItNames) {
  const fs::path disk2 = dir / "disk2" / "Corvanel";
  for (const bool players_file : {false, true}) {
    SCOPED_TRACE(players_file ? "with a file of the player's beside the vault" : "the vault alone");
    fs::remove_all(dir / "disk2");
    fs::remove_all(target);
    fs::remove(vault);
    write_vault(disk2);
    if (players_file) write_file(disk2 / "notes.txt", "the player's own file");
    fs::create_directory_symlink(disk2, vault);
    ASSERT_TRUE(set_vault_root(vault).ok());

    const ToolRun moved = move_to(target);
    EXPECT_EQ(moved.status, 0) << moved.err;
    EXPECT_EQ(moved.out, moved_text(target) + "\n");
    expect_vault_in_force_at(target);
    if (!players_file) {
      EXPECT_FALSE(fs::exists(disk2));
      EXPECT_FALSE(is_link(vault));
    } else {
      EXPECT_EQ(snapshot_tree(disk2), (TreeSnapshot{{"notes.txt", "file:the player's own file"}}));
      EXPECT_TRUE(is_link(vault));
    }
  }
  expect_no_later_answer_names_it();
}

// One rule for every old folder a move empties: the store's lock file goes, then the folder when
// that leaves it empty and it is no mount point, and so does a link to it. What stays (a disk
// mounted at the vault's folder or behind its link, the player's own files, a disk's lost+found) is
// the player's: the answer is a plain success.
TEST_F(VaultOnOtherDisks, AnOldFolderThatStaysIsThePlayersAndNeedsNoWord) {
  const fs::path disk = dir / "disk";
  struct Case {
    const char* what;
    bool mounted;       // a second disk mounted at `disk`
    bool linked;        // the vault folder is a link to `disk`, else `disk` is the vault folder
    const char* extra;  // a folder or file of the player's beside the vault
    bool folder_stays;
  };
  const Case cases[] = {
      {"a disk mounted at the vault folder", true, false, nullptr, true},
      {"a link to a mounted disk", true, true, nullptr, true},
      {"a disk root holding lost+found", true, false, "lost+found/", true},
      {"a link to a folder holding the player's file", false, true, "notes.txt", true},
      {"a folder holding the player's file", false, false, "notes.txt", true},
      {"a plain folder", false, false, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::detach_mounts_under(dir.path());
    for (const fs::path& p : {vault, disk, target}) fs::remove_all(p);
    const fs::path folder = c.linked ? disk : vault;
    fs::create_directories(folder);
    if (c.mounted) {
      if (const std::string why = testing::mount_small_tmpfs(folder, "4m"); !why.empty()) {
        GTEST_SKIP() << "no file system can be mounted here (" << why << ")";
      }
    }
    if (c.linked) fs::create_directory_symlink(disk, vault);
    write_vault(folder);
    TreeSnapshot players;
    if (c.extra && std::string_view(c.extra).ends_with("/")) {
      fs::create_directory(folder / c.extra);
      players = {{std::string(c.extra).substr(0, std::string_view(c.extra).size() - 1), "dir"}};
    } else if (c.extra) {
      write_file(folder / c.extra, "the player's own file");
      players = {{c.extra, "file:the player's own file"}};
    }
    ASSERT_TRUE(set_vault_root(vault).ok());

    const ToolRun moved = move_to(target);
    EXPECT_EQ(moved.status, 0) << moved.err;
    EXPECT_EQ(moved.out, moved_text(target) + "\n");
    expect_vault_in_force_at(target);
    EXPECT_EQ(fs::exists(folder), c.folder_stays);
    if (c.folder_stays) {
      EXPECT_EQ(snapshot_tree(folder), players);
    }
    EXPECT_EQ(is_link(vault), c.linked && c.folder_stays);
  }
}

// The move resolves the vault folder once, when it takes the vault's lock, and works there: a link
// at the vault's place pointed at a folder of the player's while the move runs leads it nowhere.
// Stopped right after the old copy is marked as going, or right before its folder goes, the link is
// pointed elsewhere; the folder the move locked goes all the same, and what the link names now
// stays, with the link.
TEST_F(VaultOnOtherDisks, TheMoveStaysWithTheFolderItLocked) {
  if (!testing::strace_can_trace()) GTEST_SKIP() << "strace cannot trace here";
  const fs::path disk2 = dir / "disk2";
  const fs::path old_folder = disk2 / "Corvanel";
  const auto start_afresh = [&] {
    for (const fs::path& p : {disk2, target}) fs::remove_all(p);
    fs::remove(vault);
    write_vault(old_folder);
    write_file(disk2 / "keep" / "library" / "mine" / "level.dat", "the player's world");
    write_file(disk2 / "keep" / "backups" / "mine" / "20240101-000000.mcworld", "the player's archive");
    fs::create_directories(disk2 / "empty");
    fs::create_directory_symlink(old_folder, vault);
    ASSERT_TRUE(set_vault_root(vault).ok());
  };
  start_afresh();
  const fs::path log = dir / "dry-run.log";
  const ToolRun dry =
      move_to(target, testing::under_strace({"-y", "-e", "trace=rename,renameat,renameat2,unlink,unlinkat"}, log));
  ASSERT_EQ(dry.status, 0) << dry.err;
  const std::vector<TracedCall> calls = testing::read_traced_calls(log);
  const std::string moved_to(kMovedToName.name);
  struct Stop {
    const char* what;
    std::optional<TracedCall> call;
    const char* pointed_at;
  };
  const Stop stops[] = {
      {"marked as going", testing::first_call(calls, [&](const TracedCall& call) {
         return call.syscall.starts_with("rename") && call.line.find(moved_to) != std::string::npos;
       }), "keep"},
      {"its last note gone", testing::first_call(calls, [&](const TracedCall& call) {
         return call.syscall.starts_with("unlink") && call.line.find(moved_to) != std::string::npos;
       }), "empty"},
  };
  for (const Stop& stop : stops) {
    SCOPED_TRACE(std::string("stopped once the old copy was ") + stop.what);
    ASSERT_TRUE(stop.call) << "the move made no such call";
    start_afresh();
    const TreeSnapshot players = snapshot_tree(disk2 / stop.pointed_at);
    // The injected SIGSTOP comes once the call has run, before the tool goes on.
    const std::string& syscall = stop.call->syscall;
    testing::ToolProcess process = testing::start_tool(
        {"work", "set_vault_location", target.string()},
        testing::under_strace({"-e", "trace=" + syscall, "-e",
                               "inject=" + syscall + ":signal=SIGSTOP:when=" + std::to_string(stop.call->nth)}));
    const bool marked = std::string_view(stop.what) == "marked as going";
    const auto reached = [&] {
      if (marked) return fs::exists(old_folder / moved_to);
      return !fs::exists(old_folder / "settings.json") && !fs::exists(old_folder / moved_to);
    };
    for (int i = 0; i < 1000 && !reached(); ++i) ::usleep(10'000);
    ASSERT_TRUE(reached());
    fs::remove(vault);
    fs::create_directory_symlink(disk2 / stop.pointed_at, vault);
    ::kill(-process.pid, SIGCONT);
    const ToolRun moved = testing::finish_tool(process);

    EXPECT_EQ(moved.status, 0) << moved.err;
    EXPECT_EQ(moved.out, moved_text(target) + "\n");
    expect_vault_in_force_at(target);
    EXPECT_FALSE(fs::exists(old_folder));
    EXPECT_EQ(snapshot_tree(disk2 / stop.pointed_at), players);
    std::error_code ec;
    EXPECT_EQ(fs::read_symlink(vault, ec), disk2 / stop.pointed_at);
  }
}

// config.json may name the vault with a trailing "/." when edited by hand: the same folder, moved
// whole.
TEST_F(VaultOnOtherDisks, AVaultFolderSpelledWithATrailingDotIsMovedWhole) {
  for (const std::string spelling : {"/.", "/./", "/./."}) {
    SCOPED_TRACE(spelling);
    fs::remove_all(vault);
    fs::remove_all(target);
    write_vault(vault);
    ASSERT_TRUE(set_vault_root(vault.string() + spelling).ok());
    const ToolRun moved = move_to(target);
    EXPECT_EQ(moved.status, 0) << moved.err;
    EXPECT_EQ(moved.out, moved_text(target) + "\n");
    expect_vault_in_force_at(target);
    EXPECT_FALSE(fs::exists(vault));
  }
}

// A part of the vault behind a link, or another disk mounted in its place, is copied with the rest,
// and what lies elsewhere is left as it is, since no removal follows a link or leaves its file
// system. A link goes, and the answer names the folder it led to by that folder's own path, so the
// old folder goes and a later move back to it moves the vault. A mounted part cannot go: the answer
// names it in the removal's words, and it stays with the lock file. No note of the move stays.
TEST_F(VaultOnOtherDisks, APartBehindALinkOrAMountIsLeftAndNamedOnce) {
  struct Case {
    const char* part;
    bool mounted;
  };
  const Case cases[] = {
      {"backups", false}, {"library", false}, {"exports", false}, {"backups", true}, {"library", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.part) + (c.mounted ? " mounted" : " linked"));
    testing::detach_mounts_under(dir.path());
    fs::remove_all(vault);
    fs::remove_all(target);
    fs::remove_all(dir / "later");
    const fs::path disk2 = dir / "disk2" / c.part;
    fs::remove_all(disk2);
    write_vault(vault);
    ASSERT_TRUE(set_vault_root(vault).ok());
    const fs::path part = vault / c.part;
    if (c.mounted) {
      if (const std::string why = move_onto_a_second_disk(part); !why.empty()) {
        GTEST_SKIP() << "no file system can be mounted here (" << why << ")";
      }
    } else {
      fs::create_directories(disk2.parent_path());
      fs::rename(part, disk2);
      fs::create_directory_symlink(disk2, part);
    }
    const TreeSnapshot left = snapshot_tree(part / "");

    const ToolRun moved = move_to(target);
    EXPECT_EQ(moved.status, 0) << moved.err;
    const std::string why =
        c.mounted ? "removing " + part.string() + ": " + part.string() +
                        " is another file system mounted there, so it was left as it is"
                  : part.string() + " was a link to " + disk2.string() + ", which was left as it is";
    EXPECT_EQ(moved.out, moved_text(target) + ", but the old copy in " + vault.string() +
                             " could not be removed completely: " + why + "\n");
    expect_vault_in_force_at(target);
    EXPECT_FALSE(fs::exists(target / std::string(kMovedFromName.name)));
    if (c.mounted) {
      EXPECT_EQ(snapshot_tree(part / ""), left);
      // The old folder holds the part and its lock file, and no note of the move.
      std::vector<fs::path> old_entries = testing::entries_of(vault);
      std::sort(old_entries.begin(), old_entries.end());
      EXPECT_EQ(old_entries, (std::vector<fs::path>{vault / std::string(kVaultLockName.name), part}));
      expect_no_later_answer_names_it();
    } else {
      EXPECT_EQ(snapshot_tree(disk2), left);
      EXPECT_FALSE(fs::exists(fs::symlink_status(vault)));
      // The player moves the vault back where it was: all of it, and the copy on the other disk stays.
      const ToolRun back = move_to(vault);
      EXPECT_EQ(back.status, 0) << back.err;
      EXPECT_EQ(back.out, moved_text(vault) + "\n");
      expect_vault_in_force_at(vault);
      EXPECT_EQ(snapshot_tree(disk2), left);
    }
  }
}

// The same move killed as it starts taking the old copy apart: the next start finishes it through
// the gate, piece by piece, the part behind the link too; the emptied link goes, and with it the
// old folder, so a later move back there moves the vault.
TEST_F(VaultOnOtherDisks, AKilledMoveOfAPartBehindALinkIsFinishedByTheNextStart) {
  if (!testing::strace_can_trace()) GTEST_SKIP() << "strace cannot trace here";
  const fs::path disk2 = dir / "disk2" / "backups";
  write_vault(vault);
  fs::create_directories(disk2.parent_path());
  fs::rename(vault / "backups", disk2);
  fs::create_directory_symlink(disk2, vault / "backups");
  ASSERT_TRUE(set_vault_root(vault).ok());
  const fs::path log = dir / "dry-run.log";
  const fs::path copy = dir / "copy";
  fs::copy(vault, copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  ASSERT_EQ(move_to(target, testing::under_strace({"-e", "trace=mkdir"}, log)).status, 0);
  const int nth = testing::nth_call_holding(log, "mkdir", std::string(kTrashName.name));
  ASSERT_GT(nth, 0);
  fs::remove_all(target);
  fs::remove_all(vault);
  fs::rename(copy, vault);
  write_file(disk2 / "w1" / "20240101-000000.mcworld", "an archive");
  ASSERT_TRUE(set_vault_root(vault).ok());

  const ToolRun killed = move_to(target, testing::under_strace({"-e", "trace=mkdir", "-e",
                                                                "inject=mkdir:signal=SIGKILL:when=" + std::to_string(nth)}));
  ASSERT_EQ(killed.status, kKilled) << killed.err;
  ASSERT_TRUE(is_link(vault / "backups"));
  EXPECT_EQ(run_tool({"work", "window_start"}).status, 0);
  // The start's listing writes its records back, so the records alone may differ.
  EXPECT_EQ(load_config(), target);
  const auto without_records = [](TreeSnapshot tree) {
    std::erase_if(tree, [](const auto& entry) { return entry.first.ends_with("meta.json"); });
    return tree;
  };
  EXPECT_EQ(without_records(own_entries(target)), without_records(content));
  EXPECT_FALSE(fs::exists(fs::symlink_status(vault)));
  const ToolRun back = move_to(vault);
  EXPECT_EQ(back.out, moved_text(vault) + "\n") << back.err;
  EXPECT_EQ(without_records(own_entries(vault)), without_records(content));
}

// A vault on a disk the system turned read-only is copied away whole and put in force; the answer
// names the old copy, which stays untouched.
TEST_F(VaultOnOtherDisks, AVaultOnAReadOnlyDiskIsMovedAway) {
  fs::create_directories(vault);
  if (const std::string why = testing::mount_small_tmpfs(vault, "4m"); !why.empty()) {
    GTEST_SKIP() << "no file system can be mounted here (" << why << ")";
  }
  write_vault(vault);
  write_file(vault / std::string(kVaultLockName.name), "");  // the vault was used before
  ASSERT_TRUE(set_vault_root(vault).ok());
  const TreeSnapshot before = snapshot_tree(vault);
  ASSERT_EQ(testing::remount_read_only(vault), "");

  const ToolRun moved = move_to(target);
  EXPECT_EQ(moved.status, 0) << moved.err;
  EXPECT_EQ(moved.out, moved_text(target) + ", but the old copy in " + vault.string() +
                           " could not be removed completely: removing " + vault.string() +
                           ": Read-only file system\n");
  expect_vault_in_force_at(target);
  EXPECT_EQ(snapshot_tree(vault), before);
  EXPECT_FALSE(fs::exists(target / std::string(kMovedFromName.name)));
  expect_no_later_answer_names_it();
}

// The same move killed at each rename and right after it: config.json names the old vault or the
// new one, whole, and the old one stays untouched. Picking the same target again finishes the move:
// what the killed one left there is the store's own copy, though no note in the old vault tells of
// it, so it is taken back and the vault moved afresh, and the answer names the old copy as any
// move from a read-only disk does.
TEST_F(VaultOnOtherDisks, AMoveFromAReadOnlyDiskKilledAtAnyRenameLeavesAWholeVaultInForce) {
  if (!testing::strace_can_trace()) GTEST_SKIP() << "strace cannot trace here";
  TreeSnapshot before;
  const auto start_afresh = [&]() -> std::string {
    testing::detach_mounts_under(vault);
    fs::remove_all(vault);
    fs::remove_all(target);
    fs::create_directories(vault);
    if (std::string why = testing::mount_small_tmpfs(vault, "4m"); !why.empty()) return why;
    write_vault(vault);
    write_file(vault / std::string(kVaultLockName.name), "");
    EXPECT_TRUE(set_vault_root(vault).ok());
    before = snapshot_tree(vault);
    return testing::remount_read_only(vault);
  };
  if (const std::string why = start_afresh(); !why.empty()) GTEST_SKIP() << "no read-only disk here (" << why << ")";
  const fs::path log = dir / "dry-run.log";
  const ToolRun dry = move_to(target, testing::under_strace({"-y", "-e", "trace=rename,renameat,renameat2"}, log));
  ASSERT_EQ(dry.status, 0) << dry.err;
  const std::vector<TracedCall> calls = testing::read_traced_calls(log);
  const std::vector<testing::CallStop> stops =
      testing::stops_at_and_right_after(calls, [](const TracedCall&) { return true; });
  ASSERT_GE(stops.size(), 5u) << "the move renamed too little";

  for (const auto& [what, call] : stops) {
    SCOPED_TRACE("killed " + what);
    ASSERT_EQ(start_afresh(), "");
    const ToolRun killed = move_to(
        target, testing::under_strace({"-e", "trace=" + call.syscall, "-e",
                                       "inject=" + call.syscall + ":signal=SIGKILL:when=" + std::to_string(call.nth)}));
    ASSERT_EQ(killed.status, kKilled) << killed.err;
    EXPECT_EQ(snapshot_tree(vault), before);
    EXPECT_EQ(own_entries(load_config()), content);

    // The repeated move, and the next command, which settles what the move left in the vault in force.
    const bool recorded = load_config() == target;
    const ToolRun again = move_to(target);
    EXPECT_EQ(run_tool({"work", "window_start"}).status, 0);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, recorded ? "That is already where the vault lives\n"
                                  : moved_text(target) + ", but the old copy in " + vault.string() +
                                        " could not be removed completely: removing " + vault.string() +
                                        ": Read-only file system\n");
    expect_vault_in_force_at(target);
    EXPECT_EQ(own_entries(target), content);  // nothing of the killed move's own is left there
    EXPECT_EQ(snapshot_tree(vault), before);
  }
}

// A library world whose folder is another disk mounted in place cannot leave the library whole, so
// its delete is refused before anything changes, as one behind a link is. A world a delete left
// set aside on such a disk comes back at the next command, where the player sees it again.
TEST_F(VaultOnOtherDisks, ADeleteOfAMountedWorldFolderChangesNothing) {
  write_vault(vault);
  ASSERT_TRUE(set_vault_root(vault).ok());
  const fs::path world_folder = vault / "library" / "w1";
  if (const std::string why = move_onto_a_second_disk(world_folder); !why.empty()) {
    GTEST_SKIP() << "no file system can be mounted here (" << why << ")";
  }
  ASSERT_TRUE(list_library_worlds(Vault{vault, {}}).ok());  // its write-backs, made once
  const TreeSnapshot before = own_entries(vault);

  const ToolRun deleted = run_tool({"work", "delete", "w1"});
  EXPECT_EQ(deleted.status, 1) << deleted.out;
  EXPECT_EQ(deleted.err, world_folder.string() + " is a mount point, so nothing was changed\n");
  EXPECT_EQ(own_entries(vault), before);

  // What an earlier build's delete left: the kept copy recorded, the world set aside.
  const fs::path kept = vault / "backups" / "w1" / "20240102-000000-deleted.mcworld";
  auto archive = write_snapshot(vault, "w1", world_folder / "world", "20240102-000000-deleted");
  ASSERT_TRUE(archive.ok()) << archive.error().text();
  Meta meta = read_meta(vault, "w1");
  meta.snapshot_fingerprint = world_fingerprint(world_folder / "world");
  meta.snapshot_file = kept.filename().string();
  meta.snapshot_size = fs::file_size(kept);
  ASSERT_TRUE(write_meta(vault, "w1", meta).ok());
  fs::rename(world_folder / "world", world_folder / "world.removing");
  ASSERT_EQ(run_tool({"work", "window_start"}).status, 0);
  auto library = list_library_worlds(Vault{vault, {}});
  ASSERT_TRUE(library.ok());
  EXPECT_EQ(library->size(), 2u);
  EXPECT_TRUE(fs::exists(world_folder / "world" / "level.dat"));
  EXPECT_TRUE(fs::exists(kept));
}

// The same holds of a game world that is another disk mounted in the worlds folder: putting it
// away could save it but never take it out of the game, so it is refused before it is saved.
TEST_F(VaultOnOtherDisks, APutAwayOfAMountedGameWorldChangesNothing) {
  const fs::path worlds = testing::launcher_worlds_dir(folders);
  const fs::path game_world = worlds / "G";
  testing::write_world_folder(dir / "kept" / "G", {.level_name = "Isle"}, "chunk");
  fs::create_directories(game_world);
  if (const std::string why = testing::bind_mount(dir / "kept" / "G", game_world); !why.empty()) {
    GTEST_SKIP() << "no folder can be mounted here (" << why << ")";
  }
  const TreeSnapshot before = snapshot_tree(game_world);
  const ToolRun put_away = run_tool(testing::work_in(vault, {"put_away", "G"}));
  EXPECT_EQ(put_away.status, 1) << put_away.out;
  EXPECT_EQ(put_away.err, game_world.string() + " is a mount point, so nothing was changed\n");
  EXPECT_EQ(snapshot_tree(game_world), before);
  EXPECT_TRUE(testing::entries_of(vault / "library").empty());
}

}  // namespace
}  // namespace corvanel
