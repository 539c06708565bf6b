/*
 * Builds the mutex on the first call, thread-safely under C++11 rules.
 */
#include "vault/meta_lock.h"

namespace corvanel {

std::recursive_mutex& meta_lock() {
  static std::recursive_mutex mutex;
  return mutex;
}

}  // namespace corvanel
