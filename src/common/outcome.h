#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

// What a step that can fail answers: its value, or the one message that says why there is none, in the
// words the user is shown. A step returns its value as it is, or `Failure{message}`; the caller asks
// `if (!outcome)` and passes `outcome.Error()` on, or takes `outcome.Value()`.

// A message saying why a step has no value; becomes the failed Outcome of any type.
struct Failure {
  std::string Message;
};

template <typename T>
class Outcome {
 public:
  // Success with no value to hand on (Status): `return {};`.
  template <typename U = T, typename = std::enable_if_t<std::is_same_v<U, std::monostate>>>
  Outcome() : value_(std::in_place) {}
  // Implicit, so that a step says `return run;` or `return Failure{"..."};`.
  Outcome(const T& value) : value_(value) {}
  Outcome(T&& value) : value_(std::move(value)) {}
  Outcome(Failure failure) : error_(std::move(failure.Message)) {}

  bool Ok() const { return value_.has_value(); }
  explicit operator bool() const { return Ok(); }

  // The value; asked of a failure it throws (std::bad_optional_access), never reads what is not there.
  const T& Value() const& { return value_.value(); }
  T& Value() & { return value_.value(); }
  T&& Value() && { return std::move(value_).value(); }

  // The message of a failure; "" with a value.
  const std::string& Error() const { return error_; }

 private:
  std::optional<T> value_;
  std::string error_;
};

// A step that hands on no value: done, or the message.
using Status = Outcome<std::monostate>;
