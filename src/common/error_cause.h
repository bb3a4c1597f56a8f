#pragma once
// A sentinel failure that keeps the reason it happened.
#include "common/error.h"

namespace ostrel {

// What because() builds. Its text is the sentinel's alone, so the reason
// shows only by following the cause.
class SentinelCause final : public ErrorNode {
 public:
  SentinelCause(std::shared_ptr<const ErrorNode> sentinel, std::shared_ptr<const ErrorNode> cause);
  bool matches(const ErrorNode* sentinel) const override;

 private:
  std::shared_ptr<const ErrorNode> sentinel_;
};

// An error with `sentinel`'s text that matches `sentinel`, with `cause`
// attached: for a failure whose text is fixed but whose reason must not be
// lost (a port that is "unavailable" because its bind failed).
Error because(const Error& sentinel, const Error& cause);

}  // namespace ostrel
