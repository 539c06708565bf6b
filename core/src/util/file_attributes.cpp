/*
 * Each setter looks at errno only after its call has failed, so a refusal and a success both come
 * out as 0.
 */
#include "util/file_attributes.h"

#include <cerrno>

namespace corvanel {

bool attribute_not_held(int err) { return err == EPERM || err == ENOSYS || err == EOPNOTSUPP; }

int set_mode_where_held(int fd, mode_t mode) {
  if (::fchmod(fd, mode) == 0 || attribute_not_held(errno)) return 0;
  return errno;
}

int set_times_where_held(int fd, const timespec times[2]) {
  if (::futimens(fd, times) == 0 || attribute_not_held(errno)) return 0;
  return errno;
}

}  // namespace corvanel
