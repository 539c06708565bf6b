/*
 * Turns a captured exception into the text a failed task reports, rethrowing it to learn its type.
 */
#include "bridge/command_task.h"

namespace corvanel::bridge {

std::string describe_fault(std::exception_ptr fault) {
  try {
    std::rethrow_exception(fault);
  } catch (const std::exception& e) {
    return std::string("the task faulted: ") + e.what();
  } catch (...) {
    return "the task faulted";
  }
}

}  // namespace corvanel::bridge
