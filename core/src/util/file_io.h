// Whole-file reads and crash-safe writes. Every write of an application file or record goes to a
// temporary file in the same folder (".{name}.{unique}.tmp"), is flushed to disk and renamed over
// the target, so a reader sees the old content or the new, never a mixture or a truncated file.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>

#include "util/error.h"

namespace corvanel {

// Opens `path` for reading without ever waiting on it, and only when it is a regular file: the
// open descriptor (the caller closes it), or the system's error (no context; a folder: "Is a
// directory"), or "not a regular file" for a FIFO, socket or device.
Result<int> open_regular_file(const std::filesystem::path& path);

// Reads what is left of the open file `fd` (which stays open). Fails with the system's error, or
// with "file is larger than {} bytes" when it holds more than `max_bytes`.
Result<std::string> read_open_file(int fd, uint64_t max_bytes = std::numeric_limits<uint64_t>::max());

// Reads the whole file. Fails with the system's error (no context) when it cannot be opened or read
// (a folder: "Is a directory"), with "not a regular file" for a FIFO, socket or device, which is
// never waited on, and with "file is larger than {} bytes" when it holds more than `max_bytes`.
Result<std::string> read_whole_file(const std::filesystem::path& path,
                                    uint64_t max_bytes = std::numeric_limits<uint64_t>::max());

// A path beside `target` for a temporary file that no other run, in this process or another, uses:
// ".{name}.{pid}-{n}{suffix}" in target's folder, with {name} shortened on a UTF-8 boundary so the
// file name fits the file system's limit (NAME_MAX). The file is not created.
std::filesystem::path unique_temp_path(const std::filesystem::path& target, std::string_view suffix);

// Replaces `target` with `bytes` through a temporary file and a rename. The folder must exist.
// Fails with the system's error alone (callers add their step context); on failure the target is
// untouched and no temporary file is left. A mode the file system cannot hold (util/file_attributes.h)
// fails nothing.
Status write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                             mode_t mode = 0644);

// write_file_atomically for a file that keeps a secret: its mode is 0600 exactly, and a file system
// that cannot hold that fails the write.
Status write_private_file_atomically(const std::filesystem::path& target, std::string_view bytes);

}  // namespace corvanel
