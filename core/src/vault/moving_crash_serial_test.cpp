// Saves, put-aways, plays, imports and restores of worlds of about 20 MB, each run in a child
// process that is killed with SIGKILL at a random moment. After every kill a fresh listing must
// show every world that was there before, each whole (its fingerprint that of its old or its new
// content), and the game's folders must be whole or, for a finished put-away, gone with their
// content in the vault. Runs for CORVANEL_CRASH_TEST_SECONDS (default 60) seconds.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include "game/process_list.h"
#include "game/test_overrides.h"
#include "mcworld/mcworld.h"
#include "testing/temp_dir.h"
#include "testing/vault_worlds.h"
#include "vault/backups.h"
#include "vault/fingerprint.h"
#include "vault/imports.h"
#include "vault/layout.h"
#include "vault/library.h"
#include "vault/moving.h"
#include "vault/test_overrides.h"
#include "vault/world_swap.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testing::level_dat_bytes;
using testing::TempDir;
using testing::write_file;

constexpr int kFiles = 8;
constexpr size_t kFileBytes = 2'500'000;

enum class Op { SaveExisting, SaveNew, PutAway, Play, Import, Restore };
const char* op_name(Op op) {
  switch (op) {
    case Op::SaveExisting: return "save (existing)";
    case Op::SaveNew: return "save (new)";
    case Op::PutAway: return "put away";
    case Op::Play: return "play";
    case Op::Import: return "import";
    case Op::Restore: return "restore";
  }
  return "?";
}

// Part random, part repetitive bytes, so the archives compress somewhat as real worlds do.
std::string world_file(uint32_t seed) {
  std::mt19937 gen(seed);
  std::string out(kFileBytes, '\0');
  for (size_t block = 0; block < kFileBytes; block += 4096) {
    const size_t end = std::min(kFileBytes, block + 4096);
    if (gen() % 2 == 0) {
      for (size_t i = block; i < end; ++i) out[i] = static_cast<char>(gen() & 0xff);
    } else {
      for (size_t i = block; i < end; ++i) out[i] = "chunk-section-"[i % 14];
    }
  }
  return out;
}

// Writes a whole world; with `only_one_file` only level.dat and one region file change.
void write_world(const fs::path& world, uint32_t seed, bool only_one_file) {
  write_file(world / "level.dat",
             level_dat_bytes({.level_name = "Crash Isle", .random_seed = 99, .game_type = 0,
                              .last_played = static_cast<int64_t>(seed)}));
  for (int i = 0; i < kFiles; ++i) {
    if (only_one_file && i != static_cast<int>(seed % kFiles)) continue;
    write_file(world / "db" / ("00000" + std::to_string(i) + ".ldb"), world_file(seed * 31 + i));
  }
}

struct Lab {
  TempDir dir;
  Vault vault{dir / "vault", Settings{2}};
  fs::path worlds = dir / "game" / "minecraftWorlds";
  fs::path archive = dir / "picked.mcworld";
  std::map<std::string, std::string> library;  // id -> fingerprint
  std::map<std::string, std::string> game;     // folder -> fingerprint
  std::set<std::string> contents;              // every content made so far
  std::mt19937 rng;

  explicit Lab(uint32_t seed) : rng(seed) { fs::create_directories(library_dir(vault.root)); }

  std::string fresh_world(const fs::path& world, uint32_t seed, bool only_one_file) {
    write_world(world, seed, only_one_file);
    std::string fp = world_fingerprint(world);
    contents.insert(fp);
    return fp;
  }

  std::vector<LibraryWorld> listing() {
    auto listed = list_library_worlds(vault);
    EXPECT_TRUE(listed.ok()) << listed.error().text();
    return listed.ok() ? *listed : std::vector<LibraryWorld>{};
  }

