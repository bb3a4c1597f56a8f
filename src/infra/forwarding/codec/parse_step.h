#pragma once
// The outcome of parsing the bytes received so far from a peer.
#include <cstddef>
#include <optional>

#include "common/error.h"

namespace ostrel::infra::forwarding::inline codec {

struct ParseStep {
  enum class Kind { Done, NeedMore, Fail };
  Kind kind = Kind::NeedMore;
  // Done: bytes used. NeedMore: bytes needed in total before parsing again.
  size_t size = 0;
  std::optional<Error> error;  // Fail only

  static ParseStep done(size_t used) { return {Kind::Done, used, std::nullopt}; }
  static ParseStep needMore(size_t total) { return {Kind::NeedMore, total, std::nullopt}; }
  static ParseStep fail(Error e) { return {Kind::Fail, 0, std::move(e)}; }
};

}  // namespace ostrel::infra::forwarding::inline codec
