// Reading ZIP archives: the central directory (ZIP64 included), entry names in UTF-8 (flagged, in
// a Unicode Path field, or from a Unix system) or code page 437, and each entry's data decompressed as a stream with its CRC-32 and size checked on the way.
// A ZipReader reads with positioned reads only, so several threads may read different entries of
// one archive at the same time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace corvanel::zip {

struct ZipEntry {
  std::string name;      // decoded as entry_name_text (zip_format.h) decodes it
  std::string raw_name;  // the bytes as stored
  uint16_t version_made_by = 0;
  uint16_t flags = 0;
  uint16_t method = 0;
  uint16_t dos_time = 0;
  uint16_t dos_date = 0;
  uint32_t crc32 = 0;
  uint32_t external_attributes = 0;
  uint64_t compressed_size = 0;
  uint64_t size = 0;  // the declared uncompressed size
  uint64_t local_header_offset = 0;
  bool zip64 = false;  // the central record carried a ZIP64 extra field

  // A name ending with "/" or a backslash is a folder.
  bool is_folder() const;
  bool encrypted() const;
};

// Streams one entry's decompressed bytes. Fails when the data is corrupt, when it decompresses to
// more or fewer bytes than declared, and, at its end, when the CRC-32 differs.
class EntryReader {
 public:
  virtual ~EntryReader() = default;
  // Fills `out` as far as it can; 0 means the entry has ended (and was checked).
  virtual Result<size_t> read(std::span<uint8_t> out) = 0;
};

class ZipReader {
 public:
  // Opens `archive` and reads its central directory. A file that cannot be opened fails in the
  // context "opening {}"; a file that is not a readable ZIP archive in the context "reading zip".
  static Result<ZipReader> open(const std::filesystem::path& archive);

  ZipReader(ZipReader&&) noexcept;
  ZipReader& operator=(ZipReader&&) noexcept;
  ~ZipReader();

  const std::vector<ZipEntry>& entries() const;
  const std::filesystem::path& path() const;

  // The index of the first entry whose decoded name is exactly `name`.
  std::optional<size_t> find(std::string_view name) const;

  // Opens an entry for reading. Encrypted entries, unknown methods and a damaged local header fail
  // with a text naming the entry.
  Result<std::unique_ptr<EntryReader>> open_entry(size_t index) const;

  // The whole decompressed content; an entry declaring more than `max_bytes` fails.
  Result<std::string> read_entry(size_t index, uint64_t max_bytes) const;

  // Writes the decompressed content to the open file `fd`, which holds `target`, from its current
  // position. Fails with "reading {}" (the archive) or "writing {}" (`target`) over the cause.
  Status extract_to_fd(size_t index, int fd, const std::filesystem::path& target) const;

  struct State;  // the open file and the directory, private to the implementation

 private:
  explicit ZipReader(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace corvanel::zip
