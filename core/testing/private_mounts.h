// Mounts of a test's own: the process enters a mount namespace of its own (inside a user namespace
// of its own where it may not make one otherwise), so what it mounts is seen by it and the
// children it starts alone, and goes with it. Each call returns the empty text, or why it could not.
#pragma once

#include <filesystem>
#include <string>
#include <utility>

namespace corvanel::testing {

// Gives this process mounts of its own.
std::string enter_private_mounts();

// Mounts a tmpfs of `size` ("4m") at `dir`, in mounts of this process's own.
std::string mount_small_tmpfs(const std::filesystem::path& dir, const char* size);

// Makes the file system this process mounted at `dir` read-only, as a disk the system found
// faulty is remounted.
std::string remount_read_only(const std::filesystem::path& dir);

// Mounts the folder `source` at the folder `at` (a bind mount), in mounts of this process's own:
// the same files seen at two places, as a player may share one pack folder between worlds.
std::string bind_mount(const std::filesystem::path& source, const std::filesystem::path& at);

// As bind_mount, with the folder read-only at `at` alone (the file system stays writable at its
// other places), as a player may mount a worlds folder kept elsewhere.
std::string bind_mount_read_only(const std::filesystem::path& source, const std::filesystem::path& at);

// Detaches every mount at or under `folder`, wherever a command under test renamed it to, so that
// the test's folder can be removed without reaching through one. Failures are ignored.
void detach_mounts_under(const std::filesystem::path& folder);

// Detaches the mounts under its folder when it goes: declare it after the folder, so it goes first.
class ScopedMountsUnder {
 public:
  explicit ScopedMountsUnder(std::filesystem::path root) : root_(std::move(root)) {}
  ~ScopedMountsUnder() { detach_mounts_under(root_); }
  ScopedMountsUnder(const ScopedMountsUnder&) = delete;
  ScopedMountsUnder& operator=(const ScopedMountsUnder&) = delete;

 private:
  std::filesystem::path root_;
};

}  // namespace corvanel::testing
