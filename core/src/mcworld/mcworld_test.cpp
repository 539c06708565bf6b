/*
 * Runs export, import and the two archive readers on small worlds and hand-built ZIP files, all
 * inside temporary folders. Export is judged by reopening its archive with ZipReader or by
 * importing it again; import by the files it leaves, its count and its error text. Failure tests
 * often end by listing the folder or checking that the destination is missing, which shows at what
 * point the refusal came. Archives with unusual names or repeated entries come from
 * write_zip_file, some with header bytes altered afterwards. The FIFO test runs in a child process
 * with a time limit, because its calls could block.
 */
#include "mcworld/mcworld.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/test_overrides.h"
#include "platform/tree_open.h"
#include "testing/limited_child.h"
#include "testing/temp_dir.h"
#include "testing/vault_worlds.h"
#include "testing/zip_fixture.h"
#include "util/file_steps.h"
#include "zip/zip_reader.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;
using testing::write_zip_file;

// Every file under `root`, relative, with its content.
std::vector<std::pair<std::string, std::string>> files_under(const fs::path& root) {
  // Folders are left out, so an empty one makes no difference to a comparison. Paths are relative
  // to `root`, which lets two trees in different places compare equal.
  std::vector<std::pair<std::string, std::string>> out;
  for (auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) out.emplace_back(fs::relative(e.path(), root).string(), read_file(e.path()));
  }
  // Directory iteration has no fixed order; sorted by path, the list can be compared with a
  // literal.
  std::sort(out.begin(), out.end());
  return out;
}

// The names of a folder's entries, sorted: what an export leaves beside its archive.
std::vector<std::string> names_in(const fs::path& folder) {
  // Does not descend, and lists files and folders alike, so a leftover partial file beside the
  // archive shows up as an extra name.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Decodable level.dat bytes for tests that read the name or seed. Other tests store plain text
// such as "LEVEL", which is enough for export and import because they need the file to exist, not
// to decode.
std::string level_dat(const std::string& name, int64_t seed) {
  return testing::level_dat_bytes({.level_name = name, .random_seed = seed});
}

// The world holds three regular files, an empty folder and a symlink; the count of 3 shows that
// the last two give no entry. The clock is fixed because the entries' stamps are taken from it,
// not from the files' own times.
TEST(ExportMcworld, WritesOneDeflateEntryPerFileWithOneStampAndMode) {
  TempDir tmp;
  write_file(tmp / "w/level.dat", "LEVEL");
  write_file(tmp / "w/levelname.txt", "My World");
  write_file(tmp / "w/db/CURRENT", "MANIFEST-000001\n");
  fs::create_directories(tmp / "w/empty");
  fs::create_symlink(tmp / "w/level.dat", tmp / "w/link.dat");
  ScopedFixedClock clock(1700000001);  // 2023-11-14 22:13:21 UTC

  auto n = export_mcworld(tmp / "w", tmp / "out.mcworld");
  ASSERT_TRUE(n.ok()) << n.error().text();
  EXPECT_EQ(*n, 3u);
  EXPECT_EQ(names_in(tmp.path()), (std::vector<std::string>{"out.mcworld", "w"}));

  auto reader = zip::ZipReader::open(tmp / "out.mcworld");
  ASSERT_TRUE(reader.ok()) << reader.error().text();
  std::vector<std::string> names;
  for (const auto& e : reader->entries()) {
    names.push_back(e.name);
    EXPECT_EQ(e.method, 8);
    // Bit 11 of the flags marks the name as UTF-8; it is set even for these plain ASCII names.
    EXPECT_EQ(e.flags & 0x0800, 0x0800) << e.name;
    // The upper 16 bits hold the Unix mode: a regular file (0100000) with permissions 0644.
    EXPECT_EQ(e.external_attributes >> 16, 0100644u);
    EXPECT_TRUE(e.zip64);
    // A DOS date holds the years since 1980 from bit 9 up, the month from bit 5 and the day below:
    // 43, 11 and 14 give 22382.
    EXPECT_EQ(e.dos_date, ((2023 - 1980) << 9) | (11 << 5) | 14);
    // DOS time counts seconds in steps of two, so the clock's 21 seconds are stored as 10, which
    // reads back as 20.
    EXPECT_EQ(e.dos_time, (22 << 11) | (13 << 5) | (20 / 2));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"db/CURRENT", "level.dat", "levelname.txt"}));
}

