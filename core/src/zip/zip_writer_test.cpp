/*
 * Builds archives from a fixed list of five items and checks them in two ways: by reading them
 * back with ZipReader and by running other zip programs over the file. The first two tests share
 * write_sample, which adds some items from disk and the others from memory and then finishes the
 * archive. The last two cover additions that must fail and an archive without entries. Every
 * archive goes into a TempDir of its own.
 */
#include "zip/zip_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/temp_dir.h"
#include "testing/zip_fixture.h"
#include "zip/zip_reader.h"

namespace corvanel::zip {
namespace {

namespace fs = std::filesystem;
using corvanel::testing::mixed_content;
using corvanel::testing::run_command;
using corvanel::testing::shell_quote;
using corvanel::testing::TempDir;
using corvanel::testing::write_file;

std::string q(const fs::path& p) { return shell_quote(p.string()); }

struct Item {
  std::string name;
  std::string data;
};

// Files and in-memory entries of several shapes: empty, tiny, a file of many chunks, UTF-8 names.
std::vector<Item> sample_items() {
  // The position of an item decides how it is added (see write_sample), so reordering the list
  // changes which shapes come from disk. With 64 KiB chunks the third item, 716813 bytes, needs 11
  // chunks and the fourth spills 1 KiB into a second.
  return {{"level.dat", "LEVEL"},
          {"db/empty.log", ""},
          {"db/000005.ldb", mixed_content(700 * 1024 + 13, 11)},
          {"db/random.bin", mixed_content(65 * 1024, 12)},
          {"Wörld ☃/café.txt", "snow"}};
}

fs::path write_sample(const TempDir& tmp, uint64_t chunk_bytes, unsigned threads) {
  auto items = sample_items();
  // Items 0, 2 and 4 go to disk; the loop below must use the same even-odd split, or add_file
  // would look for a file that was not written.
  for (size_t i = 0; i < items.size(); i += 2) write_file(tmp / "src" / items[i].name, items[i].data);
  fs::path out = tmp / "out.zip";
  auto writer = ZipWriter::create(out, {.modified_unix = 1700000000, .threads = threads,
                                        .chunk_bytes = chunk_bytes});
  EXPECT_TRUE(writer.ok());
  for (size_t i = 0; i < items.size(); ++i) {
    Status st = i % 2 == 0 ? (*writer)->add_file(items[i].name, tmp / "src" / items[i].name)
                           : (*writer)->add_bytes(items[i].name, items[i].data);
    EXPECT_TRUE(st.ok()) << st.error().text();
  }
  auto count = (*writer)->finish();
  EXPECT_TRUE(count.ok()) << count.error().text();
  // value_or keeps a failed finish() from reading a missing count; it then shows up as 0 against
  // 5.
  EXPECT_EQ(count.value_or(0), items.size());
  return out;
}

TEST(ZipWriter, RoundTripsInOrderWhateverTheChunkingAndThreads) {
  struct Shape {
    uint64_t chunk;
    unsigned threads;
  };
  // The same archive content must come out of each shape; at 1024 bytes a chunk the large file
  // alone makes 701 chunks.
  for (Shape shape : {Shape{0, 0}, Shape{64 * 1024, 3}, Shape{1024, 1}}) {
    TempDir tmp;
    fs::path out = write_sample(tmp, shape.chunk, shape.threads);
    auto reader = ZipReader::open(out);
    ASSERT_TRUE(reader.ok()) << reader.error().text();
    auto items = sample_items();
    ASSERT_EQ(reader->entries().size(), items.size());
    for (size_t i = 0; i < items.size(); ++i) {
      const ZipEntry& e = reader->entries()[i];
      EXPECT_EQ(e.name, items[i].name);
      // Method 8 is deflate, expected for the empty entry too.
      EXPECT_EQ(e.method, 8);
      EXPECT_EQ(e.size, items[i].data.size());
      auto data = reader->read_entry(i, UINT64_MAX);
      ASSERT_TRUE(data.ok()) << data.error().text();
      EXPECT_EQ(*data, items[i].data) << e.name << " chunk " << shape.chunk;
    }
  }
}

TEST(ZipWriter, OtherToolsAcceptWhatWeWrite) {
  TempDir tmp;
  fs::path out = write_sample(tmp, 64 * 1024, 0);
  std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  EXPECT_EQ(run_command("unzip -tq " + q(out) + " >/dev/null"), 0);
  EXPECT_EQ(run_command("7zz t -bd -bso0 " + q(out)), 0);
  // sys.exit gets a boolean: False, when testzip finds no bad entry and five names are listed,
  // becomes exit status 0. The 5 here and in the next check must follow the length of
  // sample_items.
  EXPECT_EQ(run_command(python + " -c 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
                                 "sys.exit(z.testzip() is not None or len(z.namelist()) != 5)' " +
                        q(out)),
            0);
  // Info-ZIP lists the names as UTF-8 and every entry with mode 0644.
  EXPECT_EQ(run_command("unzip -Z " + q(out) + " | grep -c '^-rw-r--r--' | grep -qx 5"), 0);
  EXPECT_EQ(run_command("unzip -Z1 " + q(out) + " | grep -qx 'Wörld ☃/café.txt'"), 0);
}

TEST(ZipWriter, AnEntryThatCannotBeAddedFailsWithItsReason) {
  TempDir tmp;
  auto writer = ZipWriter::create(tmp / "out.zip", {});
  ASSERT_TRUE(writer.ok());
  ASSERT_TRUE((*writer)->add_bytes("a", "a").ok());
  // The same writer takes both failing additions, so the first error must not hide the reason of
  // the second.
  Status st = (*writer)->add_file("b", tmp / "missing");
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "reading " + (tmp / "missing").string() + ": No such file or directory");
  // A name the format cannot hold.
  Status long_name = (*writer)->add_bytes(std::string(70000, 'n'), "x");
  // 70000 bytes is beyond the 65535 that the 16-bit name length of a zip entry can express.
  ASSERT_FALSE(long_name.ok());
  // 37 is the length of the expected text, so whatever follows the colon is not compared.
  EXPECT_EQ(long_name.error().text().substr(0, 37), "the name is too long for a zip entry:");
  // Abandoned without finish(): the destructor stops the workers.
}

TEST(ZipWriter, AnEmptyArchiveIsValid) {
  TempDir tmp;
  auto writer = ZipWriter::create(tmp / "empty.zip", {});
  ASSERT_TRUE(writer.ok());
  ASSERT_TRUE((*writer)->finish().ok());
  auto reader = ZipReader::open(tmp / "empty.zip");
  ASSERT_TRUE(reader.ok()) << reader.error().text();
  EXPECT_TRUE(reader->entries().empty());
  EXPECT_EQ(run_command("7zz t -bd -bso0 " + q(tmp / "empty.zip")), 0);
}

}  // namespace
}  // namespace corvanel::zip
