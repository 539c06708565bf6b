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

// fusefat refuses a write after a pwrite behind the end (EPERM), as the archive writer patches
// each entry's header, so no backup can be written there yet: the FAT drive has its own test below.
constexpr DiskKind kDisks[] = {DiskKind::Bindfs, DiskKind::Ntfs};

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

  // The oldest backup of a library world.
  fs::path first_backup_of(const std::string& id) const {
    std::vector<fs::path> all = testing::entries_of(vault / "backups" / id);
    std::sort(all.begin(), all.end());
    return all.empty() ? fs::path("(none)") : all.front();
  }

  // `text` with this player's paths, ids, stamps and sizes in place-holders, so two players' answers
  // compare (an archive holds its files' times, which differ between two runs).
  std::string neutral(std::string text) const {
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {disk.string(), "{disk}"}, {worlds.string(), "{worlds}"}, {base.string(), "{base}"}}) {
      for (size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, from.size(), to);
    }
    text = std::regex_replace(text, std::regex("[0-9]{8}-[0-9]{6}"), "{stamp}");
    text = std::regex_replace(text, std::regex("w\\{stamp\\}(-[0-9]+)?"), "{id}");
    text = std::regex_replace(text, std::regex("(_bytes\": )[0-9]+"), "$1{size}");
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
      {"save, unchanged",
       [](Player& p) {
         // Two backups a world, written once the vault is on the disk: the move copies settings.json
         // on its own, apart from the store's copy, which still sets its mode.
         testing::write_file(p.vault / "settings.json", "{\"snapshot_retention\": 2}");
         return std::vector<std::string>{"save_to_vault", "Home"};
       }},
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
       [](Player& p) { return std::vector<std::string>{"restore", p.first_backup_of(p.id_of("Home")).string()}; }},
      {"put away", [](Player&) { return std::vector<std::string>{"put_away", "Home"}; }},
      {"play", [](Player& p) { return std::vector<std::string>{"play", p.id_of("Home")}; }},
      {"delete", [](Player& p) { return std::vector<std::string>{"delete", p.other_id_than("Home")}; }},
      {"delete a backup",
       [](Player& p) { return std::vector<std::string>{"delete_backup", p.first_backup_of(p.id_of("Home")).string()}; }},
      {"overview", [](Player&) { return std::vector<std::string>{"overview"}; }},
      {"window start", [](Player&) { return std::vector<std::string>{"window_start"}; }},
  };
  return all;
}

// A player whose vault starts at `base`/vault with a world in the game and one as an archive.
Player player_at(const fs::path& base, const fs::path& disk) {
  Player p{base, disk, std::make_unique<testing::ScopedUserFolders>(base / "user"), {}, base / "vault"};
  p.worlds = testing::launcher_worlds_dir(*p.folders);
  testing::write_world_folder(p.worlds / "Home", {.level_name = "Home"}, "an hour of play");
  testing::write_file(p.worlds / "Home" / "behavior_packs" / "p00" / "f001.json", "{}");
  testing::write_world_folder(p.worlds / "Island", {.level_name = "Island"}, "a day on the island");
  EXPECT_TRUE(write_config({.vault_root = p.vault}).ok());
  const ToolRun packed = run_tool({"export", (p.worlds / "Island").string(), (base / "Island.mcworld").string()});
  EXPECT_EQ(packed.status, 0) << packed.err;
  fs::remove_all(p.worlds / "Island");
  return p;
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
      answers.push_back({r.status, p.neutral(r.out), p.neutral(r.err)});
      EXPECT_EQ(store_leftovers(disk), std::vector<std::string>{});
      EXPECT_EQ(store_leftovers(p.worlds), std::vector<std::string>{});
    }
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

// A FAT drive keeps no mode: a copy onto it and an import into a vault on it hold what they copied
// and leave nothing of the store behind.
TEST(PluggedFatDrive, ACopyAndAnImportHoldWithoutModes) {
  testing::TempDir dir;
  fs::create_directories(dir / "disk");
  std::string why;
  const auto disk = testing::PluggedDisk::plug(DiskKind::Fat, dir / "disk", dir.path(), why);
  if (!disk) GTEST_SKIP() << "fusefat cannot be mounted here (" << why << ")";
  testing::ScopedUserFolders folders(dir / "user");
  const fs::path world = dir / "Home";
  testing::write_world_folder(world, {.level_name = "Home"}, "an hour of play");
  testing::write_file(world / "behavior_packs" / "p00" / "f001.json", "{}");
  const fs::path vault = disk->path() / "Corvanel";
  ASSERT_TRUE(write_config({.vault_root = vault}).ok());

  const ToolRun copied = run_tool({"copy", world.string(), (disk->path() / "copy").string()});
  EXPECT_EQ(copied.status, 0) << copied.err;
  EXPECT_EQ(testing::read_file(disk->path() / "copy" / "behavior_packs" / "p00" / "f001.json"), "{}");
  const ToolRun imported = work({"import", world.string()});
  EXPECT_EQ(imported.status, 0) << imported.err;
  EXPECT_EQ(testing::entries_of(vault / "library").size(), 1u);
  EXPECT_EQ(store_leftovers(disk->path()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Drivers, PluggedDisks, ::testing::ValuesIn(kDisks),
                         [](const auto& info) {
                           std::string name = testing::disk_kind_name(info.param);
                           name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                           return name;
                         });

}  // namespace
}  // namespace corvanel
