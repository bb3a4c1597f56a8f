/*
 * Builds the requests for pool search, filter options, the region tree and session extraction, and
 * turns the JSON replies into domain records. A call that takes a token, facet or session list
 * checks it first and returns an Error before any network work. It then passes the request to
 * perform together with its Endpoint record and hands the response to finish. There the decoder
 * reads members through the wire helpers and returns the record beside its envelope, and judge
 * rules on both status and envelope before the record leaves. The const methods share only what
 * the constructor set.
 */
#include "infra/ostrelapi/ippool_client.h"

#include <nlohmann/json.hpp>

#include "common/strings.h"
#include "infra/ostrelapi/exchange.h"
#include "infra/ostrelapi/form_query.h"
#include "infra/ostrelapi/trace.h"

namespace ostrel::infra::ostrelapi {
namespace {

using namespace domain::ippool;

// The strings are positional: name, HTTP method, four error templates for the build, request, read
// and parse steps, then two plain messages. %w marks the place of the cause, and the parse
// template also takes the body through %s, so a rewording must keep these markers.
const Endpoint kQuery{"ippool.query", "GET", "build ip pool query request: %w", "request ip pool endpoint: %w",
                      "read ip pool response: %w", "parse ip pool response: %w; body=%s",
                      "ip pool query rejected", "ip pool query failed"};
const Endpoint kOptions{"ippool.options", "GET", "build ip pool options request: %w",
                        "request ip pool options endpoint: %w", "read ip pool options response: %w",
                        "parse ip pool options response: %w; body=%s", "ip pool options query rejected",
                        "ip pool options query failed"};
const Endpoint kRegions{"ippool.regions", "GET", "build ip pool region request: %w",
                        "request ip pool region endpoint: %w", "read ip pool region response: %w",
                        "parse ip pool region response: %w; body=%s", "ip pool region query rejected",
                        "ip pool region query failed"};
const Endpoint kExtract{"ippool.extract", "POST", "build extract request: %w", "request extract endpoint: %w",
                        "read extract response: %w", "parse extract response: %w; body=%s",
                        "extract request rejected", "extract request failed"};

// The initializers are positional and many neighbours are strings, so a swapped pair would still
// compile and put values in the wrong fields. Absent or null members become empty strings or 0.
IP decodeIP(const wire::Json& j) {
  return IP{wire::str(j, "session"), wire::str(j, "ip"), wire::str(j, "country_short"), wire::str(j, "country_long"),
            wire::str(j, "country_name"), wire::str(j, "region"), wire::str(j, "city"), wire::u32(j, "asn"),
            wire::f64(j, "latitude"), wire::f64(j, "longitude"), wire::str(j, "isp"), wire::str(j, "domain"),
            wire::str(j, "zipcode"), wire::str(j, "timezone")};
}

wire::Reply<QueryResult> decodeQuery(const wire::Json& doc) {
  // The trailing {} is the empty result list that the loop fills. total_sum is read as a string
  // while the other totals are integers, so a numeric total_sum fails the decoding.
  QueryResult r{wire::i64(doc, "total"), wire::str(doc, "total_sum"), wire::i64(doc, "total_all"),
                wire::i64(doc, "page"), wire::i64(doc, "page_size"), {}};
  for (const auto& item : wire::array(doc, "results")) r.Results.push_back(decodeIP(item));
  return {std::move(r), wire::envelope(doc)};
}

wire::Reply<OptionResult> decodeOptions(const wire::Json& doc) {
  OptionResult r{wire::str(doc, "facet"), wire::i64(doc, "count"), {}};
  for (const auto& item : wire::array(doc, "items")) {
    OptionItem o{wire::str(item, "value"), {}};
    for (const auto& [lang, text] : wire::object(item, "i18n").items()) {
      // Stricter than wire::str: a null translation is not a string either, so it fails the whole
      // reply instead of reading as empty.
      if (!text.is_string()) throw wire::DecodeError("json: cannot unmarshal i18n value into string");
      o.I18n[lang] = text.get<std::string>();
    }
    // Items whose value is blank are dropped and the others keep the trimmed text, so " US " is
    // stored as "US". This comes after the i18n loop, so a bad translation fails the reply even on
    // an item that would be dropped. The count member stays as the service sent it.
    std::string value = trim(o.Value);
    if (value.empty()) continue;
    o.Value = std::move(value);
    r.Items.push_back(std::move(o));
  }
  return {std::move(r), wire::envelope(doc)};
}

// Depth first, order kept; a node without children gets an empty list.
std::vector<RegionNode> mapRegionNodes(const wire::Json& nodes) {
  std::vector<RegionNode> out;
  for (const auto& n : nodes) {
    // The recursion ends at a node whose children member is absent, null or empty, because
    // wire::array then gives an empty array and the loop does not run.
    out.push_back(RegionNode{wire::str(n, "name"), wire::str(n, "value"), mapRegionNodes(wire::array(n, "children"))});
  }
  return out;
}

wire::Reply<RegionResult> decodeRegions(const wire::Json& doc) {
  return {RegionResult{mapRegionNodes(wire::array(doc, "results"))}, wire::envelope(doc)};
}

std::vector<std::string> strings(const wire::Json& list) {
  std::vector<std::string> out;
  for (const auto& s : list) {
    // A null entry fails here too; the zero-value rule for null applies to named members, not to
    // list elements.
    if (!s.is_string()) throw wire::DecodeError("json: cannot unmarshal non-string into session list");
    out.push_back(s.get<std::string>());
  }
  return out;
}

wire::Reply<ExtractResult> decodeExtract(const wire::Json& doc) {
  // An absent or null results member reads as an empty object, so both lists come out empty and
  // the envelope still reaches judge.
  const auto& results = wire::object(doc, "results");
  return {ExtractResult{strings(wire::array(results, "success")), strings(wire::array(results, "failed"))},
          wire::envelope(doc)};
}

// Decodes, judges and hands out the value.
template <typename T>
Result<T> finish(const Endpoint& ep, const HttpResponse& resp, wire::Reply<T> (*decode)(const wire::Json&)) {
  // Decoding has to come first because judge needs the envelope it yields; a reply that cannot be
  // decoded ends here with the decoding error.
  OSTREL_TRY(auto reply, decodeReply<wire::Reply<T>>(ep, resp, decode));
  OSTREL_CHECK(judge(ep, resp.status, reply.env));
  return std::move(reply.value);
}

}  // namespace

// Stripping the slashes lets the methods append paths that begin with "/" without doubling it. The
// client gets no body limit, so replies are read whole.
IPPoolClient::IPPoolClient(std::string baseURL, std::string regionBaseURL, std::chrono::milliseconds timeout)
    : baseURL_(stripTrailingSlashes(std::move(baseURL))),
      regionBaseURL_(stripTrailingSlashes(std::move(regionBaseURL))),
      httpClient_(timeout) {}

Result<QueryResult> IPPoolClient::Query(const Context& ctx, std::string_view token, const QueryFilter& f) const {
  std::string tok = trim(token);
  if (tok.empty()) return Error("missing auth token");
  // Page and page size below 1 become 1 and 100, so Page 0 with PageSize 0 asks for page=1 and
  // page_size=100; larger values pass unchanged. The text filters are entered as given, even when
  // empty, whereas QueryOptions trims them and leaves out blank ones.
  QueryParams q{{"asn", f.ASN},
                {"city", f.City},
                {"country", f.Country},
                {"page", std::to_string(f.Page < 1 ? 1 : f.Page)},
                {"page_size", std::to_string(f.PageSize < 1 ? 100 : f.PageSize)},
                {"state", f.State}};
  HttpRequest req{"", baseURL_ + "/rrp/ip/query?" + encodeQuery(q), {bearer(tok)}, ""};
  OSTREL_TRY(auto resp, perform(httpClient_, ctx, kQuery, std::move(req)));
  // Dumped before decoding, so the body can be inspected even when finish fails on it.
  logPoolDump(resp.status, resp.body);
  return finish<QueryResult>(kQuery, resp, decodeQuery);
}

Result<OptionResult> IPPoolClient::QueryOptions(const Context& ctx, std::string_view token,
                                                const OptionFilter& f) const {
  std::string tok = trim(token);
  if (tok.empty()) return Error("missing auth token");
  // Trimming and lower-casing make " ASN " match "asn", and this normalized form is the one sent.
  // The error below quotes the caller's original text as a JSON string, with invalid UTF-8
  // replaced so that building the message cannot throw on it.
  std::string facet = lower(trimView(f.Facet));
  if (facet != "country" && facet != "state" && facet != "city" && facet != "asn")
    return Error("unsupported ip pool option facet " + nlohmann::json(f.Facet).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  QueryParams q{{"facet", facet}};
  // The pairs hold pointers into the caller's filter, which outlives the loop. A blank filter adds
  // no parameter.
  for (const auto& [key, value] : {std::pair{"country", &f.Country}, {"state", &f.State}, {"city", &f.City},
                                   {"asn", &f.ASN}}) {
    if (std::string v = trim(*value); !v.empty()) q[key] = v;
  }
  HttpRequest req{"", baseURL_ + "/rrp/ip/options?" + encodeQuery(q), {bearer(tok)}, ""};
  OSTREL_TRY(auto resp, perform(httpClient_, ctx, kOptions, std::move(req)));
  return finish<OptionResult>(kOptions, resp, decodeOptions);
}

// The one call here without a token: it sends no authorization header and goes to the region base
// URL instead of the main one.
Result<RegionResult> IPPoolClient::QueryRegions(const Context& ctx) const {
  QueryParams q{{"bid", ""}, {"utm_i", ""}, {"utm_t", ""}};
  HttpRequest req{"", regionBaseURL_ + "/ip/pool/region/pub/?" + encodeQuery(q), {}, ""};
  OSTREL_TRY(auto resp, perform(httpClient_, ctx, kRegions, std::move(req)));
  return finish<RegionResult>(kRegions, resp, decodeRegions);
}

Result<ExtractResult> IPPoolClient::ExtractSessions(const Context& ctx, std::string_view token,
                                                    const std::vector<std::string>& sessions) const {
  std::string tok = trim(token);
  if (tok.empty()) return Error("missing auth token");
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& s : sessions) {
    // Blank entries are skipped, while order and duplicates are kept: "a", "" and " b " give
    // {"session_list":["a","b"]}. A list with nothing left is refused below before any request is
    // made.
    if (std::string v = trim(s); !v.empty()) list.push_back(v);
  }
  if (list.empty()) return Error("session list is empty");
  std::string body;
  // dump() throws on text that is not valid UTF-8; the catch turns that into an Error, keeping to
  // the Result style of the other failures.
  try {
    body = nlohmann::ordered_json{{"session_list", list}}.dump();
  } catch (const std::exception& e) {
    return wrap("marshal extract request: %w", Error(e.what()));
  }
  HttpRequest req{"", baseURL_ + "/rrp/ip/gen", {jsonContent(), bearer(tok)}, std::move(body)};
  OSTREL_TRY(auto resp, perform(httpClient_, ctx, kExtract, std::move(req)));
  return finish<ExtractResult>(kExtract, resp, decodeExtract);
}

}  // namespace ostrel::infra::ostrelapi
