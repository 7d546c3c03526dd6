// SPDX-License-Identifier: AGPL-3.0-or-later
// A call's answer or why there is none, in one value: the road every call
// takes whose failure has a cause worth naming, so that the cause cannot be
// asked for in one place and forgotten in another.
#ifndef PLATFORM_CORE_EXPECTED_H_
#define PLATFORM_CORE_EXPECTED_H_

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "platform/core/error.h"

namespace platform {

// A `T`, or the Error that stood in its way. Dropping one unread is a
// warning: an answer that nobody looks at hides its failure.
template <typename T>
class [[nodiscard]] Expected {
  static_assert(!std::is_same_v<T, Error>, "an Error is no answer");

 public:
  // Any value a T can be made from (a string literal for a string).
  template <typename U = T, typename = std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                                        !std::is_same_v<std::decay_t<U>, Error> &&
                                                        !std::is_same_v<std::decay_t<U>, Expected>>>
  Expected(U&& value) : state_(std::in_place_index<0>, std::forward<U>(value)) {}
  // A failure, and its cause.
  Expected(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  // The answer; only when there is one.
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  // The answer, or `fallback` where the cause does not matter.
  template <typename U>
  T value_or(U&& fallback) const& {
    return has_value() ? value() : static_cast<T>(std::forward<U>(fallback));
  }
  template <typename U>
  T value_or(U&& fallback) && {
    return has_value() ? std::move(*this).value() : static_cast<T>(std::forward<U>(fallback));
  }

  // Why there is no answer; only when there is none.
  const Error& error() const { return std::get<1>(state_); }

  // The answer alone, for a caller that keeps it past the cause.
  std::optional<T> ToOptional() && {
    if (!has_value()) return std::nullopt;
    return std::move(*this).value();
  }

 private:
  std::variant<T, Error> state_;
};

// A call that only acts: nothing, or the Error that stood in its way. The
// one answer of every such call, so that a cause is never asked for through
// a pointer on one road and returned on another.
template <>
class [[nodiscard]] Expected<void> {
 public:
  Expected() = default;
  Expected(Error error) : error_(std::move(error)) {}

  bool has_value() const { return !error_.has_value(); }
  explicit operator bool() const { return has_value(); }

  // Why it did not happen; only when it did not.
  const Error& error() const { return *error_; }

 private:
  std::optional<Error> error_;
};

}  // namespace platform

#endif  // PLATFORM_CORE_EXPECTED_H_
