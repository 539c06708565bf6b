// Making writes survive a crash: flushing a file's data, a folder's listing (so a rename or a new
// entry in it is on disk) or a whole file system, and creating folders so that they stay. Every
// flush the system makes goes through here, beside write_file_atomically (util/file_io.h), which
// uses it.
//
// A failed flush is a failed write: Linux reports a write-back error once, to the next fsync of
// the file, and may already have dropped the data, so no flush is ever retried or passed over.
// Each failure reads "could not write {path} to disk: {system error}". Only a folder flush that the
// file system does not offer at all (EINVAL and its kin) counts as done.
#pragma once

#include <filesystem>
#include <vector>

#include "util/error.h"

namespace corvanel {

// "could not write {path} to disk" over the system's error `err`.
Error flush_error(const std::filesystem::path& path, int err);

// Flushes the data of the open file `fd`, which holds what `path` names (for the error text and the
// test log; the file may still be at a temporary name).
Status flush_open_file(int fd, const std::filesystem::path& path);

// Opens `path` for reading and flushes its data (a folder opens too).
Status flush_file(const std::filesystem::path& path);

// Flushes the listing of `folder` (the current folder when empty), so the renames, new entries and
// removals in it survive a crash. A folder that cannot be opened fails like one that cannot be
// flushed.
Status flush_folder(const std::filesystem::path& folder);

// Flushes every file of the file system that holds `folder` (syncfs). It waits for whatever else is
// waiting to be written there too, which can take seconds on a busy disk: a copy flushes its own
// files with flush_files instead.
Status flush_file_system(const std::filesystem::path& folder);

// Flushes the data of each file, a few at a time, so that files whose write-back has already
// started mostly just wait for it. Every file is tried; the failure of the first in list order is
// the one reported.
Status flush_files(const std::vector<std::filesystem::path>& files);

// Marks the point where a command starts to remove a source whose copy it has made (the game's
// folder of a world put away, a library world deleted, the copy a replacement made old): every
// flush that copy relies on must come before it. Nothing but the tests' flush log sees it.
void mark_source_removal(const std::filesystem::path& source);

// Creates `folder` with its missing parents, flushing the folder that holds each one it creates, so
// none of them can vanish in a crash once this returns. A folder that exists already is left as it
// is (nothing is flushed for it). Fails with "creating {}" over the system's error (also when a
// file is in the way), or with a flush's failure.
Status create_folders_durably(const std::filesystem::path& folder);

}  // namespace corvanel
