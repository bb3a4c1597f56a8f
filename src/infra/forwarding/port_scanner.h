#pragma once
// Finds free ports by binding them: a port is free exactly when this program
// could listen on it at that moment.
#include "domain/forwarding/forwarding.h"

namespace ostrel::infra::forwarding {

class PortScanner final : public domain::forwarding::PortScanner {
 public:
  Result<std::vector<int64_t>> ScanAvailable(const Context& ctx, std::string_view host, int64_t start,
                                             int64_t end) override;
};

}  // namespace ostrel::infra::forwarding
