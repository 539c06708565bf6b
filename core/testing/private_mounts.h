// Mounts of a test's own: the process enters a mount namespace of its own (inside a user namespace
// of its own where it may not make one otherwise), so what it mounts is seen by it and the
// children it starts alone, and goes with it. Each call returns the empty text, or why it could not.
#pragma once

#include <filesystem>
#include <string>

namespace corvanel::testing {

// Gives this process mounts of its own.
std::string enter_private_mounts();

// Mounts a tmpfs of `size` ("4m") at `dir`, in mounts of this process's own.
std::string mount_small_tmpfs(const std::filesystem::path& dir, const char* size);

// Mounts the folder `source` at the folder `at` (a bind mount), in mounts of this process's own:
// the same files seen at two places, as a player may share one pack folder between worlds.
std::string bind_mount(const std::filesystem::path& source, const std::filesystem::path& at);

}  // namespace corvanel::testing
