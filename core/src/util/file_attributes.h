// A file's mode and times, set where its file system holds them. FAT keeps no permission bits, and
// its drivers refuse a mode or a time they cannot hold: the kernel's vfat and exfat with EPERM,
// fusefat with ENOSYS, others with EOPNOTSUPP. Such a refusal leaves the file as its file system
// keeps it and is no failure; any other error (an I/O error) is.
#pragma once

#include <sys/stat.h>
#include <time.h>

namespace corvanel {

// Whether `err`, from a change of a file's mode or times, is its file system's refusal to hold it.
bool attribute_not_held(int err);

// fchmod, passing over a refusal: 0, or the system's error.
int set_mode_where_held(int fd, mode_t mode);

// futimens, passing over a refusal: 0, or the system's error.
int set_times_where_held(int fd, const timespec times[2]);

}  // namespace corvanel
