/*
 * Serves the HTTP endpoints that inspect and steer the simulator while it runs. AdminApi::handle
 * filters by path prefix and peer address, then passes the request to one handler per resource;
 * the handlers read and change the parts reached through t_. Most of them share a pattern: POST
 * validates its JSON and applies it, GET skips that step, and both answer with the state as it
 * then stands. Bad input gives 400 and a wrong method 405.
 */
#include "admin_api.h"

#include <fstream>
#include <iterator>

#include "api_helpers.h"
#include "common/strings.h"

namespace ostrel::sim {

namespace {

HttpReply ok(Json j = Json{{"ok", true}}) { return jsonReply(200, j); }
HttpReply bad(std::string_view why) { return jsonReply(400, Json{{"error", why}}); }
HttpReply notAllowed() { return textReply(405, "405 method not allowed"); }

// An empty body counts as {}, so a POST without one reaches the handler's own checks. Parsing runs
// with exceptions off; a syntax error yields a discarded value, which is rejected here along with
// arrays and scalars.
Result<Json> body(const HttpRequest& req) {
  Json j = Json::parse(req.body.empty() ? std::string("{}") : req.body, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return Error("body must be a JSON object");
  return j;
}

Result<long long> optInt(const Json& j, const char* key, long long fallback) {
  // The check has to come first: operator[] on a const object must not be used with a missing key.
  if (!j.contains(key)) return fallback;
  if (!j[key].is_number_integer()) return errorf("{} must be an integer", key);
  return j[key].get<long long>();
}

// Reports the size of the body rather than its bytes.
Json releaseJson(const ReleaseSettings& s, const Json& manifest) {
  Json j;
  j["manifest"] = manifest;
  j["body_size"] = s.body.size();
  j["no_content_length"] = s.noContentLength;
  j["slow_ms"] = s.slowMs;
  j["chunk_size"] = s.chunkSize;
  return j;
}

}  // namespace

// Changes s member by member and stops at the first error, leaving the earlier members applied.
// Callers should therefore pass a copy and install it on success, as AdminApi::release does.
Result<void> applyReleaseJson(const Json& j, ReleaseSettings& s) {
  for (const auto& [key, v] : j.items()) {
    auto str = [&](std::string& field) -> Result<void> {
      if (!v.is_string()) return errorf("{} must be a string", key);
      field = v.get<std::string>();
      return {};
    };
    auto optStr = [&](std::optional<std::string>& field) -> Result<void> {
      // null clears the override, which differs from setting an empty string.
      if (v.is_null()) {
        field.reset();
        return {};
      }
      if (!v.is_string()) return errorf("{} must be a string or null", key);
      field = v.get<std::string>();
      return {};
    };
    Result<void> st;
    if (key == "app") st = str(s.app);
    else if (key == "platform") st = str(s.platform);
    else if (key == "arch") st = str(s.arch);
    else if (key == "version") st = str(s.version);
    else if (key == "url") st = optStr(s.url);
    else if (key == "sha256") st = optStr(s.sha256);
    else if (key == "body") st = str(s.body);
    else if (key == "force" || key == "no_content_length") {
      if (!v.is_boolean()) return errorf("{} must be true or false", key);
      (key == "force" ? s.force : s.noContentLength) = v.get<bool>();
    } else if (key == "slow_ms" || key == "chunk_size") {
      if (!v.is_number_integer() || v.get<long long>() < (key == "slow_ms" ? 0 : 1)) {
        return errorf("{} must be a non-negative integer", key);
      }
      if (key == "slow_ms") s.slowMs = v.get<int>();
      else s.chunkSize = v.get<size_t>();
    } else if (key == "body_file") {
      if (!v.is_string()) return errorf("{} must be a string", key);
      // The path is opened by the simulator's process, so a relative one starts at its working
      // directory. The whole file is loaded into memory.
      std::ifstream in(v.get<std::string>(), std::ios::binary);
      if (!in) return errorf("cannot read {}", v.get<std::string>());
      s.body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } else {
      // Unknown names are refused so that a misspelt member does not pass unnoticed.
      return errorf("unknown release member {:?}", key);
    }
    if (!st) return st;
  }
  return {};
}

std::optional<HttpReply> AdminApi::handle(const HttpRequest& req) {
  // nullopt means the path is not an admin path and the caller has to answer it; everything below
  // returns a reply.
  if (!hasPrefix(req.path, kAdminPrefix)) return std::nullopt;
  const bool loopback = req.peer.is_loopback() ||
                        (req.peer.is_v6() && req.peer.to_v6().is_v4_mapped() &&
                         boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, req.peer.to_v6()).is_loopback());
  if (!loopback) return textReply(403, "403 admin endpoints answer loopback peers only");
  const std::string_view rest = std::string_view(req.path).substr(kAdminPrefix.size());
  if (rest == "state") return req.method == "GET" ? ok(stateJson()) : notAllowed();
  if (rest == "reset") {
    if (req.method != "POST") return notAllowed();
    t_.reset();
    return ok();
  }
  if (rest == "faults") return faults(req, "");
  // 7 is the length of "faults/", so "faults/login" passes "login". A bare "faults/" passes an
  // empty name and acts on the whole set.
  if (hasPrefix(rest, "faults/")) return faults(req, rest.substr(7));
  if (rest == "balance") return balance(req);
  if (rest == "gateway") return gateway(req);
  if (rest == "sessions") return sessions(req);
  if (rest == "clock") return clock(req);
  if (rest == "release") return release(req);
  if (rest == "geo") return geo(req);
  return textReply(404, "404 page not found");
}

HttpReply AdminApi::faults(const HttpRequest& req, std::string_view name) {
  // Without a name the request is about all faults, which can be listed or cleared but not set.
  if (name.empty()) {
    if (req.method == "GET") return ok(t_.faults.toJson());
    if (req.method != "DELETE") return notAllowed();
    t_.faults.clearAll();
    return ok();
  }
  const std::string endpoint(name);
  // Checked before the method, so an unknown name gives 400 whatever the method is.
  if (!t_.endpoints.count(endpoint)) return bad("unknown endpoint " + endpoint);
  if (req.method == "DELETE") {
    t_.faults.clear(endpoint);
    return ok();
  }
  if (req.method != "POST" && req.method != "PUT") return notAllowed();
  auto j = body(req);
  if (!j) return bad(j.error().message());
  auto f = parseFault(*j);
  if (!f) return bad(f.error().message());
  t_.faults.set(endpoint, *f);
  return ok(Json{{endpoint, f->toJson()}});
}

HttpReply AdminApi::balance(const HttpRequest& req) {
  Balance b = t_.state.balance();
  if (req.method == "POST") {
    auto j = body(req);
    if (!j) return bad(j.error().message());
    // Members left out keep their current value.
    auto surplus = optInt(*j, "surplus", b.surplus);
    auto used = optInt(*j, "used", b.used);
    if (!surplus) return bad(surplus.error().message());
    if (!used) return bad(used.error().message());
    // Without all_amount the total is recomputed from the other two, not kept: surplus 7 and used
    // 3 give 10. An explicit value is stored as given, even if it does not match the sum.
    auto all = optInt(*j, "all_amount", *surplus + *used);
    if (!all) return bad(all.error().message());
    b = Balance{*surplus, *used, *all};
    t_.state.setBalance(b);
  } else if (req.method != "GET") {
    return notAllowed();
  }
  return ok(Json{{"rrp_ip_surplus", b.surplus}, {"rrp_ip_used", b.used}, {"rrp_ip_all_amount", b.allAmount}});
}

HttpReply AdminApi::gateway(const HttpRequest& req) {
  if (req.method == "POST") {
    auto j = body(req);
    if (!j) return bad(j.error().message());
    // On this non-const object a missing key is inserted as null, so a request without mode fails
    // the string test and gets the 400 below.
    const Json& m = (*j)["mode"];
    auto mode = m.is_string() ? parseGatewayMode(m.get<std::string>()) : std::nullopt;
    if (!mode) return bad("mode must be normal, silent, refuse or reject");
    t_.gateway.setMode(*mode);
  } else if (req.method != "GET") {
    return notAllowed();
  }
  Json counts = Json::object();
  uint64_t total = 0;
  for (const auto& [s, n] : t_.state.connectionCounts()) {
    counts[s] = n;
    total += n;
  }
  return ok(Json{{"mode", gatewayModeName(t_.gateway.mode())}, {"connections", counts}, {"total", total}});
}

HttpReply AdminApi::clock(const HttpRequest& req) {
  if (req.method == "POST") {
    auto j = body(req);
    if (!j) return bad(j.error().message());
    const Json& by = (*j)["advance_seconds"];
    // Time moves forward only, by at most 315360000 seconds per request.
    if (!by.is_number_integer() || by.get<long long>() < 0 || by.get<long long>() > 10LL * 365 * 86400) {
      return bad("advance_seconds must be a whole number of seconds from 0 to ten years");
    }
    // Advances add up: two requests of 60 move the offset by 120.
    clockAdvance() += by.get<long long>();
  } else if (req.method != "GET") {
    return notAllowed();
  }
  return ok(Json{{"now", unixNow()}});
}

HttpReply AdminApi::sessions(const HttpRequest& req) {
  if (req.method == "POST") {
    auto j = body(req);
    if (!j) return bad(j.error().message());
    const Json& list = (*j)["sessions"];
    if (!list.is_array()) return bad("sessions must be a list of strings");
    // All entries are checked before the first is held, so one bad entry leaves the state
    // untouched.
    for (const auto& s : list) {
      if (!s.is_string() || trimView(s.get<std::string>()).empty()) return bad("sessions must be non-empty strings");
    }
    for (const auto& s : list) t_.state.hold(trim(s.get<std::string>()), unixNow());
  } else if (req.method != "GET") {
    return notAllowed();
  }
  Json held = Json::array();
  for (const auto& h : t_.state.holdings(unixNow())) {
    held.push_back(Json{{"id", h.id}, {"session", h.session}, {"created_at", h.createdAt}, {"expire_at", h.expireAt}});
  }
  return ok(Json{{"sessions", held}});
}

HttpReply AdminApi::release(const HttpRequest& req) {
  if (req.method == "POST") {
    auto j = body(req);
    if (!j) return bad(j.error().message());
    // Works on a copy: if a later member is invalid, the live settings stay as they were.
    ReleaseSettings s = t_.release.settings();
    if (auto st = applyReleaseJson(*j, s); !st) return bad(st.error().message());
    t_.release.set(std::move(s));
  } else if (req.method != "GET") {
    return notAllowed();
  }
  // Settings and manifest are read back after the change, so the reply shows what is now in force.
  return ok(releaseJson(t_.release.settings(), t_.release.manifest()));
}

HttpReply AdminApi::geo(const HttpRequest& req) {
  // Starts from the current settings, so members missing from the request keep their values. An
  // error returns before set() and discards the copy.
  GeoSettings g = t_.geo.settings();
  if (req.method == "POST") {
    auto j = body(req);
    if (!j) return bad(j.error().message());
    for (const auto& [key, v] : j->items()) {
      if (!v.is_string()) return bad(key + " must be a string");
      if (key == "ip") g.ip = v.get<std::string>();
      else if (key == "country_code") g.countryCode = v.get<std::string>();
      else if (key == "country") g.country = v.get<std::string>();
      else return bad("unknown geo member " + key);
    }
    // A new code without a name takes the table's name for it.
    if (j->contains("country_code") && !j->contains("country")) g.country = countryNameOf(g.countryCode);
    t_.geo.set(g);
  } else if (req.method != "GET") {
    return notAllowed();
  }
  return ok(Json{{"ip", g.ip}, {"country", g.country}, {"country_code", g.countryCode}});
}

// Collects the other resources into one snapshot; held sessions appear as a count, and /sessions
// lists them one by one.
Json AdminApi::stateJson() const {
  const Balance b = t_.state.balance();
  Json j;
  j["balance"] = Json{{"rrp_ip_surplus", b.surplus}, {"rrp_ip_used", b.used}, {"rrp_ip_all_amount", b.allAmount}};
  j["held"] = t_.state.holdings(unixNow()).size();
  j["gateway_mode"] = gatewayModeName(t_.gateway.mode());
  Json counts = Json::object();
  for (const auto& [s, n] : t_.state.connectionCounts()) counts[s] = n;
  j["connections"] = counts;
  j["faults"] = t_.faults.toJson();
  return j;
}

}  // namespace ostrel::sim
