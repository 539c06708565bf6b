/*
 * Passes a function to a new POSIX thread through its single pointer argument and joins it before
 * returning, so the work may use the caller's locals.
 */
#include "startup/stack_thread.h"

#include <pthread.h>

namespace corvanel {

namespace {
void* run_work(void* data) {
  (*static_cast<std::function<void()>*>(data))();
  return nullptr;
}
}  // namespace

Status run_on_stack_thread(size_t stack_bytes, std::function<void()> work) {
  pthread_attr_t attributes;
  if (int err = pthread_attr_init(&attributes); err != 0) return Error::from_errno(err);
  int err = pthread_attr_setstacksize(&attributes, stack_bytes);
  pthread_t thread{};
  // The address of the parameter stays valid because the join keeps this frame alive.
  if (err == 0) err = pthread_create(&thread, &attributes, run_work, &work);
  pthread_attr_destroy(&attributes);
  if (err != 0) return Error::from_errno(err);
  pthread_join(thread, nullptr);
  return ok_status();
}

}  // namespace corvanel
