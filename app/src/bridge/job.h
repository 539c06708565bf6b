// A move-only piece of work for the runtime's queues: calls own their responder, which cannot be
// copied, so std::function does not fit. Runs at most once.
#pragma once

#include <memory>
#include <utility>

namespace corvanel::bridge {

class Job {
 public:
  Job() = default;
  template <typename F>
  explicit Job(F f) : impl_(std::make_unique<Impl<F>>(std::move(f))) {}

  explicit operator bool() const { return impl_ != nullptr; }
  void operator()() {
    auto impl = std::move(impl_);
    impl->run();
  }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual void run() = 0;
  };
  template <typename F>
  struct Impl : Base {
    explicit Impl(F f) : fn(std::move(f)) {}
    void run() override { fn(); }
    F fn;
  };
  std::unique_ptr<Base> impl_;
};

}  // namespace corvanel::bridge
