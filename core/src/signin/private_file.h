// The session's own files, auth.json and auth.key, are read only when they are the current user's
// and private to that user. Every check is made on the opened file, never through a link: the
// file is opened without following one, and a file that the group or others may use is narrowed to
// 0600 before a byte of it is read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "util/error.h"

namespace corvanel {

// The whole content of `path`, once it is known private. Fails, leaving the file as it was, with
// the system's error when it cannot be opened (no such file: ENOENT as its os_error; a link:
// ELOOP), with "not a regular file" (a folder: "Is a directory"), with "the file belongs to
// another user", with "the file could not be made private" and the system's error, and with
// "file is larger than {} bytes" when it holds more than `max_bytes`. No context is added.
Result<std::string> read_private_file(const std::filesystem::path& path, uint64_t max_bytes);

}  // namespace corvanel
