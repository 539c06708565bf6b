// Writing ZIP archives on all cores. Entries are compressed with Deflate by a pool of worker
// threads while one thread writes them out in the order they were added, so the archive's layout
// does not depend on timing. Memory stays bounded: a large file is cut into chunks compressed
// independently and joined into one Deflate stream, and the caller blocks while too many bytes
// are in flight.
//
// Every entry gets the same time stamp, Unix mode 0o100644, the language-encoding flag (names are
// UTF-8) and the ZIP64 extended-information field with its sizes, so entries of any size fit.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "util/error.h"

namespace corvanel::zip {

struct ZipWriterOptions {
  int64_t modified_unix = 0;  // the time stamp of every entry, in Unix seconds
  int level = 6;              // Deflate compression level
  unsigned threads = 0;       // compression threads; 0 for one per core
  uint64_t chunk_bytes = 0;   // size of the independently compressed pieces of a file; 0: default
};

class ZipWriter {
 public:
  // Creates `output`, truncating an existing file. Fails with the system's error alone.
  static Result<std::unique_ptr<ZipWriter>> create(const std::filesystem::path& output,
                                                   const ZipWriterOptions& options);
  // Stops the workers; an unfinished archive is left as it is for the caller to remove.
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // Adds an entry named `name` (UTF-8, "/" separators) holding the content of the regular file
  // `source`. The file is opened now (a failure in the context "reading {}") and read by the
  // workers. Returns the error of an earlier entry that failed, if any.
  Status add_file(const std::string& name, const std::filesystem::path& source);
  // Adds an entry holding `data`.
  Status add_bytes(const std::string& name, std::string data);

  // Waits for every entry, writes the central directory and the end records and closes the file.
  // Returns the number of entries.
  Result<uint64_t> finish();

  struct Impl;

 private:
  explicit ZipWriter(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace corvanel::zip
