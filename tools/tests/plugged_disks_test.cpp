// A vault on a disk the player plugs in, as the built tool meets it in mounts of the test's own: a
// FUSE file system over a folder (bindfs), an NTFS drive (ntfs-3g) and a FAT drive (fusefat), the
// last of which holds no permission bits. Every command answers there as on the test's own disk,
// and none leaves anything of the store behind: no trash, no note, no temporary, no name a FUSE
// driver keeps for a file still open when it was removed.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "settings/config_file.h"
#include "strace_stops.h"
#include "testing/game_fixtures.h"
#include "testing/plugged_disks.h"
#include "testing/temp_dir.h"
#include "testing/tree_snapshot.h"
#include "testing/vault_worlds.h"
#include "tool_process.h"
#include "util/store_names.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using testing::DiskKind;
using testing::run_tool;
using testing::ToolRun;

// fusefat loses what a folder held when the folder is renamed, so no command that renames a folder
// can end well there; the FAT drive has its own test below.
constexpr DiskKind kDisks[] = {DiskKind::Bindfs, DiskKind::Ntfs, DiskKind::Exfat};

// Whether `name` is one the store writes while it works (every name of its table but the vault's
// lock), or one a FUSE driver or NFS gives a file removed while it was still open.
bool is_left_behind(const std::string& name) {
  if (name.starts_with(".fuse_hidden") || name.starts_with(".nfs")) return true;
  for (const StoreName* entry : kStoreNames) {
    if (entry == &kVaultLockName) continue;
    const std::string_view own = entry->name;
    switch (entry->form) {
      case StoreName::Form::Exact:
        if (name == own) return true;
        break;
      case StoreName::Form::RunTagged:
      case StoreName::Form::RunTaggedFolder:
        if (name.starts_with(own)) return true;
        break;
      case StoreName::Form::Temporary:
        if (name.starts_with('.') && name.ends_with(own)) return true;
        break;
    }
  }
  return false;
}

// What of the store's lies anywhere under `root`, by path.
std::vector<std::string> store_leftovers(const fs::path& root) {
  std::vector<std::string> found;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (is_left_behind(it->path().filename().string())) found.push_back(it->path().string());
  }
  return found;
}

// One player's folders and vault, and the texts that tell them in an answer.
struct Player {
  fs::path base;    // what the player's folders and first vault lie in
  fs::path disk;    // where the vault is moved to and works on
  std::unique_ptr<testing::ScopedUserFolders> folders;
  fs::path worlds;  // the game's worlds folder
  fs::path vault;   // the vault in force
  std::string imported;  // the id of the world the import added

  // The library world's id that was made from the game folder `folder`.
  std::string id_of(const std::string& folder) const {
    for (const fs::path& entry : testing::entries_of(vault / "library")) {
      if (testing::read_file(entry / "meta.json").find("\"" + folder + "\"") != std::string::npos) {
        return entry.filename().string();
      }
    }
    return "(none)";
  }

  // A library world's id other than that of the world made from `folder`, the first by name.
  std::string other_id_than(const std::string& folder) const {
    std::vector<fs::path> all = testing::entries_of(vault / "library");
    std::sort(all.begin(), all.end());
    for (const fs::path& entry : all) {
      if (entry.filename() != id_of(folder)) return entry.filename().string();
    }
    return "(none)";
  }

  // The backup of a library world written first. By its time, not its name: backups made within
  // one second are named by the next free second, so names need not follow the order they were made.
  fs::path first_backup_of(const std::string& id) const {
    std::vector<fs::path> all;
    for (const fs::path& entry : testing::entries_of(vault / "backups" / id)) {
      if (entry.extension() == ".mcworld") all.push_back(entry);
    }
    std::sort(all.begin(), all.end(), [](const fs::path& a, const fs::path& b) {
      return fs::last_write_time(a) < fs::last_write_time(b);
    });
    return all.empty() ? fs::path("(none)") : all.front();
  }

  // `text` with this player's paths, ids, stamps and numbers in place-holders, so two players'
  // answers compare (an archive holds its files' times, which differ between two runs).
  std::string neutral(std::string text) const {
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {disk.string(), "{disk}"}, {worlds.string(), "{worlds}"}, {base.string(), "{base}"}}) {
      for (size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, from.size(), to);
    }
    text = std::regex_replace(text, std::regex("[0-9]{8}-[0-9]{6}"), "{stamp}");
    text = std::regex_replace(text, std::regex("w\\{stamp\\}(-[0-9]+)?"), "{id}");
    // Counts, sizes and times follow the clock too: backups made within one second take the next
    // free second's name, and retention keeps the newest names, so which backups stay may differ.
    text = std::regex_replace(text, std::regex("[0-9]+"), "#");
    return text;
  }
};

