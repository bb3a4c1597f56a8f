/*
 * Does one lookup in a fixed order: check the URL, send the GET, accept only a 2xx status, parse
 * the body, then stamp the result with this provider's name.
 */
#include "infra/ipgeo/http_provider.h"

namespace ostrel::infra::ipgeo {

HttpProvider::HttpProvider(std::string name, std::string url, std::shared_ptr<const ostrelapi::HttpClient> client,
                           Parser parser)
    : name_(std::move(name)), url_(std::move(url)), client_(std::move(client)), parser_(std::move(parser)) {}

Result<domain::localnetwork::Info> HttpProvider::Detect(const Context& ctx) const {
  OSTREL_CHECK(ostrelapi::HttpClient::CheckURL(url_));
  ostrelapi::HttpRequest req{"GET", url_, {{"Accept", "application/json"}, {"User-Agent", "ostrel-desktop/1.0"}}, {}};
  OSTREL_TRY(auto resp, client_->Do(ctx, req));
  if (resp.status < 200 || resp.status > 299) return errorf("unexpected status: {}", resp.status);
  OSTREL_TRY(auto info, parser_(resp.body));
  // Set after parsing, so it replaces whatever the parser left in Source.
  info.Source = name_;
  return info;
}

}  // namespace ostrel::infra::ipgeo