// Covers a file of over 3 MiB, an empty file, and non-ASCII characters in both a folder's and a
// file's name. Both trees are compared by path and content.
TEST(ExportMcworld, RoundTripKeepsContentAndNonAsciiNames) {
  TempDir tmp;
  std::string big = testing::mixed_content(3 * 1024 * 1024 + 17, 7);
  write_file(tmp / "w/level.dat", "LEVEL");
  write_file(tmp / "w/db/000005.ldb", big);
  write_file(tmp / "w/db/empty.log", "");
  write_file(tmp / "w/Wörld ☃/é.txt", "snow");
  ASSERT_TRUE(export_mcworld(tmp / "w", tmp / "a.mcworld").ok());
  auto n = import_mcworld(tmp / "a.mcworld", tmp / "back");
  ASSERT_TRUE(n.ok()) << n.error().text();
  EXPECT_EQ(*n, 4u);
  EXPECT_EQ(files_under(tmp / "back"), files_under(tmp / "w"));
}

// A level.dat in a subfolder does not make `w` a world. The final listing shows neither an archive
// nor a partial file.
TEST(ExportMcworld, RefusesAFolderWithoutLevelDatAtItsRoot) {
  TempDir tmp;
  write_file(tmp / "w/sub/level.dat", "LEVEL");
  auto n = export_mcworld(tmp / "w", tmp / "out.mcworld");
  ASSERT_FALSE(n.ok());
  EXPECT_EQ(n.error().text(), (tmp / "w").string() + " has no level.dat — not a world folder");
  EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"w"});
}

// message() is the outermost context alone, so the system's error beneath it is not compared. The
// path named is the requested archive, and its missing parent folder is not created.
TEST(ExportMcworld, AnArchiveThatCannotBeCreatedNamesItsPath) {
  TempDir tmp;
  write_file(tmp / "w/level.dat", "LEVEL");
  auto n = export_mcworld(tmp / "w", tmp / "missing" / "out.mcworld");
  ASSERT_FALSE(n.ok());
  EXPECT_EQ(n.error().message(), "creating " + (tmp / "missing" / "out.mcworld").string());
  EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"w"});
}

// An older archive already has the target's name, so the test sees both halves of the promise: the
// old content survives the failure, and no partial file stays beside it.
TEST(ExportMcworld, AnUnreadableFileFailsAndRemovesThePartialArchive) {
  TempDir tmp;
  write_file(tmp / "w/level.dat", "LEVEL");
  write_file(tmp / "w/db/secret", "x");
  ScopedUnreadableFile unreadable(tmp / "w/db/secret");
  write_file(tmp / "out.mcworld", "the old backup");
  auto n = export_mcworld(tmp / "w", tmp / "out.mcworld");
  ASSERT_FALSE(n.ok());
  EXPECT_EQ(n.error().message(), "creating " + (tmp / "out.mcworld").string());
  // chain() runs from the outermost context inward: element 0 is "creating ...", element 1 names
  // the file that could not be read.
  EXPECT_EQ(n.error().chain().at(1), "reading " + (tmp / "w/db/secret").string());
  EXPECT_EQ(read_file(tmp / "out.mcworld"), "the old backup");
  EXPECT_EQ(names_in(tmp.path()), (std::vector<std::string>{"out.mcworld", "w"}));
}

TEST(ExportMcworld, RefusesNamesAnEntryCannotCarryFaithfully) {
  // The bytes \xff and \xfe occur nowhere in valid UTF-8; the second sits in a folder's name, so
  // each component of the path counts. The third name is valid text but holds a backslash.
  for (const char* file : {"\xff.txt", "db/\xfe/a.txt", "x\\y.txt"}) {
    TempDir tmp;
    write_file(tmp / "w/level.dat", "LEVEL");
    write_file(tmp / "w" / file, "x");
    auto n = export_mcworld(tmp / "w", tmp / "out.mcworld");
    ASSERT_FALSE(n.ok()) << file;
    EXPECT_EQ(n.error().text(),
              display_path(tmp / "w" / file) + " has a name that a .mcworld archive cannot hold, so nothing was changed");
    EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"w"});
  }
  TempDir tmp;
  write_file(tmp / "w/level.dat", "LEVEL");
  write_file(tmp / "w/Wörld ☃/é.txt", "snow");
  // The opposite case: names beyond ASCII pass as long as they are valid UTF-8.
  EXPECT_TRUE(check_archivable_names(tmp / "w").ok());
}

