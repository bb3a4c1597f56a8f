#pragma once
// A geolocation service reached with one GET: the reply body (at most the
// client's body limit) goes through the provider's parser.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "domain/localnetwork/info.h"
#include "infra/ostrelapi/http_client.h"

namespace ostrel::infra::ipgeo {

using Parser = std::function<Result<domain::localnetwork::Info>(std::string_view body)>;

// Immutable; thread-safe.
class HttpProvider : public domain::localnetwork::Provider {
 public:
  HttpProvider(std::string name, std::string url, std::shared_ptr<const ostrelapi::HttpClient> client, Parser parser);

  // Fails with the transport error, "unexpected status: %d" for a status
  // outside 200-299, or the parser's error.
  Result<domain::localnetwork::Info> Detect(const Context& ctx) const override;
  std::string Name() const override { return name_; }
  const std::string& url() const { return url_; }

 private:
  std::string name_;
  std::string url_;
  std::shared_ptr<const ostrelapi::HttpClient> client_;
  Parser parser_;
};

}  // namespace ostrel::infra::ipgeo
