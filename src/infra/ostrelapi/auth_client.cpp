/*
 * Signs in with two requests: Login posts the email and password, then uses the returned token to
 * fetch the sub-account list, from which one gateway user name and password are chosen. Both
 * requests go through perform and decodeReply, but the status and business code are judged here,
 * because the two endpoints differ in which codes they accept. A Session is returned only when
 * both requests succeed. Refusals pass through traced, which logs them when HTTP debugging is on.
 */
#include "infra/ostrelapi/auth_client.h"

#include <nlohmann/json.hpp>

#include "common/strings.h"
#include "domain/auth/errors.h"
#include "infra/ostrelapi/exchange.h"
#include "infra/ostrelapi/form_query.h"
#include "infra/ostrelapi/trace.h"

namespace ostrel::infra::ostrelapi {
namespace {

using domain::auth::Session;

// Login words its own refusals instead of calling judge, which is what reads the two prefixes. The
// final true adds response and error lines to the request line when HTTP debugging is on.
const Endpoint kLogin{"auth.login", "POST", "build login request: %w", "request login endpoint: %w",
                      "read login response: %w", "parse login response: %w", "", "", true};
const Endpoint kUserSub{"auth.user_sub", "GET", "build user sub request: %w", "request user sub endpoint: %w",
                        "read user sub response: %w", "parse user sub response: %w", "", "", true};

struct LoginReply {
  int64_t code = 0;
  int64_t expire = 0;
  std::string token;
  std::string msg;
};

LoginReply decodeLogin(const wire::Json& doc) {
  LoginReply r;
  // Unlike the other replies, sign-in sends `code` as a plain integer only.
  r.code = wire::i64(doc, "code");
  r.expire = wire::i64(doc, "expire");
  r.token = wire::str(doc, "token");
  r.msg = wire::str(doc, "msg");
  return r;
}

// One sub-account entry; supper equal to 1 marks those that selectCredentials prefers.
struct SubItem {
  std::string suname;
  std::string passwd;
  int64_t supper = 0;
};

struct UserSubReply {
  std::vector<SubItem> results;
  int64_t code = 0;
  std::string error;
};

UserSubReply decodeUserSub(const wire::Json& doc) {
  UserSubReply r;
  for (const auto& item : wire::array(doc, "results")) {
    r.results.push_back({wire::str(item, "suname"), wire::str(item, "passwd"), wire::i64(item, "supper")});
  }
  r.code = wire::code(doc);
  r.error = wire::str(doc, "error");
  return r;
}

// The preferred complete sub-account, else the first complete one.
std::optional<ProxyCredentials> selectCredentials(const std::vector<SubItem>& items) {
  // Two passes: the first considers only items with supper 1, the second all of them. Given A
  // (supper 0), B (supper 1, blank password) and C (supper 1), the first pass skips B and returns
  // C; without C, the second returns A. The trimmed values are returned, not the raw ones.
  for (bool preferredOnly : {true, false}) {
    for (const auto& item : items) {
      std::string user = trim(item.suname), pass = trim(item.passwd);
      if ((!preferredOnly || item.supper == 1) && !user.empty() && !pass.empty()) return ProxyCredentials{user, pass};
    }
  }
  return std::nullopt;
}

// Hands the error back unchanged, so it can wrap a return expression without altering what the
// caller sees.
Error traced(const Endpoint& ep, std::string_view stage, Error err) {
  if (httpDebugEnabled()) logError(ep.api, stage, err);
  return err;
}

}  // namespace

AuthClient::AuthClient(std::string baseURL, std::chrono::milliseconds timeout)
    : baseURL_(stripTrailingSlashes(std::move(baseURL))), httpClient_(timeout) {}

Result<Session> AuthClient::Login(const Context& ctx, const domain::auth::Credentials& creds) const {
  nlohmann::ordered_json payload;
  payload["target_url"] = 0;
  payload["email"] = creds.Email;
  payload["passwd"] = creds.Password;
  std::string body;
  // dump throws when a string is not valid UTF-8, which the email or password may not be; the
  // exception is turned into an error result here.
  try {
    body = payload.dump();
  } catch (const std::exception& e) {
    return wrap("marshal login payload: %w", Error(e.what()));
  }
  // The method is left empty because perform fills it in from the endpoint.
  HttpRequest req{"", baseURL_ + "/auth/client/login/", {jsonContent()}, std::move(body)};
  OSTREL_TRY(auto resp, perform(httpClient_, ctx, kLogin, std::move(req)));
  // Decoding comes before the status check, so a 502 with an HTML page ends as the parse error and
  // not as "login request failed".
  OSTREL_TRY(auto reply, decodeReply<LoginReply>(kLogin, resp, decodeLogin));
  if (resp.status == 200) {
    if (reply.code == 200 && !reply.token.empty()) {
      // A session needs gateway credentials, so a failure here fails the whole sign-in even though
      // the password was accepted.
      auto proxy = loadProxyCredentials(ctx, reply.token);
      if (!proxy) return traced(kLogin, "load_proxy_credentials", wrap("load proxy credentials: %w", proxy.error()));
      return Session{creds.Email, "", reply.token, reply.expire, proxy->username, proxy->password};
    }
    if (reply.code == 200) return traced(kLogin, "missing_token", Error("login response missing token"));
    if (reply.code == 401) return traced(kLogin, "invalid_credentials", domain::auth::ErrInvalidCredentials);
    return traced(kLogin, "reject_business_code", errorf("login rejected: code={} msg={}", reply.code, reply.msg));
  }
  // The code in the body decides, not the HTTP status: an HTTP 401 whose body has code 0 falls
  // through to the general failure below.
  if (reply.code == 401) return traced(kLogin, "unauthorized", domain::auth::ErrInvalidCredentials);
  return traced(kLogin, "reject_http_status",
                errorf("login request failed: status={} code={} msg={}", resp.status, reply.code, reply.msg));
}

Result<ProxyCredentials> AuthClient::loadProxyCredentials(const Context& ctx, std::string_view token) const {
  // Asks for a single page of up to 999 entries; no later page is requested, so the choice is made
  // among these.
  QueryParams q{{"bid", ""}, {"page", "1"}, {"page_size", "999"}, {"utm_i", ""}, {"utm_t", ""}};
  HttpRequest req{"", baseURL_ + "/user/sub/?" + encodeQuery(q), {bearer(token)}, ""};
  OSTREL_TRY(auto resp, perform(httpClient_, ctx, kUserSub, std::move(req)));
  OSTREL_TRY(auto reply, decodeReply<UserSubReply>(kUserSub, resp, decodeUserSub));
  if (resp.status != 200) {
    return traced(kUserSub, "reject_http_status", errorf("user sub request failed: status={} code={} error={}",
                                                         resp.status, reply.code, reply.error));
  }
  // Code 0 passes here as well as 200, whereas Login insists on exactly 200.
  if (reply.code != 0 && reply.code != 200)
    return traced(kUserSub, "reject_business_code",
                  errorf("user sub rejected: code={} error={}", reply.code, reply.error));
  auto chosen = selectCredentials(reply.results);
  if (!chosen)
    return traced(kUserSub, "missing_proxy_credentials", Error("proxy credentials not found in user sub list"));
  return *chosen;
}

}  // namespace ostrel::infra::ostrelapi
