#pragma once
// Error values: a message, an optional cause and an identity.
//
// A sentinel is one Error object defined once; `is(err, ErrX)` walks the cause
// chain comparing identities, so wrapping never hides what went wrong. Typed
// errors derive from ErrorNode, carry fields, are found with `as<T>(err)` and
// may also match a sentinel through `matches`.
#include <fmt/format.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace ostrel {

class Error;

// One link of an error chain. Immutable once built, so chains are shared freely
// between threads.
class ErrorNode {
 public:
  ErrorNode(std::string message, std::shared_ptr<const ErrorNode> cause)
      : message_(std::move(message)), cause_(std::move(cause)) {}
  virtual ~ErrorNode() = default;

  const std::string& message() const { return message_; }
  const std::shared_ptr<const ErrorNode>& cause() const { return cause_; }

  // Typed errors that stand for a sentinel answer true for it.
  virtual bool matches(const ErrorNode* /*sentinel*/) const { return false; }

 private:
  std::string message_;
  std::shared_ptr<const ErrorNode> cause_;
};

// A non-empty error. There is no "no error" state: success is a Result holding
// a value.
class [[nodiscard]] Error {
 public:
  explicit Error(std::string message)
      : node_(std::make_shared<ErrorNode>(std::move(message), nullptr)) {}
  explicit Error(std::shared_ptr<const ErrorNode> node) : node_(std::move(node)) {}

  const std::string& message() const { return node_->message(); }
  const ErrorNode* node() const { return node_.get(); }
  const std::shared_ptr<const ErrorNode>& shared() const { return node_; }

  // A new error whose text is `format` with "%w" replaced by this error's text;
  // this error stays attached as the cause.
  Error wrap(std::string_view format) const;

 private:
  std::shared_ptr<const ErrorNode> node_;
};

// Builds a new error from a fmt format string.
template <typename... Args>
Error errorf(fmt::format_string<Args...> format, Args&&... args) {
  return Error(fmt::format(format, std::forward<Args>(args)...));
}

// wrap("load settings: %w", err)
inline Error wrap(std::string_view format, const Error& cause) { return cause.wrap(format); }

// True when `err` or any cause is `target` or a typed error matching it.
bool is(const Error& err, const Error& target);

// The first link of the chain that is a T, or nullptr. The pointer lives as
// long as `err` does, hence no temporaries.
template <typename T>
const T* as(const Error&& err) = delete;
template <typename T>
const T* as(const Error& err) {
  for (const ErrorNode* n = err.node(); n != nullptr; n = n->cause().get()) {
    if (const auto* t = dynamic_cast<const T*>(n)) return t;
  }
  return nullptr;
}

}  // namespace ostrel

template <>
struct fmt::formatter<ostrel::Error> : fmt::formatter<std::string_view> {
  auto format(const ostrel::Error& e, format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(e.message(), ctx);
  }
};