  // The model after a round: what is on disk now, with the leftovers of killed copies cleared
  // (only to bound the disk space the test takes).
  void settle() {
    library.clear();
    for (const LibraryWorld& w : listing()) library[w.id] = world_fingerprint(w.world);
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(library_dir(vault.root), ec)) {
      if (!fs::exists(e.path() / "world")) fs::remove_all(e.path());
    }
    game.clear();
    for (const fs::path& folder : {worlds, worlds.parent_path()}) {
      for (const auto& e : fs::directory_iterator(folder, ec)) {
        const std::string name = e.path().filename().string();
        if (name.front() == '.') {
          fs::remove_all(e.path());
        } else if (folder == worlds) {
          game[name] = world_fingerprint(e.path());
        }
      }
    }
    // At most four library worlds: the oldest extra ones go, with their backups.
    while (library.size() > 4) {
      const std::string id = library.begin()->first;
      ASSERT_TRUE(remove_vault_world(vault, id).ok());
      fs::remove_all(backups_dir(vault.root) / id);
      library.erase(id);
    }
  }

  std::vector<fs::path> backup_files() {
    std::vector<fs::path> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(backups_dir(vault.root), ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (is_mcworld_file(it->path())) out.push_back(it->path());
    }
    return out;
  }
};

template <typename T>
const T& pick(std::mt19937& rng, const std::vector<T>& items) {
  return items[rng() % items.size()];
}

