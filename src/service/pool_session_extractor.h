/*
 * Adapts the pool client to the interface that forwarding expects, copying no session data of its
 * own.
 */
#pragma once
// The pool client as the forwarding service's session extractor.
#include "domain/forwarding/forwarding.h"
#include "infra/ostrelapi/ippool_client.h"

namespace ostrel::service {

class PoolSessionExtractor final : public domain::forwarding::SessionExtractor {
 public:
  // Only a reference is kept, so the client must outlive this object.
  explicit PoolSessionExtractor(const infra::ostrelapi::IPPoolClient& client) : client_(client) {}

  Result<domain::forwarding::ExtractResult> ExtractSessions(const Context& ctx, std::string_view token,
                                                            const std::vector<std::string>& sessions) override {
    // An error from the client returns here unchanged.
    OSTREL_TRY(auto r, client_.ExtractSessions(ctx, token, sessions));
    // r is local, so its two lists can be moved out.
    return domain::forwarding::ExtractResult{std::move(r.success), std::move(r.failed)};
  }

 private:
  const infra::ostrelapi::IPPoolClient& client_;
};

}  // namespace ostrel::service
