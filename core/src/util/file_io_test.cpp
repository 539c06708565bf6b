/*
 * Runs the atomic writer, the temporary-name maker and the whole-file reader against real files,
 * in a temporary folder each test makes for itself, and checks contents, modes, names and error
 * texts.
 */
#include "util/file_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "testing/temp_dir.h"

namespace corvanel {
namespace {

TEST(WriteFileAtomically, ReplacesTheWholeFileAndLeavesNoTemporary) {
  testing::TempDir dir;
  const auto target = dir / "record.json";
  ASSERT_TRUE(write_file_atomically(target, "first version, longer").ok());
  // Shorter than the first content, so leftover bytes would show, and with a mode other than the
  // default, so the stat below proves it was applied.
  ASSERT_TRUE(write_file_atomically(target, "second", 0600).ok());
  EXPECT_EQ(testing::read_file(target), "second");
  struct stat st;
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A temporary file left behind by either write would raise this count above 1.
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path())) entries += e.exists();
  EXPECT_EQ(entries, 1);
}

TEST(WriteFileAtomically, FailsWithTheSystemErrorWhenTheFolderIsMissing) {
  testing::TempDir dir;
  auto st = write_file_atomically(dir / "missing" / "x.json", "x");
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "No such file or directory");
}

TEST(UniqueTempPath, DiffersOnEveryCallAndFitsTheNameLimit) {
  testing::TempDir dir;
  const auto a = unique_temp_path(dir / "out.mcworld", ".partial");
  const auto b = unique_temp_path(dir / "out.mcworld", ".partial");
  EXPECT_NE(a, b);
  EXPECT_EQ(a.parent_path(), dir.path());
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(a.filename().string().rfind(".out.mcworld.", 0), 0u);
  // A name at the limit still gives a temporary file that can be created beside it.
  const std::string longest(255 - 8, 'n');
  // 247 letters and the 8 bytes of ".mcworld" make 255, so the name has to be cut to fit the added
  // parts.
  const auto temp = unique_temp_path(dir / (longest + ".mcworld"), ".partial");
  EXPECT_LE(temp.filename().string().size(), 255u);
  // The write derives its own temporary name from this already full one, so the shortening has to
  // work again.
  EXPECT_TRUE(write_file_atomically(temp, "x").ok());
}

TEST(ReadWholeFile, ReadsAndBoundsTheSize) {
  testing::TempDir dir;
  testing::write_file(dir / "f", "12345");
  EXPECT_EQ(read_whole_file(dir / "f").value(), "12345");
  EXPECT_FALSE(read_whole_file(dir / "f", 4).ok());
  EXPECT_FALSE(read_whole_file(dir / "none").ok());
}

TEST(ReadWholeFile, OnlyRegularFilesAreRead) {
  testing::TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);  // a blocking read would wait for ever
  std::filesystem::create_directories(dir / "folder");
  // /dev/zero has no end of file, so without the type check its read would keep growing the
  // buffer.
  const struct {
    std::filesystem::path path;
    std::string text;
  } cases[] = {
      {dir / "pipe", "not a regular file"},
      {"/dev/zero", "not a regular file"},
      {dir / "folder", "Is a directory"},
  };
  for (const auto& c : cases) {
    auto read = read_whole_file(c.path);
    ASSERT_FALSE(read.ok()) << c.path;
    EXPECT_EQ(read.error().text(), c.text) << c.path;
  }
}

}  // namespace
}  // namespace corvanel