struct Step {
  const char* what;
  std::function<std::vector<std::string>(Player&)> args;
};

ToolRun work(const std::vector<std::string>& args) {
  std::vector<std::string> all = {"work"};
  all.insert(all.end(), args.begin(), args.end());
  return run_tool(all);
}

// Every command of a vault, once the vault has moved from the player's own disk to `disk`.
const std::vector<Step>& steps() {
  static const std::vector<Step> all = {
      {"save, first", [](Player&) { return std::vector<std::string>{"save_to_vault", "Home"}; }},
      {"move onto the disk",
       [](Player& p) {
         p.vault = p.disk / "Corvanel";
         return std::vector<std::string>{"set_vault_location", p.vault.string()};
       }},
      {"save, unchanged", [](Player&) { return std::vector<std::string>{"save_to_vault", "Home"}; }},
      {"save, changed",
       [](Player& p) {
         testing::write_file(p.worlds / "Home" / "db" / "000002.ldb", "a second hour");
         return std::vector<std::string>{"save_to_vault", "Home"};
       }},
      {"save, changed past the retention count",
       [](Player& p) {
         testing::write_file(p.worlds / "Home" / "db" / "000003.ldb", "a third hour");
         return std::vector<std::string>{"save_to_vault", "Home"};
       }},
      {"save, changed once more",
       [](Player& p) {
         testing::write_file(p.worlds / "Home" / "db" / "000004.ldb", "a fourth hour");
         return std::vector<std::string>{"save_to_vault", "Home"};
       }},
      {"back up", [](Player& p) { return std::vector<std::string>{"back_up", p.id_of("Home")}; }},
      {"export", [](Player& p) { return std::vector<std::string>{"export", p.id_of("Home")}; }},
      {"import", [](Player& p) { return std::vector<std::string>{"import", (p.base / "Island.mcworld").string()}; }},
      {"restore",
       [](Player& p) {
         // Ids follow the clock, so the imported world is told apart while it is the only other one.
         p.imported = p.other_id_than("Home");
         return std::vector<std::string>{"restore", p.first_backup_of(p.id_of("Home")).string()};
       }},
      {"put away", [](Player&) { return std::vector<std::string>{"put_away", "Home"}; }},
      {"play", [](Player& p) { return std::vector<std::string>{"play", p.id_of("Home")}; }},
      {"delete", [](Player& p) { return std::vector<std::string>{"delete", p.imported}; }},
      {"delete a backup",
       [](Player& p) { return std::vector<std::string>{"delete_backup", p.first_backup_of(p.id_of("Home")).string()}; }},
      {"overview", [](Player&) { return std::vector<std::string>{"overview"}; }},
      {"window start", [](Player&) { return std::vector<std::string>{"window_start"}; }},
      {"move off the disk",
       [](Player& p) {
         p.vault = p.base / "home";
         return std::vector<std::string>{"set_vault_location", p.vault.string()};
       }},
  };
  return all;
}

// A player whose vault starts at `base`/vault with a world in the game and one as an archive.
Player player_at(const fs::path& base, const fs::path& disk) {
  Player p{base, disk, std::make_unique<testing::ScopedUserFolders>(base / "user"), {}, base / "vault", {}};
  p.worlds = testing::launcher_worlds_dir(*p.folders);
  testing::write_world_folder(p.worlds / "Home", {.level_name = "Home"}, "an hour of play");
  testing::write_file(p.worlds / "Home" / "behavior_packs" / "p00" / "f001.json", "{}");
  testing::write_world_folder(p.worlds / "Island", {.level_name = "Island"}, "a day on the island");
  EXPECT_TRUE(write_config({.vault_root = p.vault}).ok());
  testing::write_file(p.vault / "settings.json", "{\"snapshot_retention\": 2}");  // two backups a world
  const ToolRun packed = run_tool({"export", (p.worlds / "Island").string(), (base / "Island.mcworld").string()});
  EXPECT_EQ(packed.status, 0) << packed.err;
  fs::remove_all(p.worlds / "Island");
  return p;
}

