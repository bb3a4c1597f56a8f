/*
 * Fetches the account's own IPs, and the countries among them, as typed records. Both calls trim
 * the token and stop with ErrMissingAuthToken when it is blank, then send the request through
 * perform with their Endpoint record. finish decodes the reply with the wire helpers and lets
 * judge check status and envelope before the value is returned. The calls change no member, so
 * they depend only on the base URL and HTTP client set at construction.
 */
#include "infra/ostrelapi/myip_client.h"

#include <nlohmann/json.hpp>

#include "common/strings.h"
#include "infra/ostrelapi/exchange.h"
#include "infra/ostrelapi/form_query.h"

namespace ostrel::infra::ostrelapi {
namespace {

using namespace domain::myip;

// The list is a POST because its filter travels as a JSON body; the countries call below is a GET
// with at most one query parameter. The strings are positional, and the %w and %s markers must
// stay in place.
const Endpoint kList{"myip.query", "POST", "build my ip list request: %w", "request my ip list endpoint: %w",
                     "read my ip list response: %w", "parse my ip list response: %w; body=%s",
                     "my ip list rejected", "my ip list request failed"};
const Endpoint kCountries{"myip.countries", "GET", "build my ip countries request: %w",
                          "request my ip countries endpoint: %w", "read my ip countries response: %w",
                          "parse my ip countries response: %w; body=%s", "my ip countries rejected",
                          "my ip countries request failed"};

wire::Reply<QueryResult> decodeList(const wire::Json& doc) {
  QueryResult r{wire::i64(doc, "total"), wire::str(doc, "total_sum"), wire::i64(doc, "total_all"),
                wire::i64(doc, "page"), wire::i64(doc, "page_size"), {}};
  for (const auto& j : wire::array(doc, "results")) {
    // Positional, so the order must follow the fields of IP. The address comes from show_ip, and a
    // missing is_online reads as false.
    r.Results.push_back(IP{wire::i64(j, "id"), wire::str(j, "session"), wire::str(j, "show_ip"),
                           wire::str(j, "country"), wire::str(j, "country_short"), wire::str(j, "state"),
                           wire::str(j, "city"), wire::str(j, "isp"), wire::i64(j, "created_at"),
                           wire::i64(j, "expire_at"), wire::boolean(j, "is_online")});
  }
  return {std::move(r), wire::envelope(doc)};
}

wire::Reply<std::vector<Country>> decodeCountries(const wire::Json& doc) {
  std::vector<Country> out;
  for (const auto& j : wire::array(doc, "results")) {
    // The order is short code, country, then country name; three strings in a row would swap
    // without a compile error.
    out.push_back(Country{wire::str(j, "country_short"), wire::str(j, "country"), wire::str(j, "country_name")});
  }
  return {std::move(out), wire::envelope(doc)};
}

template <typename T>
Result<T> finish(const Endpoint& ep, const HttpResponse& resp, wire::Reply<T> (*decode)(const wire::Json&)) {
  // A reply that fails to decode returns here, since judge cannot run without the envelope.
  OSTREL_TRY(auto reply, decodeReply<wire::Reply<T>>(ep, resp, decode));
  OSTREL_CHECK(judge(ep, resp.status, reply.env));
  return std::move(reply.value);
}

}  // namespace

// Trailing slashes go because the paths appended later start with "/".
MyIPClient::MyIPClient(std::string baseURL, std::chrono::milliseconds timeout)
    : baseURL_(stripTrailingSlashes(std::move(baseURL))), httpClient_(timeout) {}

Result<QueryResult> MyIPClient::Query(const Context& ctx, std::string_view token, const QueryFilter& f) const {
  std::string tok = trim(token);
  if (tok.empty()) return ErrMissingAuthToken;
  // ordered_json keeps insertion order, so the body's members appear in the order they are
  // assigned here.
  nlohmann::ordered_json payload;
  payload["show_ip"] = f.ShowIP;
  payload["country_short"] = f.CountryShort;
  // Sent only when the caller set it: unset leaves the member out, while a set false sends
  // "is_online":false, so the two remain distinct.
  if (f.IsOnline) payload["is_online"] = *f.IsOnline;
  payload["page"] = f.Page;
  payload["page_size"] = f.PageSize;
  std::string body;
  // dump() throws when a filter string is not valid UTF-8, and the caller gets that as a wrapped
  // Error before anything is sent.
  try {
    body = payload.dump();
  } catch (const std::exception& e) {
    return wrap("marshal my ip list request: %w", Error(e.what()));
  }
  HttpRequest req{"", baseURL_ + "/rrp/ip/list", {jsonContent(), bearer(tok)}, std::move(body)};
  OSTREL_TRY(auto resp, perform(httpClient_, ctx, kList, std::move(req)));
  return finish<QueryResult>(kList, resp, decodeList);
}

Result<std::vector<Country>> MyIPClient::QueryCountries(const Context& ctx, std::string_view token,
                                                        std::string_view lang) const {
  std::string tok = trim(token);
  if (tok.empty()) return ErrMissingAuthToken;
  std::string url = baseURL_ + "/rrp/ip/list/countries";
  // A blank language leaves the URL without any query string; " en " is trimmed and sent as en.
  if (std::string l = trim(lang); !l.empty()) url += "?" + encodeQuery({{"lang", l}});
  OSTREL_TRY(auto resp, perform(httpClient_, ctx, kCountries, HttpRequest{"", url, {bearer(tok)}, ""}));
  return finish<std::vector<Country>>(kCountries, resp, decodeCountries);
}

}  // namespace ostrel::infra::ostrelapi
