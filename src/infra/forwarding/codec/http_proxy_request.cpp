#include "infra/forwarding/codec/http_proxy_request.h"

#include <boost/beast/http/error.hpp>
#include <boost/url/parse.hpp>
#include <fmt/format.h>

#include "common/strings.h"

namespace ostrel::infra::forwarding::inline codec {

namespace http = boost::beast::http;

std::string normalizeHTTPHostPort(std::string_view host, std::string_view method) {
  std::string_view h = trimView(host);
  if (h.empty()) return {};
  if (splitHostPort(h)) return std::string(h);
  std::string_view port = method == "CONNECT" ? "443" : "80";
  if (h.front() == '[' && h.back() == ']') return fmt::format("{}:{}", h, port);
  return joinHostPort(h, port);
}

HttpRequestReader::HttpRequestReader() : parser_(std::make_unique<Parser>()) {
  parser_->header_limit(kMaxRequestHead);
  parser_->body_limit(boost::none);
  parser_->eager(false);
}
HttpRequestReader::~HttpRequestReader() = default;
HttpRequestReader::HttpRequestReader(HttpRequestReader&&) noexcept = default;
HttpRequestReader& HttpRequestReader::operator=(HttpRequestReader&&) noexcept = default;

ParseStep HttpRequestReader::feedHead(std::span<const uint8_t> in) {
  if (parser_->is_header_done()) return ParseStep::fail(Error("HTTP request head already read"));
  if (in.size() < headUsed_) return ParseStep::needMore(headUsed_ + 1);
  // NOTE: the parser keeps what it took on an incomplete head, so only the
  // bytes behind that go in again.
  std::span<const uint8_t> rest = in.subspan(headUsed_);
  boost::system::error_code ec;
  headUsed_ += parser_->put(boost::asio::buffer(rest.data(), rest.size()), ec);
  if (ec == http::error::need_more || (!ec && !parser_->is_header_done())) {
    if (in.size() >= kMaxRequestHead) {
      const boost::system::error_code limit = http::error::header_limit;
      return ParseStep::fail(errorf("malformed HTTP request: {}", limit.message()));
    }
    return ParseStep::needMore(in.size() + 1);
  }
  if (ec) return ParseStep::fail(errorf("malformed HTTP request: {}", ec.message()));
  if (auto st = resolveHost(); !st) return ParseStep::fail(st.error());
  return ParseStep::done(headUsed_);
}

std::string_view HttpRequestReader::method() const {
  auto m = parser_->get().method_string();
  return {m.data(), m.size()};
}

Result<void> HttpRequestReader::resolveHost() {
  const auto& req = parser_->get();
  auto t = req.target();
  std::string_view target(t.data(), t.size());
  if (isConnect()) {
    // The authority form; a request line without one falls back on Host.
    host_ = std::string(target);
    if (host_.empty() || host_.front() == '/') {
      auto h = req[http::field::host];
      host_ = std::string(h.data(), h.size());
    }
    return {};
  }
  if (target.empty()) return Error("malformed HTTP request: empty request URI");
  if (target.front() == '/' || target == "*") {
    // Origin form, as sent to a web server: no host to go to.
    host_.clear();
    requestURI_ = std::string(target);
    return {};
  }
  auto u = boost::urls::parse_uri(target);
  if (!u) return errorf("parse {:?}: invalid URI for request", target);
  auto path = u->encoded_path();
  // NOTE: Boost.URL 1.81 ends a port at its first non-digit and takes the rest
  // for a path ("http://h:80x/y" is h:80 and "x/y"); behind an authority a
  // path must start with "/".
  if (u->has_authority() && !path.empty() && path.front() != '/') {
    return errorf("parse {:?}: invalid URI for request", target);
  }
  if (u->has_authority()) {
    auto hp = u->encoded_host_and_port();
    host_ = std::string(hp.data(), hp.size());
  }
  requestURI_ = path.empty() ? "/" : std::string(path.data(), path.size());
  if (u->has_query()) {
    auto q = u->encoded_query();
    requestURI_.append("?").append(q.data(), q.size());
  }
  return {};
}

std::string HttpRequestReader::target() const { return normalizeHTTPHostPort(host_, method()); }

std::string HttpRequestReader::forwardHead() const {
  const auto& req = parser_->get();
  std::string out;
  out.reserve(512);
  out.append(method()).append(" ").append(requestURI_).append(" HTTP/1.1\r\n");
  out.append("Host: ").append(host_).append("\r\n");
  for (const auto& f : req) {
    switch (f.name()) {
      case http::field::host:
      case http::field::connection:
      case http::field::proxy_connection:
      case http::field::proxy_authorization:
        continue;
      default: break;
    }
    auto n = f.name_string();
    auto v = f.value();
    out.append(n.data(), n.size()).append(": ").append(v.data(), v.size()).append("\r\n");
  }
  out.append("Connection: close\r\n\r\n");
  return out;
}

bool HttpRequestReader::hasBody() const { return !parser_->is_done(); }
bool HttpRequestReader::chunked() const { return parser_->chunked(); }
bool HttpRequestReader::bodyDone() const { return parser_->is_done(); }

HttpRequestReader::BodyStep HttpRequestReader::feedBody(std::span<const uint8_t> in, std::span<uint8_t> out) {
  if (!parser_->is_header_done()) return {0, 0, false, Error("HTTP request body before its head")};
  if (parser_->is_done()) return {};
  // NOTE: a chunk header that waits for more is read again from its start, and
  // Beast asserts that a waiting last chunk comes back with at least the 5
  // bytes of "0\r\n\r\n"; fewer bytes can end no chunked body anyway.
  if (chunkHeaderWaits_ && in.size() < kLastChunk.size()) return {0, 0, true, std::nullopt};
  auto& body = parser_->get().body();
  body.data = out.data();
  body.size = out.size();
  body.more = true;
  boost::system::error_code ec;
  size_t used = parser_->put(boost::asio::buffer(in.data(), in.size()), ec);
  BodyStep r;
  r.used = used;
  r.produced = out.size() - body.size;
  chunkHeaderWaits_ = ec == http::error::need_more && parser_->chunked();
  if (ec == http::error::need_more) {
    r.needMore = true;
  } else if (ec && ec != http::error::need_buffer) {
    r.error = errorf("malformed HTTP request body: {}", ec.message());
  } else if (used == 0 && r.produced == 0 && !parser_->is_done() && !out.empty()) {
    // All input is used up in the middle of the body (say, a Content-Length
    // body still on its way): without saying so the caller would spin.
    r.needMore = true;
  }
  return r;
}

void appendChunk(std::string& out, std::span<const uint8_t> data) {
  if (data.empty()) return;
  fmt::format_to(std::back_inserter(out), "{:x}\r\n", data.size());
  out.append(reinterpret_cast<const char*>(data.data()), data.size());
  out.append("\r\n");
}

}  // namespace ostrel::infra::forwarding::inline codec
