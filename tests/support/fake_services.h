#pragma once
// The facade's services for tests that script only some of them: every
// service left unset is built over inert fakes. Nobody is signed in, no
// program is imported, no port is free, the network has no interfaces, and
// every call to the remote service fails with "offline".
#include "backend/api.h"

namespace ostrel::testing {

// Ports 10000 to 10199 on loopback.
struct LoopbackRange : service::SettingsReader {
  Result<domain::settings::AppSettings> Get(const Context&) override;
};

// Every port of the range asked for is free.
struct EveryPortFree : domain::forwarding::PortScanner {
  Result<std::vector<int64_t>> ScanAvailable(const Context&, std::string_view, int64_t start, int64_t end) override;
};

// `s` with every null service filled in; what the fakes need is kept alive
// by the returned services.
backend::Services withFakeServices(backend::Services s = {});

}  // namespace ostrel::testing
