#pragma once
// Result<T>: a value or an Error, with std::expected's interface.
//
// NOTE: not std::expected itself: clang (needed for the fuzz targets) cannot
// compile libstdc++ 12's <expected>.
#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

#include "common/error.h"

namespace ostrel {

template <typename T>
class [[nodiscard]] Result {
 public:
  using value_type = T;

  Result(const Error& e) : v_(std::in_place_index<1>, e) {}  // NOLINT: implicit by design
  Result(Error&& e) : v_(std::in_place_index<1>, std::move(e)) {}  // NOLINT
  template <typename U = T,
            typename = std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                        !std::is_same_v<std::decay_t<U>, Error> &&
                                        !std::is_same_v<std::decay_t<U>, Result>>>
  Result(U&& v) : v_(std::in_place_index<0>, std::forward<U>(v)) {}  // NOLINT

  bool has_value() const { return v_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & { assert(has_value()); return std::get<0>(v_); }
  const T& value() const& { assert(has_value()); return std::get<0>(v_); }
  T&& value() && { assert(has_value()); return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const { assert(!has_value()); return std::get<1>(v_); }

  template <typename U>
  T value_or(U&& fallback) const& { return has_value() ? value() : T(std::forward<U>(fallback)); }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(const Error& e) : err_(std::make_shared<Error>(e)) {}  // NOLINT: implicit by design

  bool has_value() const { return err_ == nullptr; }
  explicit operator bool() const { return has_value(); }
  void value() const { assert(has_value()); }
  const Error& error() const { assert(!has_value()); return *err_; }

 private:
  std::shared_ptr<Error> err_;
};

using Status = Result<void>;

inline Status ok() { return {}; }

}  // namespace ostrel

// Keeps call sites flat: evaluates `expr` (a Result), returns its error from the
// enclosing function on failure, else binds the value to `var`.
#define OSTREL_CONCAT_INNER(a, b) a##b
#define OSTREL_CONCAT(a, b) OSTREL_CONCAT_INNER(a, b)
#define OSTREL_TRY_IMPL(tmp, var, expr, ret) \
  auto tmp = (expr);                          \
  if (!tmp) ret tmp.error();                  \
  var = std::move(*tmp)
#define OSTREL_TRY(var, expr) OSTREL_TRY_IMPL(OSTREL_CONCAT(try_, __LINE__), var, expr, return)
#define OSTREL_CO_TRY(var, expr) OSTREL_TRY_IMPL(OSTREL_CONCAT(try_, __LINE__), var, expr, co_return)
// For Status-returning expressions.
#define OSTREL_CHECK(expr)                                         \
  do {                                                             \
    auto OSTREL_CONCAT(st_, __LINE__) = (expr);                    \
    if (!OSTREL_CONCAT(st_, __LINE__)) return OSTREL_CONCAT(st_, __LINE__).error(); \
  } while (0)
