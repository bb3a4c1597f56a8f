#pragma once
// A throw-away certificate authority and a server certificate signed by it,
// made at start with OpenSSL, so clients can verify the release server by
// trusting one CA file.
#include <boost/asio/ssl/context.hpp>

#include <string>
#include <vector>

#include "common/result.h"

namespace ostrel::sim {

struct TlsMaterial {
  std::string caPem;    // the CA certificate clients trust
  std::string certPem;  // the server certificate
  std::string keyPem;   // its private key (stays in memory)
};

// The server certificate names localhost and every address in `ips`.
Result<TlsMaterial> makeTlsMaterial(const std::vector<std::string>& ips);

Result<void> useTlsMaterial(boost::asio::ssl::context& ctx, const TlsMaterial& m);

}  // namespace ostrel::sim