TEST(MovingCrash, KilledAtRandomMomentsNoWorldIsLostOrHalfMade) {
  const char* seconds_env = std::getenv("CORVANEL_CRASH_TEST_SECONDS");
  const double seconds = seconds_env ? std::atof(seconds_env) : 60.0;
  const uint32_t seed = static_cast<uint32_t>(std::random_device{}());
  std::cout << "crash test seed " << seed << ", " << seconds << " s\n";
  ScopedProcessList no_game({});
  Lab lab(seed);

  // A world in the game and in the vault, and an archive to import.
  lab.fresh_world(lab.worlds / "Home", 1, false);
  ASSERT_TRUE(save_world_into_vault(lab.vault, lab.worlds / "Home", "Home", "20250101-000000").ok());
  const fs::path source = lab.dir / "source";
  const std::string archive_fp = lab.fresh_world(source, 2, false);
  ASSERT_TRUE(export_mcworld(source, lab.archive).ok());
  fs::remove_all(source);
  lab.settle();

  std::map<Op, double> estimate;  // seconds an uninterrupted run of each operation took
  int rounds = 0, kills = 0;
  const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  uint32_t content_seed = 100;
  while (Clock::now() < deadline) {
    ++rounds;
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "20260101-%06d", rounds);
    const auto listed = lab.listing();

    // Choose an operation that can run now, and prepare its input.
    std::vector<Op> ops = {Op::SaveNew, Op::Import};
    std::vector<std::string> saved_folders;
    for (const LibraryWorld& w : listed) {
      if (w.origin_folder && lab.game.count(*w.origin_folder)) saved_folders.push_back(*w.origin_folder);
    }
    if (!saved_folders.empty()) ops.insert(ops.end(), {Op::SaveExisting, Op::SaveExisting});
    if (!lab.game.empty()) ops.insert(ops.end(), {Op::PutAway, Op::PutAway});
    if (!listed.empty() && lab.game.size() < 3) ops.push_back(Op::Play);
    const auto backups = lab.backup_files();
    if (!backups.empty()) ops.push_back(Op::Restore);
    if (lab.game.size() >= 3) ops = {Op::PutAway};
    const Op op = pick(lab.rng, ops);

    std::string folder, target_id, new_fp;
    fs::path backup;
    std::vector<std::string> folder_names;
    for (const auto& [name, fp] : lab.game) folder_names.push_back(name);
    switch (op) {
      case Op::SaveExisting:
        folder = pick(lab.rng, saved_folders);
        new_fp = lab.fresh_world(lab.worlds / folder, ++content_seed, true);
        break;
      case Op::SaveNew:
        folder = std::string("G") + stamp;
        new_fp = lab.fresh_world(lab.worlds / folder, ++content_seed, false);
        break;
      case Op::PutAway:
        folder = pick(lab.rng, folder_names);
        new_fp = lab.rng() % 2 ? lab.fresh_world(lab.worlds / folder, ++content_seed, true) : lab.game[folder];
        break;
      case Op::Play:
        target_id = pick(lab.rng, listed).id;
        folder = std::string("CN") + stamp;
        new_fp = lab.library[target_id];
        break;
      case Op::Import:
        new_fp = archive_fp;
        break;
      case Op::Restore:
        backup = pick(lab.rng, backups);
        break;
    }
    if (op == Op::SaveExisting || op == Op::SaveNew || op == Op::PutAway) {
      lab.game[folder] = new_fp;
      for (const LibraryWorld& w : listed) {
        if (w.origin_folder == folder) {
          target_id = w.id;
          break;
        }
      }
    }
    const bool without_exchange = lab.rng() % 2 == 0;

    // Run it in a child and kill the child at a random moment of its expected run.
    const auto started = Clock::now();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0) << std::strerror(errno);
    if (child == 0) {
      std::optional<ScopedSwapWithoutExchange> fallback;
      if (without_exchange) fallback.emplace();
      Status status = ok_status();
      auto keep = [&](auto result) {
        if (!result.ok()) status = result.error();
      };
      switch (op) {
        case Op::SaveExisting:
        case Op::SaveNew: keep(save_world_into_vault(lab.vault, lab.worlds / folder, folder, stamp)); break;
        case Op::PutAway: keep(put_away_world(lab.vault, lab.worlds / folder, folder, stamp)); break;
        case Op::Play: keep(play_world(lab.vault, target_id, lab.worlds, stamp)); break;
        case Op::Import: keep(import_world(lab.vault, lab.archive, stamp, std::nullopt)); break;
        case Op::Restore: keep(restore_backup(lab.vault, backup, stamp)); break;
      }
      if (!status.ok()) std::cerr << op_name(op) << ": " << status.error().text() << "\n";
      ::_exit(status.ok() ? 0 : 1);
    }
    const bool measured = estimate.count(op) != 0;
    const double delay = measured ? std::uniform_real_distribution<double>(0, estimate[op] * 1.2)(lab.rng) : 1e9;
    int wstatus = 0;
    bool killed = false;
    for (;;) {
      const pid_t done = ::waitpid(child, &wstatus, WNOHANG);
      ASSERT_NE(done, -1);
      if (done == child) break;
      if (std::chrono::duration<double>(Clock::now() - started).count() >= delay) {
        ::kill(child, SIGKILL);
        ASSERT_EQ(::waitpid(child, &wstatus, 0), child);
        killed = WIFSIGNALED(wstatus);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (killed) {
      ++kills;
    } else {
      ASSERT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) << op_name(op) << " failed";
      if (!measured) estimate[op] = std::chrono::duration<double>(Clock::now() - started).count();
    }
    SCOPED_TRACE(std::string(op_name(op)) + (killed ? ", killed" : ", finished") + ", round " +
                 std::to_string(rounds));

    // Every world that was there is listed and whole; a new one is whole.
    const auto after = lab.listing();
    std::map<std::string, std::string> now;
    for (const LibraryWorld& w : after) now[w.id] = world_fingerprint(w.world);
    for (const auto& [id, fp] : lab.library) {
      ASSERT_TRUE(now.count(id)) << "world " << id << " is no longer listed";
      const bool may_change = id == target_id && op != Op::Play;
      EXPECT_TRUE(now[id] == fp || (may_change && now[id] == new_fp)) << "world " << id << " is not whole";
    }
    int added = 0;
    for (const auto& [id, fp] : now) {
      if (lab.library.count(id)) continue;
      ++added;
      if (op == Op::Restore) {
        EXPECT_TRUE(lab.contents.count(fp)) << "restored world " << id << " is not whole";
      } else {
        EXPECT_TRUE(op != Op::Play && fp == new_fp) << "new world " << id << " is not whole";
      }
    }
    EXPECT_LE(added, 1);

    // The game's folders: whole, or put away with their content in the vault.
    for (const auto& [name, fp] : lab.game) {
      const fs::path world = lab.worlds / name;
      if (fs::exists(world)) {
        EXPECT_EQ(world_fingerprint(world), fp) << "game folder " << name << " is not whole";
        continue;
      }
      EXPECT_TRUE(op == Op::PutAway && name == folder) << "game folder " << name << " is gone";
      bool in_vault = false;
      for (const auto& [id, vfp] : now) in_vault = in_vault || vfp == fp;
      EXPECT_TRUE(in_vault) << "game folder " << name << " is gone without its copy in the vault";
    }
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(lab.worlds, ec)) {
      const std::string name = e.path().filename().string();
      if (name.front() == '.' || lab.game.count(name)) continue;
      EXPECT_TRUE(op == Op::Play && name == folder) << "unexpected game folder " << name;
      EXPECT_EQ(world_fingerprint(e.path()), new_fp) << "played folder " << name << " is not whole";
    }
    if (::testing::Test::HasFailure()) break;
    lab.settle();
  }
  std::cout << rounds << " rounds, " << kills << " killed\n";
  EXPECT_GT(kills, 0);
}

}  // namespace
}  // namespace corvanel
