// Keeps the first failure of a run of steps that all go on, as a settling does: one step that
// fails does not stop the others, and the answer is the first that failed.
#pragma once

#include <utility>

#include "util/error.h"

namespace corvanel {

class FirstFailure {
 public:
  void keep(Status status) {
    if (!status.ok() && status_.ok()) status_ = std::move(status);
  }
  bool ok() const { return status_.ok(); }
  Status take() { return std::move(status_); }

 private:
  Status status_;
};

}  // namespace corvanel