TEST(ImportMcworld, RefusesUnsafeNamesBeforeWritingAnything) {
  // The fourth name climbs once backslashes are read as separators: into a, then up twice, which
  // ends one level above the destination. The last needs its explicit length of 3, or the string
  // would stop at the NUL byte.
  const std::vector<std::string> unsafe = {"../evil.txt", "/evil.txt", "C:evil.txt",
                                           "a\\..\\..\\evil.txt", "\\\\server\\share\\evil.txt",
                                           std::string("a\0b", 3)};
  for (const auto& name : unsafe) {
    TempDir tmp;
    // The harmless entry comes first, so an import that checked names while unpacking would
    // already have written level.dat.
    write_zip_file(tmp / "a.zip", {{"level.dat", "LEVEL"}, {name, "evil"}});
    auto n = import_mcworld(tmp / "a.zip", tmp / "dest/w");
    ASSERT_FALSE(n.ok()) << name;
    auto reader = zip::ZipReader::open(tmp / "a.zip");
    EXPECT_EQ(n.error().text(), "zip entry " + reader->entries()[1].name + " has an unsafe path");
    // From dest/w a single climb lands in dest, so the absence of dest rules out that escape as
    // well as a half-made destination.
    EXPECT_FALSE(fs::exists(tmp / "dest")) << name;
    EXPECT_FALSE(fs::exists(tmp / "evil.txt"));
  }
}

// Empty and "." components drop out, a backslash separates, and ".." takes back the component
// before it: "a/../b.txt" becomes b.txt. Five entries give a count of 4 because the folder entry
// "db/" is not a file.
TEST(ImportMcworld, JoinsOnlyCheckedComponents) {
  TempDir tmp;
  write_zip_file(tmp / "a.zip", {{"./level.dat", "LEVEL"},
                           {"db\\CURRENT", "cur"},
                           {"a/../b.txt", "b"},
                           {"db/", ""},
                           {"x//y/./z.txt", "z"}});
  auto n = import_mcworld(tmp / "a.zip", tmp / "w");
  ASSERT_TRUE(n.ok()) << n.error().text();
  EXPECT_EQ(*n, 4u);
  EXPECT_EQ(files_under(tmp / "w"),
            (std::vector<std::pair<std::string, std::string>>{
                {"b.txt", "b"}, {"db/CURRENT", "cur"}, {"level.dat", "LEVEL"}, {"x/y/z.txt", "z"}}));
}

