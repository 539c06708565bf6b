// Disks a player plugs in, for a test in mounts of its own (testing/private_mounts.h): a FUSE file
// system over a folder (bindfs), and a small disk image on a loop device formatted NTFS (ntfs-3g),
// exFAT (exfat-fuse) or FAT (fusefat), as a USB drive meets the program. Each driver runs as a child of the test and
// dies with it; the disk is unmounted, its driver ended and its loop device detached when the
// PluggedDisk goes, also when the test fails.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>

namespace corvanel::testing {

enum class DiskKind { Bindfs, Ntfs, Exfat, Fat };

// "bindfs", "ntfs-3g", "exfat-fuse", "fusefat".
const char* disk_kind_name(DiskKind kind);

class PluggedDisk {
 public:
  // Mounts a disk of `kind` at the empty folder `at`, its backing folder or image made in the
  // folder `scratch`. Null with `why` set where this machine lacks what it takes (a driver, /dev/fuse,
  // a loop device, a mount namespace of the test's own).
  static std::unique_ptr<PluggedDisk> plug(DiskKind kind, const std::filesystem::path& at,
                                           const std::filesystem::path& scratch, std::string& why);
  ~PluggedDisk();
  PluggedDisk(const PluggedDisk&) = delete;
  PluggedDisk& operator=(const PluggedDisk&) = delete;

  const std::filesystem::path& path() const { return at_; }

 private:
  PluggedDisk(std::filesystem::path at, pid_t driver, std::string loop_device)
      : at_(std::move(at)), driver_(driver), loop_device_(std::move(loop_device)) {}
  std::filesystem::path at_;
  pid_t driver_;
  std::string loop_device_;  // empty for a disk with no image
};

}  // namespace corvanel::testing
