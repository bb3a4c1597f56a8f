#pragma once
// The updater's own error value and result types. Its errors are texts for the
// log; the one failure that callers must recognise without reading the text is
// a start refused for want of elevation (Windows only).
#include <expected>
#include <string>
#include <utility>

namespace updater {

struct [[nodiscard]] Error {
  std::string message;
  // The system refused to start a program without elevation.
  bool elevationRequired = false;
};

template <typename T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string message) { return std::unexpected(Error{std::move(message)}); }

// prefix + the cause's text; the elevation mark stays with the cause.
inline std::unexpected<Error> wrap(std::string prefix, const Error& cause) {
  return std::unexpected(Error{std::move(prefix) + cause.message, cause.elevationRequired});
}

}  // namespace updater
