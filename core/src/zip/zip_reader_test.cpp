/*
 * Runs ZipReader on archives made by other tools, by our own writer and by hand, then on damaged
 * ones. Most tests make files in a temporary folder, open them and compare names, flags and
 * content. Content is read through two helpers: read_all takes the whole-buffer path for the small
 * entries used here, while stream_all goes through the streaming reader. Failures are compared by
 * their text, because the wording and the context around it are part of what callers see. The
 * tests need zip, 7zz and Python on the machine.
 */
#include "zip/zip_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "testing/limited_child.h"
#include "testing/temp_dir.h"
#include "testing/zip_fixture.h"
#include "zip/crc32.h"
#include "zip/zip_writer.h"

namespace corvanel::zip {
namespace {

namespace fs = std::filesystem;
using corvanel::testing::read_file;
using corvanel::testing::run_command;
using corvanel::testing::shell_quote;
using corvanel::testing::TempDir;
using corvanel::testing::write_file;

// Quotes a path for the shell; the Python scripts below also use the result as a string literal.
std::string q(const fs::path& p) { return shell_quote(p.string()); }

void python(const std::string& script) {
  TempDir tmp;
  write_file(tmp / "s.py", script);
  // Debian's own interpreter: it starts faster than a shim found first on PATH.
  std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  // ASSERT_EQ needs a function that returns void, and it leaves only this helper. A caller goes on
  // after a failed script and then fails on the missing archive.
  ASSERT_EQ(run_command(python + " " + q(tmp / "s.py")), 0) << script;
}

std::string read_all(const ZipReader& reader, size_t index) {
  // The largest bound switches the size limit off, so a failure here comes from the archive
  // itself.
  auto data = reader.read_entry(index, UINT64_MAX);
  EXPECT_TRUE(data.ok()) << data.error().text();
  return data.ok() ? *data : std::string();
}

// Reads the entry through the streaming reader in small steps.
Result<std::string> stream_all(const ZipReader& reader, size_t index) {
  CV_TRY_ASSIGN(auto entry, reader.open_entry(index));
  std::string out;
  // An odd size, so the caller's steps do not line up with the decoder's blocks or the reader's
  // chunks.
  uint8_t buf[777];
  while (true) {
    CV_TRY_ASSIGN(size_t n, entry->read(buf));
    // Returning only at 0 matters: that call is the one that checks size and CRC-32.
    if (n == 0) return out;
    out.append(reinterpret_cast<char*>(buf), n);
  }
}

TEST(ZipReader, ReadsArchivesOfInfoZipIncludingZip64AndStreamedInput) {
  TempDir tmp;
  std::string big = corvanel::testing::mixed_content(300000, 1);
  write_file(tmp / "in/db/000003.log", big);
  write_file(tmp / "in/level.dat", "LEVEL");
  write_file(tmp / "in/empty", "");
  // Plain, forced ZIP64, stored, and written to a pipe (data descriptors, sizes unknown up front).
  ASSERT_EQ(run_command("cd " + q(tmp / "in") + " && zip -qr ../plain.zip . && zip -qr -fz ../z64.zip . &&"
                        " zip -qr0 ../stored.zip . && zip -qr - . | cat > ../pipe.zip"), 0);
  // All four hold the same tree, so the same expectations apply however the sizes and the data
  // were stored.
  for (const char* name : {"plain.zip", "z64.zip", "stored.zip", "pipe.zip"}) {
    auto reader = ZipReader::open(tmp / name);
    ASSERT_TRUE(reader.ok()) << name << ": " << reader.error().text();
    auto big_at = reader->find("db/000003.log");
    ASSERT_TRUE(big_at) << name;
    EXPECT_EQ(read_all(*reader, *big_at), big) << name;
    auto streamed = stream_all(*reader, *big_at);
    ASSERT_TRUE(streamed.ok()) << streamed.error().text();
    EXPECT_EQ(*streamed, big);
    EXPECT_EQ(read_all(*reader, *reader->find("level.dat")), "LEVEL");
    EXPECT_EQ(read_all(*reader, *reader->find("empty")), "");
    EXPECT_TRUE(reader->entries()[*reader->find("db/")].is_folder()) << name;
  }
  auto z64 = ZipReader::open(tmp / "z64.zip");
  // The entry has five bytes and needs no 64-bit sizes, so the flag shows that the field itself
  // was seen.
  EXPECT_TRUE(z64->entries()[*z64->find("level.dat")].zip64);
  auto piped = ZipReader::open(tmp / "pipe.zip");
  // Bit 3 says that CRC-32 and sizes follow the data. The reader copes because it takes them from
  // the central directory.
  EXPECT_NE(piped->entries()[*piped->find("level.dat")].flags & 0x0008, 0);
}

TEST(ZipReader, ReadsNonAsciiNamesAsInfoZipWritesThemOnLinux) {
  // Without a UTF-8 locale of its liking Info-ZIP's zip stores the name's bytes unflagged; with
  // one it sets the language flag. Both must read back as the file's own name.
  const std::string name = "ünïcødé-名前.txt";
  TempDir tmp;
  write_file(tmp / "in" / name, "text");
  std::string runs = "cd " + q(tmp / "in") + " && env -u LANG -u LANGUAGE LC_ALL=C zip -q ../plain.zip " + q(name);
  std::vector<std::string> archives = {"plain.zip"};
  // Without this locale on the machine only the unflagged archive is tested.
  if (fs::exists("/usr/lib/locale/C.utf8")) {
    fs::create_directories(tmp / "locales");
    // LOCPATH makes the C library look in this folder, where the C.utf8 locale is then found under
    // the name en_US.UTF-8.
    fs::create_directory_symlink("/usr/lib/locale/C.utf8", tmp / "locales" / "en_US.UTF-8");
    runs += " && env -u LC_ALL LOCPATH=" + q(tmp / "locales") + " zip -q ../utf8.zip " + q(name);
    archives.push_back("utf8.zip");
  }
  ASSERT_EQ(run_command(runs), 0);
  for (const std::string& archive : archives) {
    auto reader = ZipReader::open(tmp / archive);
    ASSERT_TRUE(reader.ok()) << archive << ": " << reader.error().text();
    ASSERT_EQ(reader->entries().size(), 1u) << archive;
    EXPECT_EQ(reader->entries()[0].name, name) << archive;
    // The stored bytes are UTF-8 in both archives, so raw and decoded names agree; only the flag
    // differs.
    EXPECT_EQ(reader->entries()[0].raw_name, name) << archive;
  }
}

TEST(ZipReader, TakesAUnicodePathFieldOnlyWhenItsCrcMatchesTheStoredName) {
  using corvanel::testing::RawZipEntry;
  const std::string stored = "\x81" "ber.txt";  // code page 437 bytes, written on MS-DOS
  auto field = [](uint32_t crc, std::string_view utf8) {
    return corvanel::testing::unicode_path_extra_field(1, crc, utf8);
  };
  const uint32_t crc = crc32_update(0, stored);
  TempDir tmp;
  const std::pair<std::string, std::string> cases[] = {
      {field(crc, "ünïcødé-名前.txt"), "ünïcødé-名前.txt"},
      {field(crc ^ 1, "other.txt"), "über.txt"},
  };
  for (const auto& [extra, expected] : cases) {
    RawZipEntry e;
    e.name = stored;
    e.data = "x";
    e.crc32 = crc32_update(0, std::string_view("x"));
    e.uncompressed_size = 1;
    // The high byte 0 stands for MS-DOS, so the fallback is code page 437 without a try at UTF-8.
    e.made_by = 0x0014;
    // The field goes into the central record, which is where the reader takes names from.
    e.central_extra = extra;
    write_file(tmp / "a.zip", corvanel::testing::make_zip({e}));
    auto reader = ZipReader::open(tmp / "a.zip");
    ASSERT_TRUE(reader.ok()) << reader.error().text();
    EXPECT_EQ(reader->entries()[0].name, expected);
    EXPECT_EQ(reader->entries()[0].raw_name, stored);
    EXPECT_EQ(read_all(*reader, 0), "x");
  }
}

TEST(ZipReader, ReadsPythonArchivesWithDescriptorsAndCp437Names) {
  TempDir tmp;
  // In the raw strings the parenthesis directly before a closing quote ends the C++ literal; the
  // one before it belongs to Python's call. The last script step swaps QQQ for three other bytes
  // in both headers, so lengths and offsets stay valid.
  python(R"(
import zipfile, io
# Written to a stream that cannot seek: every entry has a data descriptor.
class Pipe(io.RawIOBase):
    def __init__(self, f): self.f = f
    def writable(self): return True
    def write(self, b): return self.f.write(b)
with open()" + q(tmp / "stream.zip") + R"(, 'wb') as raw:
    with zipfile.ZipFile(Pipe(raw), 'w', zipfile.ZIP_DEFLATED) as z:
        z.writestr('level.dat', b'LEVEL' * 1000)
        with z.open('big.bin', 'w', force_zip64=True) as f: f.write(bytes(range(256)) * 400)
# Names that are not ASCII are stored in UTF-8 with the language-encoding flag.
with zipfile.ZipFile()" + q(tmp / "names.zip") + R"(, 'w') as z:
    z.writestr('caf\u00e9.txt', b'cafe')
    z.writestr('\u2603.txt', b'snow')
# A raw CP437 name byte: 0x81 is u-umlaut.
zi = zipfile.ZipInfo('QQQ')
with zipfile.ZipFile()" + q(tmp / "raw.zip") + R"(, 'w') as z:
    z.writestr(zi, b'raw')
data = open()" + q(tmp / "raw.zip") + R"(, 'rb').read().replace(b'QQQ', b'\x81QQ')
open()" + q(tmp / "raw.zip") + R"(, 'wb').write(data)
)");
  auto stream = ZipReader::open(tmp / "stream.zip");
  ASSERT_TRUE(stream.ok()) << stream.error().text();
  std::string level;
  for (int i = 0; i < 1000; ++i) level += "LEVEL";
  EXPECT_EQ(read_all(*stream, 0), level);
  EXPECT_NE(stream->entries()[0].flags & 0x0008, 0);
  // The bytes 0 to 255 repeated 400 times, 102400 in all, as the script wrote them.
  std::string ramp;
  for (int i = 0; i < 400; ++i)
    for (int b = 0; b < 256; ++b) ramp.push_back(static_cast<char>(b));
  EXPECT_EQ(read_all(*stream, 1), ramp);

  auto names = ZipReader::open(tmp / "names.zip");
  ASSERT_TRUE(names.ok());
  EXPECT_EQ(names->entries()[0].name, "café.txt");
  // Bit 11 is the language-encoding flag, which marks the name as UTF-8.
  EXPECT_NE(names->entries()[0].flags & 0x0800, 0);
  EXPECT_EQ(names->entries()[1].name, "☃.txt");

  auto raw = ZipReader::open(tmp / "raw.zip");
  ASSERT_TRUE(raw.ok()) << raw.error().text();
  // 0x81 cannot start a UTF-8 sequence, so the name is read as code page 437 whatever system the
  // archive claims.
  EXPECT_EQ(raw->entries()[0].name, "üQQ");
  EXPECT_EQ(raw->entries()[0].raw_name, "\x81QQ");
}

// Covers Deflate data made by an encoder other than the one in Info-ZIP or Python.
TEST(ZipReader, ReadsSevenZipDeflateArchives) {
  TempDir tmp;
  std::string data = corvanel::testing::mixed_content(200000, 5);
  write_file(tmp / "in/level.dat", data);
  ASSERT_EQ(run_command("cd " + q(tmp / "in") + " && 7zz a -bd -bso0 -tzip -mm=Deflate ../a.zip level.dat"), 0);
  auto reader = ZipReader::open(tmp / "a.zip");
  ASSERT_TRUE(reader.ok()) << reader.error().text();
  EXPECT_EQ(read_all(*reader, 0), data);
}

// Writes a small archive with our writer and returns its bytes.
std::string small_archive(const fs::path& path, const std::string& content) {
  // EXPECT is used because ASSERT cannot leave a function that returns a value. The archive has
  // one entry, level.dat, and is read back only after finish has completed it.
  auto writer = ZipWriter::create(path, {});
  EXPECT_TRUE(writer.ok());
  EXPECT_TRUE((*writer)->add_bytes("level.dat", content).ok());
  EXPECT_TRUE((*writer)->finish().ok());
  return read_file(path);
}

TEST(ZipReader, DamagedEntriesFailWithTheirName) {
  TempDir tmp;
  write_file(tmp / "in/level.dat", "some level data that is long enough");
  ASSERT_EQ(run_command("cd " + q(tmp / "in") + " && zip -q0 ../stored.zip level.dat && "
                        "zip -q -P secret ../locked.zip level.dat"), 0);
  // A flipped byte in stored data: the CRC-32 no longer matches.
  std::string stored = read_file(tmp / "stored.zip");
  // Works because the entry is stored uncompressed, so its text stands in the file as it is.
  size_t at = stored.find("some level");
  // The length stays the same, so the size check passes and only the CRC-32 can fail.
  stored[at] = 'S';
  write_file(tmp / "badcrc.zip", stored);
  // Method 6 (Implode) in both headers.
  std::string method = read_file(tmp / "stored.zip");
  // The method is 8 bytes into a local header and 10 bytes into a central one. Searching for the
  // bare "PK" finds both kinds, and the comparisons leave the end record alone.
  for (size_t pos = method.find("PK\3\4"); pos != std::string::npos; pos = method.find("PK", pos + 1)) {
    if (method.compare(pos, 4, "PK\3\4") == 0) method[pos + 8] = 6;
    if (method.compare(pos, 4, "PK\1\2") == 0) method[pos + 10] = 6;
  }
  write_file(tmp / "implode.zip", method);

  struct Case {
    const char* file;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"badcrc.zip", "zip entry level.dat is damaged: CRC-32 mismatch"},
      {"locked.zip", "zip entry level.dat is encrypted and needs a password"},
      {"implode.zip", "zip entry level.dat: unsupported compression method 6 (Implode)"},
  };
  for (const auto& c : cases) {
    auto reader = ZipReader::open(tmp / c.file);
    ASSERT_TRUE(reader.ok()) << c.file << ": " << reader.error().text();
    auto data = reader->read_entry(0, UINT64_MAX);
    ASSERT_FALSE(data.ok()) << c.file;
    // Only the beginning is compared, since the CRC-32 message goes on with the stored and the
    // computed value.
    EXPECT_EQ(data.error().text().substr(0, c.error.size()), c.error) << data.error().text();
    // The same damage must give the same message when the entry is streamed.
    auto streamed = stream_all(*reader, 0);
    ASSERT_FALSE(streamed.ok()) << c.file;
    EXPECT_EQ(streamed.error().text().substr(0, c.error.size()), c.error) << streamed.error().text();
  }
}

TEST(ZipReader, TruncatedAndGarbageFilesFailToOpen) {
  TempDir tmp;
  std::string whole = small_archive(tmp / "a.zip", std::string(5000, 'x'));
  // The first two and the fourth are shorter than an end record, and the zeros hold no signature.
  // With one byte cut off, the last place searched lies one byte before the signature, so no
  // record is found. With the front cut off, the end record promises more in front of it than the
  // file still has.
  std::vector<std::string> bad = {"", "PK", std::string(100, '\0'), "PK\5\6" + std::string(10, 'z'),
                                  whole.substr(0, whole.size() / 2), whole.substr(0, whole.size() - 1),
                                  whole.substr(whole.size() / 3)};
  // An end record whose directory offset points past its start.
  std::string shifted = whole;
  // The end record is 22 bytes long and keeps the directory offset at byte 16, so this is the
  // offset's lowest byte.
  shifted[shifted.size() - 6] = static_cast<char>(0x7f);
  bad.push_back(shifted);
  for (size_t i = 0; i < bad.size(); ++i) {
    write_file(tmp / "bad.zip", bad[i]);
    auto reader = ZipReader::open(tmp / "bad.zip");
    if (reader.ok()) {
      // Some cuts leave a readable directory; the entry must then fail instead.
      EXPECT_FALSE(reader->read_entry(0, UINT64_MAX).ok()) << "case " << i;
      continue;
    }
    // message() is the outermost context alone, while text() includes the cause.
    EXPECT_EQ(reader.error().message(), "reading zip") << "case " << i << ": " << reader.error().text();
  }
  auto missing = ZipReader::open(tmp / "missing.zip");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "opening " + (tmp / "missing.zip").string());
  // A folder exists but is no regular file, so it fails while opening and not while reading zip.
  auto folder = ZipReader::open(tmp.path());
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error().message(), "opening " + tmp.path().string());
}