// The last line of `text`: the error a tool run answers after its progress events.
std::string last_line(std::string text) {
  while (text.ends_with('\n')) text.pop_back();
  const size_t start = text.rfind('\n');
  return start == std::string::npos ? text : text.substr(start + 1);
}

// A command's answer as text; of a listing (JSON), only that it is one, since which backups a
// world keeps and the order they are listed in follow the clock.
std::string answer_text(const std::string& out) {
  return out.starts_with("{") || out.starts_with("[") ? "(a listing)" : out;
}

struct Answer {
  int status;
  std::string out, err;
  bool operator==(const Answer&) const = default;
};

void PrintTo(const Answer& a, std::ostream* os) { *os << a.status << " out: " << a.out << " err: " << a.err; }

class PluggedDisks : public ::testing::TestWithParam<DiskKind> {
 protected:
  testing::TempDir dir;

  // The answers of every step for a player at `base` whose vault moves to `disk`; after each step,
  // what the store left on the disk or in the game's folders fails the test.
  std::vector<Answer> answers_of_steps(const fs::path& base, const fs::path& disk) {
    Player p = player_at(base, disk);
    std::vector<Answer> answers;
    for (const Step& step : steps()) {
      SCOPED_TRACE(step.what);
      const ToolRun r = work(step.args(p));
      answers.push_back({r.status, answer_text(p.neutral(r.out)), last_line(p.neutral(r.err))});
      EXPECT_EQ(store_leftovers(disk), std::vector<std::string>{});
      EXPECT_EQ(store_leftovers(p.worlds), std::vector<std::string>{});
    }
    // The vault moved off the disk leaves nothing there, its lock file neither.
    EXPECT_EQ(testing::entries_of(disk), std::vector<fs::path>{});
    return answers;
  }
};

TEST_P(PluggedDisks, EveryCommandAnswersAsOnTheOwnDiskAndLeavesNothingOfTheStore) {
  const std::string name = testing::disk_kind_name(GetParam());
  fs::create_directories(dir / "plain" / "disk");
  fs::create_directories(dir / name / "disk");
  std::string why;
  const auto disk = testing::PluggedDisk::plug(GetParam(), dir / name / "disk", dir / name, why);
  if (!disk) GTEST_SKIP() << name << " cannot be mounted here (" << why << ")";

  const std::vector<Answer> plain = answers_of_steps(dir / "plain", dir / "plain" / "disk");
  for (const Answer& a : plain) EXPECT_EQ(a.status, 0) << a.err;
  const std::vector<Answer> answers = answers_of_steps(dir / name, disk->path());
  for (size_t i = 0; i < steps().size(); ++i) EXPECT_EQ(answers[i], plain[i]) << steps()[i].what;
}

