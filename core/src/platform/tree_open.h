// Opening files and folders of world trees and game folders for reading, with seams for tests: the
// suite runs as root, for whom a file or folder of mode 000 is still readable, so tests mark paths
// that must fail to open.
#pragma once

#include <dirent.h>

#include <filesystem>

namespace corvanel {

// open(path, O_RDONLY | O_CLOEXEC): a file descriptor, or -1 with errno set.
int open_tree_file_for_reading(const std::filesystem::path& path);

// opendir(path): a listing handle, or null with errno set.
DIR* open_folder_for_listing(const std::filesystem::path& path);

}  // namespace corvanel
