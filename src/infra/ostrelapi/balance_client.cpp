/*
 * Fetches the account's IP balance with one GET that carries the bearer token. Query runs the
 * shared steps in order: perform sends, decodeReply splits the body into figures and envelope, and
 * judge decides from the status and envelope whether the figures may be returned.
 */
#include "infra/ostrelapi/balance_client.h"

#include "infra/ostrelapi/exchange.h"

namespace ostrel::infra::ostrelapi {
namespace {

using domain::balance::UserBalance;

// The decode text quotes a body excerpt. Reply tracing stays off, so perform logs the request line
// but not the response.
const Endpoint kBalance{"balance.query", "GET", "build balance request: %w", "request balance endpoint: %w",
                        "read balance response: %w", "parse balance response: %w; body=%s",
                        "balance query rejected", "balance query failed"};

wire::Reply<UserBalance> decodeBalance(const wire::Json& doc) {
  const auto& r = wire::object(doc, "results");
  return {UserBalance{wire::i64(r, "rrp_ip_surplus"), wire::i64(r, "rrp_ip_used"), wire::i64(r, "rrp_ip_all_amount")},
          wire::envelope(doc)};
}

}  // namespace

BalanceClient::BalanceClient(std::string baseURL, std::chrono::milliseconds timeout)
    : baseURL_(stripTrailingSlashes(std::move(baseURL))), httpClient_(timeout) {}

Result<UserBalance> BalanceClient::Query(const Context& ctx, std::string_view token) const {
  HttpRequest req{"", baseURL_ + "/rrp/ip/balance", {bearer(token), {"Accept", "application/json"}}, ""};
  OSTREL_TRY(auto resp, perform(httpClient_, ctx, kBalance, std::move(req)));
  OSTREL_TRY(auto reply, decodeReply<wire::Reply<UserBalance>>(kBalance, resp, decodeBalance));
  // The figures are already decoded by now, but they count only if this passes.
  OSTREL_CHECK(judge(kBalance, resp.status, reply.env));
  return reply.value;
}

}  // namespace ostrel::infra::ostrelapi