TEST(ZipReader, AFifoFailsAtOnceInsteadOfWaitingForAWriter) {
  TempDir tmp;
  const fs::path fifo = tmp / "world.mcworld";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opening a FIFO can block forever. The child's limit of 5 seconds turns that into a failed test
  // instead of a hung run.
  const auto outcome = corvanel::testing::run_in_limited_child(
      [&] {
        auto reader = ZipReader::open(fifo);
        // The child's codes tell the failures apart: 1 if the FIFO opened, 2 if the error text was
        // another.
        if (reader.ok()) return 1;
        return reader.error().text() == "opening " + fifo.string() + ": not a regular file" ? 0 : 2;
      },
      {.seconds = 5});
  EXPECT_TRUE(outcome.passed()) << outcome.describe();
}

// Appends the low `bytes` bytes of v, lowest first: put_le(out, 44, 8) gives 0x2c and seven zeros.
// More than 8 would shift by the full width of v, which is undefined.
void put_le(std::string& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

TEST(ZipReader, FollowsZip64EndRecordsAndToleratesAPrependedStub) {
  TempDir tmp;
  std::string whole = small_archive(tmp / "a.zip", "LEVEL");
  // Replace the end record by a ZIP64 end record, its locator, and an end record that defers to it.
  std::string body = whole.substr(0, whole.size() - 22);
  // Our writer adds no archive comment, so the end record is exactly the last 22 bytes.
  const std::string& e = whole.substr(whole.size() - 22);
  // The top byte is widened to uint32_t before its shift, because as an int a value of 0x80 or
  // more would reach the sign bit.
  auto le32 = [&](size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(e[at]) | static_cast<uint8_t>(e[at + 1]) << 8 |
                                 static_cast<uint8_t>(e[at + 2]) << 16 |
                                 static_cast<uint32_t>(static_cast<uint8_t>(e[at + 3])) << 24);
  };
  uint64_t cd_size = le32(12), cd_offset = le32(16);
  std::string z64 = body;
  // Taken before the record is appended; the locator below has to point at this position.
  uint64_t z64_at = z64.size();
  put_le(z64, 0x06064b50, 4);
  // The record's length without its signature and this field: 2 + 2 + 8 + 5 * 8 less one 8 makes
  // 44.
  put_le(z64, 44, 8);
  put_le(z64, 45, 2);
  put_le(z64, 45, 2);
  // Eight zero bytes cover two 4-byte fields, this disk and the disk where the directory starts.
  put_le(z64, 0, 8);
  put_le(z64, 1, 8);
  put_le(z64, 1, 8);
  put_le(z64, cd_size, 8);
  put_le(z64, cd_offset, 8);
  put_le(z64, 0x07064b50, 4);
  put_le(z64, 0, 4);
  put_le(z64, z64_at, 8);
  // The number of disks in total; the reader refuses more than one.
  put_le(z64, 1, 4);
  put_le(z64, 0x06054b50, 4);
  put_le(z64, 0, 4);
  // The counts, size and offset are all ones. A reader that used them would see a directory of
  // 4294967295 bytes and refuse the file, so success proves that the ZIP64 record was followed.
  put_le(z64, 0xFFFF, 2);
  put_le(z64, 0xFFFF, 2);
  put_le(z64, 0xFFFFFFFF, 4);
  put_le(z64, 0xFFFFFFFF, 4);
  put_le(z64, 0, 2);
  write_file(tmp / "z64.zip", z64);
  // The stub is 17 bytes long and the recorded offsets are left as they were, so the reader has to
  // work out the shift of 17 by itself.
  write_file(tmp / "stub.zip", "#!/bin/sh\nexit 0\n" + whole);
  for (const char* name : {"z64.zip", "stub.zip"}) {
    auto reader = ZipReader::open(tmp / name);
    ASSERT_TRUE(reader.ok()) << name << ": " << reader.error().text();
    ASSERT_EQ(reader->entries().size(), 1u);
    EXPECT_EQ(read_all(*reader, 0), "LEVEL") << name;
  }
}

TEST(ZipReader, ReadEntryRespectsItsBound) {
  TempDir tmp;
  small_archive(tmp / "a.zip", std::string(100, 'x'));
  auto reader = ZipReader::open(tmp / "a.zip");
  ASSERT_TRUE(reader.ok());
  // The bound is inclusive: 100 bytes pass with 100 and fail with 99.
  EXPECT_TRUE(reader->read_entry(0, 100).ok());
  auto over = reader->read_entry(0, 99);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().text(), "zip entry level.dat is larger than 99 bytes");
}

}  // namespace
}  // namespace corvanel::zip