// A save of a changed world onto such a disk killed at each rename it makes there, and right after
// it: the window's next start leaves one whole world in the library, the one saved before or the
// changed one, and nothing of the store on the disk or in the game's folders.
TEST_P(PluggedDisks, ASaveKilledAtAnyRenameLeavesOneWholeWorldAfterTheNextStart) {
  if (!testing::strace_can_trace()) GTEST_SKIP() << "strace cannot trace here";
  const std::string name = testing::disk_kind_name(GetParam());
  fs::create_directories(dir / "disk");
  std::string why;
  const auto disk = testing::PluggedDisk::plug(GetParam(), dir / "disk", dir.path(), why);
  if (!disk) GTEST_SKIP() << name << " cannot be mounted here (" << why << ")";
  testing::ScopedUserFolders folders(dir / "user");
  const fs::path worlds = testing::launcher_worlds_dir(folders);
  const fs::path vault = disk->path() / "Corvanel";
  ASSERT_TRUE(write_config({.vault_root = vault}).ok());
  testing::TreeSnapshot saved, changed;
  // The vault holds the world as first saved, and the game a changed one.
  const auto start_afresh = [&] {
    fs::remove_all(vault);
    fs::remove_all(worlds / "Home");
    testing::write_world_folder(worlds / "Home", {.level_name = "Home"}, "an hour of play");
    saved = testing::snapshot_tree(worlds / "Home");
    ASSERT_EQ(work({"save_to_vault", "Home"}).status, 0);
    testing::write_file(worlds / "Home" / "db" / "000002.ldb", "a second hour");
    changed = testing::snapshot_tree(worlds / "Home");
  };
  start_afresh();
  const fs::path log = dir / "dry-run.log";
  ASSERT_EQ(run_tool({"work", "save_to_vault", "Home"},
                     testing::under_strace({"-y", "-e", "trace=rename,renameat,renameat2"}, log))
                .status,
            0);
  const std::vector<testing::CallStop> stops = testing::stops_at_and_right_after(
      testing::read_traced_calls(log),
      [&](const testing::TracedCall& call) { return call.line.find(vault.string()) != std::string::npos; });
  ASSERT_GE(stops.size(), 4u) << "the save renamed too little on the disk";

  for (const auto& [what, call] : stops) {
    SCOPED_TRACE("killed " + what);
    start_afresh();
    const ToolRun killed =
        run_tool({"work", "save_to_vault", "Home"},
                 testing::under_strace({"-e", "trace=" + call.syscall, "-e",
                                        "inject=" + call.syscall + ":signal=SIGKILL:when=" + std::to_string(call.nth)}));
    EXPECT_EQ(killed.status, 128 + SIGKILL) << killed.out << killed.err;
    EXPECT_EQ(work({"window_start"}).status, 0);
    const std::vector<fs::path> library = testing::entries_of(vault / "library");
    ASSERT_EQ(library.size(), 1u);
    const testing::TreeSnapshot kept = testing::snapshot_tree(library.front() / "world");
    EXPECT_TRUE(kept == saved || kept == changed);
    EXPECT_EQ(testing::snapshot_tree(worlds / "Home"), changed);
    EXPECT_EQ(store_leftovers(disk->path()), std::vector<std::string>{});
    EXPECT_EQ(store_leftovers(worlds), std::vector<std::string>{});
  }
}

// A FAT drive of the test's own through fusefat, plugged in the test's folder beside the player's.
class PluggedFatDrive : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir / "disk");
    std::string why;
    disk = testing::PluggedDisk::plug(DiskKind::Fat, dir / "disk", dir.path(), why);
    if (!disk) GTEST_SKIP() << "fusefat cannot be mounted here (" << why << ")";
    folders.emplace(dir / "user");
  }

  testing::TempDir dir;
  std::unique_ptr<testing::PluggedDisk> disk;
  std::optional<testing::ScopedUserFolders> folders;
};

// A FAT drive keeps no mode, and its driver refuses one: a copy onto it, an archive written there
// and a backup of a vault world there (its archive, its notes, the world's record) hold what they
// wrote and leave nothing of the store behind. (The vault lies there as the player copied it: this
// driver loses a folder's content when it renames the folder.)
TEST_F(PluggedFatDrive, CopiesArchivesAndRecordsHoldWithoutModes) {
  const fs::path world = dir / "Home";
  testing::write_world_folder(world, {.level_name = "Home"}, "an hour of play");
  testing::write_file(world / "behavior_packs" / "p00" / "f001.json", "{}");
  const testing::TreeSnapshot content = testing::snapshot_tree(world);

  const ToolRun copied = run_tool({"copy", world.string(), (disk->path() / "copy").string()});
  EXPECT_EQ(copied.status, 0) << copied.err;
  EXPECT_EQ(testing::snapshot_tree(disk->path() / "copy"), content);

  const fs::path archive = disk->path() / "Home.mcworld";
  const ToolRun packed = run_tool({"export", world.string(), archive.string()});
  EXPECT_EQ(packed.status, 0) << packed.err;
  const ToolRun unpacked = run_tool({"unpack", archive.string(), (dir / "unpacked").string()});
  EXPECT_EQ(unpacked.status, 0) << unpacked.err;
  EXPECT_EQ(testing::snapshot_tree(dir / "unpacked"), content);

  const fs::path vault = disk->path() / "Corvanel";
  testing::write_library_world(vault, "w1", {.level_name = "Home"}, R"({"origin_folder":"Home"})");
  for (const char* folder : {"backups", "exports"}) fs::create_directories(vault / folder);
  ASSERT_TRUE(write_config({.vault_root = vault}).ok());
  const ToolRun backed_up = work({"back_up", "w1"});
  EXPECT_EQ(backed_up.status, 0) << backed_up.err;
  EXPECT_EQ(backed_up.out, "Backed up \"Home\"\n");
  const std::vector<fs::path> backups = testing::entries_of(vault / "backups" / "w1");
  const auto archived = std::find_if(backups.begin(), backups.end(), [](const fs::path& p) {
    return p.extension() == ".mcworld";
  });
  ASSERT_NE(archived, backups.end());
  const ToolRun restored = run_tool({"unpack", archived->string(), (dir / "restored").string()});
  EXPECT_EQ(restored.status, 0) << restored.err;
  EXPECT_EQ(testing::snapshot_tree(dir / "restored"), testing::snapshot_tree(vault / "library" / "w1" / "world"));
  EXPECT_NE(testing::read_file(vault / "library" / "w1" / "meta.json").find("snapshot_fingerprint"), std::string::npos);
  EXPECT_EQ(store_leftovers(disk->path()), std::vector<std::string>{});
}

