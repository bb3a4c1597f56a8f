/*
 * Performs each exchange on a fresh libcurl handle. Do combines the client's timeout with the
 * context's deadline, then blocks in curl_easy_perform while callbacks work on a Transfer held on
 * its stack: one follows the headers, one collects the body up to the limit, one watches for
 * cancellation. Failures come back as HttpStageError with the stage reached. A reply of any HTTP
 * status is a success at this level, so callers check the status themselves.
 */
#include "infra/ostrelapi/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "infra/ostrelapi/curl_tls.h"

namespace ostrel::infra::ostrelapi {
namespace {

struct Transfer {
  const Context* ctx = nullptr;
  size_t maxBody = 0;
  std::string body;
  bool truncated = false;
  bool headersDone = false;  // the final reply's header block has ended
};

size_t onBody(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t len = size * n;
  t->headersDone = true;
  // With a limit of 10, 8 bytes held and 5 arriving, 2 are kept and the transfer ends; a body of
  // exactly 10 is not truncated. A limit of 0 means none.
  if (t->maxBody > 0 && t->body.size() + len > t->maxBody) {
    t->body.append(data, t->maxBody - t->body.size());
    t->truncated = true;
    return 0;  // stops the transfer; the kept prefix is the answer
  }
  t->body.append(data, len);
  return len;
}

size_t onHeader(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * n);
  // Redirects and interim replies bring header blocks of their own, so each status line starts the
  // tracking afresh.
  if (line.starts_with("HTTP/")) t->headersDone = false;
  if (line == "\r\n" || line == "\n") t->headersDone = true;
  return size * n;
}

// A non-zero return makes libcurl give up with CURLE_ABORTED_BY_CALLBACK.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  return t->ctx->cancelled() ? 1 : 0;
}

Error stageError(HttpStage stage, const Error& cause) {
  return Error(std::make_shared<HttpStageError>(stage, cause.message(), cause.shared()));
}

}  // namespace

HttpClient::HttpClient(std::chrono::milliseconds timeout, size_t maxBody) : timeout_(timeout), maxBody_(maxBody) {
  curlGlobalInit();
  if (const char* ca = std::getenv("OSTREL_EXTRA_CA_FILE"); ca != nullptr) extraCAFile_ = ca;
}

Status HttpClient::CheckURL(std::string_view url) {
  curlGlobalInit();
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  // Only parses, nothing is sent. With no flags libcurl guesses no scheme, so a URL without one is
  // refused.
  CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, std::string(url).c_str(), 0);
  if (rc != CURLUE_OK) return errorf("parse \"{}\": {}", url, curl_url_strerror(rc));
  return ok();
}

Result<HttpResponse> HttpClient::Do(const Context& ctx, const HttpRequest& req) const {
  if (auto err = ctx.err()) return stageError(HttpStage::Send, *err);
  auto limit = Context::Clock::now() + timeout_;
  // Records whose limit applies: with a 3 s timeout and a context deadline 800 ms away, the
  // deadline wins and a timeout is reported as the context's.
  bool ctxFirst = false;
  if (auto d = ctx.deadline(); d && *d < limit) {
    limit = *d;
    ctxFirst = true;
  }
  auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(limit - Context::Clock::now());
  // At least 1, because libcurl takes a timeout of 0 as no timeout.
  long timeoutMs = std::max<long>(1, static_cast<long>(remaining.count()));

  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> h(curl_easy_init(), curl_easy_cleanup);
  if (!h) return stageError(HttpStage::Send, Error("curl: cannot create a handle"));
  Transfer t;
  t.ctx = &ctx;
  t.maxBody = maxBody_;
  char errbuf[CURL_ERROR_SIZE] = {};
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, curl_slist_free_all);
  for (const auto& [k, v] : req.headers) {
    std::string line = k + ": " + v;
    // The append returns the list's head, so ownership is released for the call and taken back
    // from its result.
    headers.reset(curl_slist_append(headers.release(), line.c_str()));
  }
  CURL* c = h.get();
  curl_easy_setopt(c, CURLOPT_URL, req.url.c_str());
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeoutMs);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  // Without this libcurl never calls onProgress, and a cancelled context would go unnoticed during
  // the transfer.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  trustExtraCA(c, extraCAFile_);
  if (req.method == "POST") {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // libcurl keeps this pointer without copying, so req.body must stay unchanged until the
    // transfer ends. The explicit size lets the body contain zero bytes.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, req.body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
  } else if (req.method != "GET") {
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  }

  CURLcode rc = curl_easy_perform(c);
  HttpStage stage = t.headersDone ? HttpStage::Read : HttpStage::Send;
  // The 0 returned by onBody surfaces as a write error; when the limit caused it, the kept prefix
  // is returned as a normal reply.
  if (rc == CURLE_WRITE_ERROR && t.truncated) rc = CURLE_OK;
  if (rc != CURLE_OK) {
    // The context's error is reported only if its cancellation stopped the transfer or its
    // deadline was the nearer limit; other failures keep curl's message.
    if (auto err = ctx.err(); err && (rc == CURLE_ABORTED_BY_CALLBACK || ctxFirst)) return stageError(stage, *err);
    // curl's timer may fire a moment before the caller's deadline is due.
    if (rc == CURLE_OPERATION_TIMEDOUT && ctxFirst) return stageError(stage, ErrContextDeadlineExceeded);
    std::string msg = errbuf[0] != '\0' ? errbuf : curl_easy_strerror(rc);
    return stageError(stage, Error(fmt::format("{} {}: {}", req.method, req.url, msg)));
  }
  HttpResponse resp;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &resp.status);
  resp.body = std::move(t.body);
  return resp;
}

}  // namespace ostrel::infra::ostrelapi