// Two file entries of one path would make the archive's name and seed those of one world while
// another is unpacked: such an archive is refused before anything is written, and known by no
// name or seed.
TEST(ImportMcworld, RefusesTwoFileEntriesOfOnePath) {
  // One archive and the path its refusal must name. The path is the normalized one, whichever
  // spelling the entries use: "db/y/../x.ldb" is reported as db/x.ldb.
  struct Case {
    const char* what;
    testing::NamedEntries entries;
    std::string repeated;  // "" when the archive is accepted
  };
  // The two worlds differ in name and seed, so the accepted cases can tell which level.dat was
  // read.
  const std::string first = level_dat("First", 1);
  const std::string second = level_dat("Second", 2);
  const Case cases[] = {
      {"level.dat twice", {{"level.dat", first}, {"level.dat", second}}, "level.dat"},
      {"level.dat beside ./level.dat", {{"level.dat", first}, {"./level.dat", second}}, "level.dat"},
      {"a file deeper down, by another spelling",
       {{"level.dat", first}, {"db/CURRENT", "a"}, {"db\\.\\CURRENT", "b"}},
       "db/CURRENT"},
      {"through a climb that stays inside", {{"level.dat", first}, {"db/x.ldb", "a"}, {"db/y/../x.ldb", "b"}},
       "db/x.ldb"},
      // The worlds live on case-sensitive file systems: these are two files.
      {"names that differ in case", {{"level.dat", first}, {"Level.dat", second}}, ""},
      {"a folder entry given twice", {{"db/", ""}, {"./db/", ""}, {"level.dat", first}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    write_zip_file(tmp / "a.zip", c.entries);
    auto n = import_mcworld(tmp / "a.zip", tmp / "dest" / "w");
    if (c.repeated.empty()) {
      ASSERT_TRUE(n.ok()) << n.error().text();
      // Where "Level.dat" holds the second world, getting "First" and 1 shows that the lookup
      // respects case.
      EXPECT_EQ(archive_world_name(tmp / "a.zip"), "First");
      EXPECT_EQ(archive_seed(tmp / "a.zip"), 1);
      continue;
    }
    ASSERT_FALSE(n.ok());
    EXPECT_EQ(n.error().text(), "zip archive holds more than one entry named " + c.repeated);
    EXPECT_FALSE(fs::exists(tmp / "dest"));
    EXPECT_EQ(archive_world_name(tmp / "a.zip"), std::nullopt);
    EXPECT_EQ(archive_seed(tmp / "a.zip"), std::nullopt);
  }
}

// A folder with content is refused, an existing empty one is accepted, and a missing one is
// created along with its missing parent.
TEST(ImportMcworld, DestinationMustBeMissingOrEmpty) {
  TempDir tmp;
  write_zip_file(tmp / "a.zip", {{"level.dat", "LEVEL"}});
  write_file(tmp / "full/x", "x");
  auto n = import_mcworld(tmp / "a.zip", tmp / "full");
  ASSERT_FALSE(n.ok());
  EXPECT_EQ(n.error().text(), (tmp / "full").string() + " already exists and is not empty");

  fs::create_directories(tmp / "empty");
  EXPECT_TRUE(import_mcworld(tmp / "a.zip", tmp / "empty").ok());
  EXPECT_TRUE(import_mcworld(tmp / "a.zip", tmp / "new/deeper").ok());
  EXPECT_EQ(read_file(tmp / "new/deeper/level.dat"), "LEVEL");
}

// The check for level.dat at the root runs after unpacking, so the files are still there when the
// import fails; removing them is the caller's task.
TEST(ImportMcworld, WorldInASubfolderIsUnpackedThenRefused) {
  TempDir tmp;
  write_zip_file(tmp / "a.zip", {{"MyWorld/level.dat", "LEVEL"}, {"MyWorld/db/CURRENT", "c"}});
  auto n = import_mcworld(tmp / "a.zip", tmp / "w");
  ASSERT_FALSE(n.ok());
  EXPECT_EQ(n.error().text(), "unpacked archive has no level.dat at the root — not a valid .mcworld");
  EXPECT_EQ(read_file(tmp / "w/MyWorld/db/CURRENT"), "c");
}

// A missing file fails on opening with the system's text, while 1000 bytes of garbage open but
// fail as a ZIP. Neither creates the destination.
TEST(ImportMcworld, ArchiveThatCannotBeOpenedOrRead) {
  TempDir tmp;
  write_file(tmp / "garbage.zip", std::string(1000, 'g'));
  auto missing = import_mcworld(tmp / "missing.zip", tmp / "w");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(),
            "opening " + (tmp / "missing.zip").string() + ": No such file or directory");
  auto garbage = import_mcworld(tmp / "garbage.zip", tmp / "w");
  ASSERT_FALSE(garbage.ok());
  EXPECT_EQ(garbage.error().message(), "reading zip");
  EXPECT_FALSE(fs::exists(tmp / "w"));
}

// Opening a FIFO for reading normally blocks until a writer appears, which would hang the whole
// test run. The child is stopped after 5 seconds, and its return value tells which check failed: 1
// for the import, 2 for the name or seed, 3 for a destination that was created.
TEST(ImportMcworld, AFifoNamedLikeAnArchiveFailsAtOnce) {
  TempDir tmp;
  const fs::path fifo = tmp / "world.mcworld";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto outcome = testing::run_in_limited_child(
      [&] {
        auto unpacked = import_mcworld(fifo, tmp / "w");
        if (unpacked.ok() || unpacked.error().text() != "opening " + fifo.string() + ": not a regular file") {
          return 1;
        }
        if (archive_world_name(fifo) || archive_seed(fifo)) return 2;
        return fs::exists(tmp / "w") ? 3 : 0;
      },
      {.seconds = 5});
  EXPECT_TRUE(outcome.passed()) << outcome.describe();
}

// Rewrites the declared uncompressed size of the entry `name` in the central directory.
void set_declared_size(const fs::path& archive, const std::string& name, uint64_t size) {
  // "PK\1\2" begins each central directory header. The local headers begin with "PK\3\4" and keep
  // their original sizes.
  std::string bytes = read_file(archive);
  size_t at = bytes.find(std::string("PK\1\2"));
  while (at != std::string::npos) {
    // The name's length is a little-endian 16-bit number at offset 28. Going through uint8_t keeps
    // a byte of 0x80 or more from being sign-extended.
    uint16_t name_len = static_cast<uint8_t>(bytes[at + 28]) | (static_cast<uint8_t>(bytes[at + 29]) << 8);
    if (bytes.compare(at + 46, name_len, name) == 0) {
      // Skips the 46 fixed bytes, the name, and the extra field's 2-byte id and 2-byte length. For
      // "small.txt" that is at + 59. It holds only when the ZIP64 field is the first extra field
      // and starts with the uncompressed size.
      size_t field = at + 46 + name_len + 4;  // the ZIP64 field's size
      for (int i = 0; i < 8; ++i) bytes[field + i] = static_cast<char>((size >> (8 * i)) & 0xff);
      write_file(archive, bytes);
      return;
    }
    at = bytes.find(std::string("PK\1\2"), at + 1);
  }
  FAIL() << "no entry " << name;
}

// The first entry is readable, so a missing destination shows that the methods of all entries are
// checked before the first one is unpacked.
TEST(ImportMcworld, AnEntryThatCannotBeReadFailsBeforeAnythingIsWritten) {
  TempDir tmp;
  write_zip_file(tmp / "a.zip", {{"level.dat", "LEVEL"}, {"db/x.ldb", "data"}});
  // Give the second entry method 6 (Implode) in both of its headers.
  std::string bytes = read_file(tmp / "a.zip");
  // The first local header is at offset 0, so searching from 1 finds the second entry's.
  size_t local = bytes.find("PK\3\4", 1);
  size_t central = bytes.find("PK\1\2", bytes.find("PK\1\2") + 1);
  // The method is at offset 8 of a local header and at offset 10 of a central one; changing its
  // low byte is enough, as the high byte is zero for small methods.
  bytes[local + 8] = 6;
  bytes[central + 10] = 6;
  write_file(tmp / "a.zip", bytes);
  auto n = import_mcworld(tmp / "a.zip", tmp / "w");
  ASSERT_FALSE(n.ok());
  EXPECT_EQ(n.error().text(), "zip entry db/x.ldb: unsupported compression method 6 (Implode)");
  EXPECT_FALSE(fs::exists(tmp / "w"));
}

TEST(ImportMcworld, RefusesAnArchiveLargerThanTheFreeSpace) {
  TempDir tmp;
  write_zip_file(tmp / "a.zip", {{"level.dat", "LEVEL"}, {"db/huge.ldb", "small"}});
  // 2^62 bytes is beyond the free space of a real disk, while the entry's actual data is five
  // bytes. The 5 added to the expected total below is the length of "LEVEL".
  set_declared_size(tmp / "a.zip", "db/huge.ldb", uint64_t{1} << 62);
  auto n = import_mcworld(tmp / "a.zip", tmp / "w");
  ASSERT_FALSE(n.ok());
  std::string prefix = "not enough free space to unpack " + (tmp / "a.zip").string() +
                       ": it needs " + std::to_string((uint64_t{1} << 62) + 5) + " bytes and ";
  // The number of free bytes varies from run to run, so only the text before it and the nine
  // characters of " are free" at the end are compared.
  EXPECT_EQ(n.error().text().substr(0, prefix.size()), prefix);
  EXPECT_EQ(n.error().text().substr(n.error().text().size() - 9), " are free");
  EXPECT_FALSE(fs::exists(tmp / "w"));
}

// One entry is small and one is large enough to be streamed, so both ways of decoding must notice
// the excess: ten bytes declared as 4, and a large file declared one byte short.
TEST(ImportMcworld, DataLongerThanDeclaredIsAnError) {
  TempDir tmp;
  std::string big(9 * 1024 * 1024, 'a');  // past the size decoded in one buffer: streamed
  big[12345] = 'b';
  write_zip_file(tmp / "a.zip", {{"level.dat", "LEVEL"}, {"small.txt", "0123456789"}, {"big.bin", big}});
  set_declared_size(tmp / "a.zip", "small.txt", 4);
  set_declared_size(tmp / "a.zip", "big.bin", big.size() - 1);
  for (const char* name : {"small.txt", "big.bin"}) {
    auto reader = zip::ZipReader::open(tmp / "a.zip");
    ASSERT_TRUE(reader.ok());
    // The limit is the largest possible, so the failure must come from the declared size and not
    // from the caller's bound.
    auto data = reader->read_entry(*reader->find(name), UINT64_MAX);
    ASSERT_FALSE(data.ok()) << name;
    EXPECT_NE(data.error().text().find("decompresses to more than its declared size"), std::string::npos)
        << data.error().text();
  }
  auto n = import_mcworld(tmp / "a.zip", tmp / "w");
  ASSERT_FALSE(n.ok());
  EXPECT_NE(n.error().text().find("decompresses to more than its declared size"), std::string::npos);
}

// A levelname.txt with text wins over level.dat and is trimmed. Each later archive takes away one
// source and shows what the next one gives.
TEST(ArchiveWorldName, PrefersLevelnameTxtThenLevelDat) {
  TempDir tmp;
  write_zip_file(tmp / "a.zip", {{"level.dat", level_dat("From Dat", 1)}, {"levelname.txt", "  My World \n"}});
  EXPECT_EQ(archive_world_name(tmp / "a.zip"), "My World");
  // A levelname.txt of blanks counts as no name. The LevelName that replaces it keeps its own
  // spaces.
  write_zip_file(tmp / "b.zip", {{"level.dat", level_dat(" From Dat ", 1)}, {"levelname.txt", " \n"}});
  EXPECT_EQ(archive_world_name(tmp / "b.zip"), " From Dat ");
  // An empty LevelName is no name either, and a levelname.txt in a subfolder is not consulted.
  write_zip_file(tmp / "c.zip", {{"level.dat", level_dat("", 1)}, {"sub/levelname.txt", "Nested"}});
  EXPECT_EQ(archive_world_name(tmp / "c.zip"), std::nullopt);
  // Bytes that are not valid UTF-8 make levelname.txt unusable, so level.dat decides.
  write_zip_file(tmp / "d.zip", {{"level.dat", level_dat("Dat", 1)}, {"levelname.txt", "\xff\xfe"}});
  EXPECT_EQ(archive_world_name(tmp / "d.zip"), "Dat");
}

// The seed is negative and needs more than 32 bits, so a lost sign or a narrowed value would show.
// level.dat is the second entry and is found by its name, not its position.
TEST(ArchiveSeed, ReadsRandomSeedOfLevelDat) {
  TempDir tmp;
  write_zip_file(tmp / "a.zip", {{"db/CURRENT", "x"}, {"level.dat", level_dat("W", -1234567890123)}});
  EXPECT_EQ(archive_seed(tmp / "a.zip"), -1234567890123);
}

// "not nbt" is 7 bytes, less than the 8-byte header, so level.dat cannot be decoded. A usable
// levelname.txt still gives the name; without one the result is none, not an error.
TEST(ArchiveWorldName, TakesTrimmedLevelnameTxt) {
  TempDir tmp;
  write_zip_file(tmp / "a.zip", {{"level.dat", "not nbt"}, {"levelname.txt", "  My World \n"}});
  EXPECT_EQ(archive_world_name(tmp / "a.zip"), "My World");
  write_zip_file(tmp / "b.zip", {{"level.dat", "not nbt"}, {"levelname.txt", " \n"}});
  EXPECT_EQ(archive_world_name(tmp / "b.zip"), std::nullopt);
  write_zip_file(tmp / "c.zip", {{"sub/levelname.txt", "Nested"}});
  EXPECT_EQ(archive_world_name(tmp / "c.zip"), std::nullopt);
}

// An unreadable archive, a missing file and a level.dat that does not decode all end as nullopt,
// so a caller cannot tell them apart.
TEST(ArchiveSeed, NoneForWhatIsNotAWorldArchive) {
  TempDir tmp;
  write_file(tmp / "not.zip", "plain text, not an archive");
  EXPECT_EQ(archive_seed(tmp / "not.zip"), std::nullopt);
  EXPECT_EQ(archive_seed(tmp / "missing.zip"), std::nullopt);
  EXPECT_EQ(archive_world_name(tmp / "not.zip"), std::nullopt);
  write_zip_file(tmp / "a.zip", {{"level.dat", "not nbt"}});
  EXPECT_EQ(archive_seed(tmp / "a.zip"), std::nullopt);
}

}  // namespace
}  // namespace corvanel