// This FAT driver loses what a folder held when the folder is renamed, as the move renames its
// verified copy into place: the move counts the copy again there and fails before config.json
// names it or anything of the vault in force is removed.
TEST_F(PluggedFatDrive, AMoveOntoADriveThatLosesRenamedFoldersLeavesTheVaultWhereItWas) {
  const fs::path vault = dir / "vault";
  testing::write_library_world(vault, "w1", {.level_name = "Home"}, R"({"origin_folder":"Home"})");
  testing::write_file(vault / "backups" / "w1" / "20240101-000000.mcworld", "an archive");
  ASSERT_TRUE(write_config({.vault_root = vault}).ok());
  const testing::TreeSnapshot before = testing::snapshot_tree(vault);

  const fs::path target = disk->path() / "Corvanel";
  const ToolRun moved = work({"set_vault_location", target.string()});
  EXPECT_EQ(moved.status, 1) << moved.out;
  EXPECT_TRUE(last_line(moved.err).starts_with("move verification failed: ")) << moved.err;
  EXPECT_EQ(load_config(), vault);
  testing::TreeSnapshot after = testing::snapshot_tree(vault);
  after.erase(std::string(kVaultLockName.name));
  EXPECT_EQ(after, before);
  EXPECT_EQ(store_leftovers(disk->path()), std::vector<std::string>{});
}

// The kernel's FAT and exFAT drivers refuse a mode or a time they cannot hold with EPERM, others
// with EOPNOTSUPP or ENOSYS: each passes, and the save answers as always. Any other failure of the
// same call still fails the save, and the world stays where it was.
TEST(ModesNotHeld, ARefusedModeOrTimeFailsNoSaveAndAnyOtherFailureDoes) {
  if (!testing::strace_can_trace()) GTEST_SKIP() << "strace cannot trace here";
  struct Case {
    const char* syscall;
    const char* error;
    bool saved;
  };
  const Case cases[] = {
      {"fchmod", "EPERM", true},     {"fchmod", "ENOSYS", true}, {"fchmod", "EOPNOTSUPP", true},
      {"utimensat", "EPERM", true},  {"fchmod", "EIO", false},   {"utimensat", "EIO", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.syscall) + " failing with " + c.error);
    testing::TempDir dir;
    testing::ScopedUserFolders folders(dir / "user");
    const fs::path worlds = testing::launcher_worlds_dir(folders);
    testing::write_world_folder(worlds / "Home", {.level_name = "Home"}, "an hour of play");
    const fs::path vault = dir / "vault";
    ASSERT_TRUE(write_config({.vault_root = vault}).ok());
    const ToolRun saved = run_tool({"work", "save_to_vault", "Home"},
                                   testing::under_strace({"-e", "trace=" + std::string(c.syscall), "-e",
                                                          "inject=" + std::string(c.syscall) + ":error=" + c.error}));
    if (c.saved) {
      EXPECT_EQ(saved.status, 0) << saved.err;
      EXPECT_EQ(saved.out, "\"Home\" is saved in the vault\n");
    } else {
      EXPECT_EQ(saved.status, 1) << saved.out;
      EXPECT_NE(saved.err.find("Input/output error"), std::string::npos) << saved.err;
    }
    EXPECT_TRUE(fs::exists(worlds / "Home" / "level.dat"));
  }
}

INSTANTIATE_TEST_SUITE_P(Drivers, PluggedDisks, ::testing::ValuesIn(kDisks),
                         [](const auto& info) {
                           std::string name = testing::disk_kind_name(info.param);
                           name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                           return name;
                         });

}  // namespace
}  // namespace corvanel
