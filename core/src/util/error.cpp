/*
 * Builds an Error from an errno value or a std::error_code and joins its chain into text; a code
 * from another category keeps its message but records no errno.
 */
#include "util/error.h"

#include <cstring>

namespace corvanel {

Error Error::from_errno(int err) {
  Error e(std::strerror(err));
  e.os_error_ = err;
  return e;
}

Error Error::from_error_code(const std::error_code& ec) {
  Error e(ec.message());
  if (ec.category() == std::generic_category() || ec.category() == std::system_category()) {
    e.os_error_ = ec.value();
  }
  return e;
}

std::string Error::text() const {
  std::string out;
  for (size_t i = 0; i < chain_.size(); ++i) {
    if (i) out += ": ";
    out += chain_[i];
  }
  return out;
}

}  // namespace corvanel
