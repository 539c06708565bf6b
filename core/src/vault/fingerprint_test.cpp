#include "vault/fingerprint.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/test_overrides.h"
#include "platform/tree_open.h"
#include "testing/temp_dir.h"
#include "testing/zip_fixture.h"
#include "vault/verified_copy.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;

TEST(WorldFingerprint, KnownValues) {
  EXPECT_EQ(fingerprint_hash(kFingerprintHashStart, ""), 0xcbf29ce484222325ull);
  testing::TempDir dir;
  testing::write_file(dir / "w" / "level.dat", "abc");
  // The hash runs over the nine bytes "level.dat" and then "abc"; FNV's own prime would give
  // 1-3-90dfa646ff86b066.
  EXPECT_EQ(world_fingerprint(dir / "w"), "1-3-d209f346ff86b066");

  // Files in sorted walk order, each as its relative path with "/" and then its content, nothing
  // in between; folders, links and FIFOs add nothing.
  testing::write_file(dir / "w" / "db" / "b", "2");
  testing::write_file(dir / "w" / "db" / "a", "");
  testing::write_file(dir / "w" / "B", "1");
  fs::create_directories(dir / "w" / "empty");
  fs::create_symlink(dir / "w" / "B", dir / "w" / "link");
  ASSERT_EQ(::mkfifo((dir / "w" / "pipe").c_str(), 0644), 0);
  const uint64_t h = fingerprint_hash(kFingerprintHashStart, "B1db/adb/b2level.databc");
  EXPECT_EQ(world_fingerprint(dir / "w"), format_fingerprint(4, 5, h));
  EXPECT_EQ(format_fingerprint(57, 12345678, 0xab34cd56ef7890), "57-12345678-00ab34cd56ef7890");
}

TEST(WorldFingerprint, LargeFilesHashAsOneStream) {
  testing::TempDir dir;
  // Sizes around the 1 MiB read block: the stream ("a", its content, "b...", ...) crosses the
  // first block edge inside the name "b...", the second inside b's content.
  const std::string big = testing::mixed_content((1u << 20) - 4, 7);
  const std::string exact = testing::mixed_content(1u << 20, 8);
  const std::string name(200, 'n');
  const std::string b = "b" + std::string(20, 'b');
  testing::write_file(dir / "w" / "a", big);
  testing::write_file(dir / "w" / b, exact);
  testing::write_file(dir / "w" / name, "tail");
  testing::write_file(dir / "w" / "level.dat", "abc");
  uint64_t h = kFingerprintHashStart;
  for (const auto& [n, content] : std::vector<std::pair<std::string, std::string>>{
           {"a", big}, {b, exact}, {"level.dat", "abc"}, {name, "tail"}}) {
    h = fingerprint_hash(h, n);
    h = fingerprint_hash(h, content);
  }
  EXPECT_EQ(world_fingerprint(dir / "w"), format_fingerprint(4, big.size() + exact.size() + 3 + 4, h));
}

TEST(WorldFingerprint, ChangesWithTheWorldAndOnlyWithIt) {
  testing::TempDir dir;
  const auto w = dir / "w";
  testing::write_file(w / "level.dat", "abc");
  testing::write_file(w / "db" / "000001.ldb", "0123456789");
  testing::write_file(w / "levelname.txt", "Name");
  const std::string base = world_fingerprint(w);
  ASSERT_FALSE(base.empty());
  EXPECT_EQ(world_fingerprint(w), base);

  ASSERT_TRUE(copy_verified(w, dir / "copy").ok());
  EXPECT_EQ(world_fingerprint(dir / "copy"), base);  // a fresh copy walks the same way

  struct Change {
    const char* what;
    void (*apply)(const fs::path& w);
  } changes[] = {
      {"one byte", [](const fs::path& w) { testing::write_file(w / "db" / "000001.ldb", "0123456780"); }},
      {"a rename", [](const fs::path& w) { fs::rename(w / "levelname.txt", w / "levelName.txt"); }},
      {"a move", [](const fs::path& w) { fs::rename(w / "levelname.txt", w / "db" / "levelname.txt"); }},
      {"a new empty file", [](const fs::path& w) { testing::write_file(w / "db" / "LOCK", ""); }},
  };
  for (const Change& c : changes) {
    const auto v = dir / c.what;
    ASSERT_TRUE(copy_verified(w, v).ok());
    c.apply(v);
    const std::string changed = world_fingerprint(v);
    EXPECT_FALSE(changed.empty()) << c.what;
    EXPECT_NE(changed, base) << c.what;
  }
}

TEST(WorldFingerprint, EmptyWhenThereIsNone) {
  testing::TempDir dir;
  testing::write_file(dir / "no-level" / "levelname.txt", "x");
  fs::create_directories(dir / "level-folder" / "level.dat");
  testing::write_file(dir / "elsewhere" / "level.dat", "abc");
  testing::write_file(dir / "linked" / "x", "x");
  fs::create_symlink(dir / "elsewhere" / "level.dat", dir / "linked" / "level.dat");
  for (const fs::path& w : {dir / "no-level", dir / "level-folder", dir / "linked", dir / "missing"}) {
    EXPECT_EQ(world_fingerprint(w), "") << w;
  }

  // A file that cannot be read gives no partial fingerprint. A seam stands in for a file the
  // process may not read, since the suite runs as root.
  testing::write_file(dir / "w" / "level.dat", "abc");
  testing::write_file(dir / "w" / "db" / "locked", "x");
  ASSERT_FALSE(world_fingerprint(dir / "w").empty());
  ScopedUnreadableFile unreadable(dir / "w" / "db" / "locked");
  EXPECT_EQ(world_fingerprint(dir / "w"), "");
}

TEST(WorldFingerprint, UnlistableFolderGivesNone) {
  testing::TempDir dir;
  testing::write_file(dir / "w" / "level.dat", "abc");
  testing::write_file(dir / "w" / "db" / "x", "x");
  ScopedUnlistableFolder unlistable(dir / "w" / "db");
  EXPECT_EQ(world_fingerprint(dir / "w"), "");
}

}  // namespace
}  // namespace corvanel
