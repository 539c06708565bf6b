// Making writes survive a crash: flushing a file's data, a folder's listing (so a rename or a new
// entry in it is on disk) or a whole file system. Every flush the system makes goes through here,
// beside write_file_atomically (util/file_io.h), which uses it.
#pragma once

#include <filesystem>
#include <vector>

#include "util/error.h"

namespace corvanel {

// Flushes the data of the open file `fd`; 0, or the system's errno of the failure.
int flush_open_file(int fd);

// Opens `path` for reading and flushes its data; the system's error alone when it cannot be
// opened or flushed.
Status flush_file(const std::filesystem::path& path);

// Flushes the listing of `folder` (the current folder when empty), so the renames and new entries
// in it survive a crash. Best effort: a folder that cannot be opened or flushed is passed over.
void flush_folder(const std::filesystem::path& folder);

// Flushes every file of the file system that holds `folder` (syncfs). Best effort, as flush_folder.
// It waits for whatever else is waiting to be written there too, which can take seconds on a busy
// disk: a copy flushes its own files with flush_files instead.
void flush_file_system(const std::filesystem::path& folder);

// Flushes the data of each file, a few at a time, so that files whose write-back has already
// started mostly just wait for it. Best effort, as flush_folder: a file that cannot be opened or
// flushed is passed over.
void flush_files(const std::vector<std::filesystem::path>& files);

}  // namespace corvanel
