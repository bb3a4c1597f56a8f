#include "common/error_cause.h"

namespace ostrel {

SentinelCause::SentinelCause(std::shared_ptr<const ErrorNode> sentinel, std::shared_ptr<const ErrorNode> cause)
    : ErrorNode(sentinel->message(), std::move(cause)), sentinel_(std::move(sentinel)) {}

bool SentinelCause::matches(const ErrorNode* sentinel) const {
  return sentinel == sentinel_.get() || sentinel_->matches(sentinel);
}

Error because(const Error& sentinel, const Error& cause) {
  return Error(std::make_shared<SentinelCause>(sentinel.shared(), cause.shared()));
}

}  // namespace ostrel
