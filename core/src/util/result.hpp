// Result<T>: a value or an operator-readable error. Operations across the engine
// return this instead of throwing, so callers can turn the text into a notice.
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace vessarin {

// Broad error kinds that callers branch on; the text carries the detail.
enum class ErrorKind {
  Other,
  NotFound,
  PermissionDenied,
  InvalidData,   // parse failures, bad UTF-8, wrong types
  InvalidInput,  // a caller's argument is unusable
  WouldBlock,    // lock contention that outlived its retries
  TimedOut,
  Cancelled,
  Io,
};

struct Error {
  ErrorKind kind = ErrorKind::Other;
  std::string message;
  int os_code = 0;  // errno where the error came from the OS, else 0

  Error() = default;
  // Explicit, so a text never turns into an Error (or, worse, a success value)
  // by accident: write `return Error("...")`.
  explicit Error(std::string msg) : message(std::move(msg)) {}
  explicit Error(const char* msg) : message(msg) {}
  Error(ErrorKind k, std::string msg, int code = 0) : kind(k), message(std::move(msg)), os_code(code) {}
};

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}
  // A pointer would otherwise convert to a successful `true`.
  template <typename P>
    requires std::is_same_v<T, bool> && std::is_pointer_v<std::decay_t<P>>
  Result(P) = delete;

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const Error& error() const& { return std::get<1>(v_); }
  Error&& error() && { return std::get<1>(std::move(v_)); }
  T value_or(T fallback) const& { return ok() ? value() : std::move(fallback); }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : err_(std::move(error)), ok_(false) {}
  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const Error& error() const { return err_; }

 private:
  Error err_;
  bool ok_ = true;
};

using Status = Result<void>;

}  // namespace vessarin
