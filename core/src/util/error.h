// Failures as values: an Error carries its chain of context messages, outermost first, and renders
// them joined by ": " ("copying /a/b: No such file or directory"). Result<T> holds a value or an
// Error; Status is Result<void>. Nothing here throws, and both types are cheap to move.
#pragma once

#include <cerrno>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

namespace corvanel {

class Error {
 public:
  explicit Error(std::string message) { chain_.push_back(std::move(message)); }

  // The system's own error for errno value `err`, as strerror words it.
  static Error from_errno(int err);
  static Error from_error_code(const std::error_code& ec);

  // Wraps this error in an outer context message; returns *this for chaining.
  Error& context(std::string outer) & {
    chain_.insert(chain_.begin(), std::move(outer));
    return *this;
  }
  Error&& context(std::string outer) && {
    chain_.insert(chain_.begin(), std::move(outer));
    return std::move(*this);
  }

  // The outermost message alone.
  const std::string& message() const { return chain_.front(); }
  // Every message, outermost first.
  const std::vector<std::string>& chain() const { return chain_; }
  // The whole chain joined by ": ", the form every caller shows.
  std::string text() const;

  // The errno of the innermost system error, or 0 when none was recorded.
  int os_error() const { return os_error_; }
  Error& with_os_error(int err) {
    os_error_ = err;
    return *this;
  }
  // The HTTP status of a failed request, or 0 when the failure was not an HTTP answer.
  int http_status() const { return http_status_; }
  Error& with_http_status(int status) {
    http_status_ = status;
    return *this;
  }

 private:
  std::vector<std::string> chain_;
  int os_error_ = 0;
  int http_status_ = 0;
};

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const& { return std::get<1>(v_); }
  Error&& error() && { return std::get<1>(std::move(v_)); }

  T value_or(T fallback) const& { return ok() ? value() : std::move(fallback); }

  // Adds a context message to the error, if any.
  Result&& context(std::string outer) && {
    if (!ok()) std::get<1>(v_).context(std::move(outer));
    return std::move(*this);
  }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), failed_(true) {}  // NOLINT

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const Error& error() const& { return error_; }
  Error&& error() && { return std::move(error_); }

  Result&& context(std::string outer) && {
    if (failed_) error_.context(std::move(outer));
    return std::move(*this);
  }

 private:
  Error error_{""};
  bool failed_ = false;
};

using Status = Result<void>;

inline Status ok_status() { return {}; }

}  // namespace corvanel

#define CV_CONCAT_INNER(a, b) a##b
#define CV_CONCAT(a, b) CV_CONCAT_INNER(a, b)

// Returns the error of `expr` (a Status or Result) from the enclosing function. Held by value, so
// `expr` may end in .context(...) on a temporary.
#define CV_TRY_STATUS(expr)                                          \
  do {                                                               \
    auto cv_try_status_ = (expr);                                    \
    if (!cv_try_status_.ok()) return std::move(cv_try_status_).error(); \
  } while (0)

// Declares `lhs` from the value of the Result `expr`, or returns its error.
#define CV_TRY_ASSIGN(lhs, expr) CV_TRY_ASSIGN_IMPL(CV_CONCAT(cv_try_, __LINE__), lhs, expr)
#define CV_TRY_ASSIGN_IMPL(tmp, lhs, expr)       \
  auto tmp = (expr);                             \
  if (!tmp.ok()) return std::move(tmp).error();  \
  lhs = std::move(tmp).value()
