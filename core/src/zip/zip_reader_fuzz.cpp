// libFuzzer target for the ZIP reader: the directory, the entry names and each entry's data.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "zip/entry_path.h"
#include "zip/zip_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The reader opens a path; an in-memory file seen through /proc keeps the disk out of it.
  static int fd = memfd_create("zip-fuzz", 0);
  if (fd < 0) return 0;
  if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  auto reader = corvanel::zip::ZipReader::open(path);
  if (!reader.ok()) return 0;
  for (size_t i = 0; i < reader->entries().size() && i < 64; ++i) {
    (void)corvanel::zip::enclosed_path(reader->entries()[i].name);
    (void)reader->read_entry(i, 1 << 20);
    auto entry = reader->open_entry(i);
    if (!entry.ok()) continue;
    uint8_t buf[4096];
    for (int steps = 0; steps < 512; ++steps) {
      auto n = (*entry)->read(buf);
      if (!n.ok() || *n == 0) break;
    }
  }
  return 0;
}
