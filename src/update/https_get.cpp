/*
 * Runs an HTTPS GET on a libcurl easy handle and streams the body to a ReplyHandler. One Transfer
 * record on httpsGet's stack links the call to its two curl callbacks: onBody feeds the handler
 * and onProgress polls the Context while curl_easy_perform blocks. Afterwards an error stored by
 * the handler wins over curl's own code, and failures of the exchange become TransportError so
 * that callers can tell the two apart. The two address helpers share parseURL and only work on
 * text.
 */
#include "update/https_get.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "common/strings.h"
#include "infra/ostrelapi/curl_tls.h"

namespace ostrel::update {
namespace {

struct Transfer {
  CURL* curl = nullptr;
  const Context* ctx = nullptr;
  ReplyHandler* handler = nullptr;
  bool replied = false;
  // Kept here because a curl write callback can return only a byte count, not an error object.
  std::optional<Error> handlerError;

  // Sets `replied` first, so onReply is not called again even when it fails. Redirects have been
  // followed by then, so the status is that of the final reply.
  Status reply() {
    replied = true;
    long status = 0;
    curl_off_t length = -1;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    return handler->onReply(status, length < 0 ? -1 : static_cast<int64_t>(length));
  }
};

// The first call announces the reply, since status and length are known once body bytes arrive.
// 150000 bytes in one call would reach the handler as blocks of 65536, 65536 and 18928.
size_t onBody(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t len = size * n;
  Status st = t->replied ? ok() : t->reply();
  // curl hands at most CURLOPT_BUFFERSIZE bytes per call; split anyway so the
  // handler's promise holds whatever curl does.
  for (size_t off = 0; st && off < len; off += kMaxBlock) {
    st = t->handler->onBlock(std::string_view(data + off, std::min(kMaxBlock, len - off)));
  }
  if (!st) {
    t->handlerError = st.error();
    return 0;  // stops the transfer
  }
  return len;
}

// curl calls this also while no data arrives, so cancelling ends a stalled transfer too; returning
// 1 makes curl_easy_perform give CURLE_ABORTED_BY_CALLBACK.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(user)->ctx->cancelled() ? 1 : 0;
}

Error transportError(const Error& cause) {
  return Error(std::make_shared<TransportError>(cause.message(), cause.shared()));
}

using UrlHandle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

// With flags 0 curl refuses an address that has no scheme or one it does not support.
Result<UrlHandle> parseURL(std::string_view url) {
  infra::ostrelapi::curlGlobalInit();
  UrlHandle u(curl_url(), curl_url_cleanup);
  if (!u) return Error("out of memory");
  if (CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, std::string(url).c_str(), 0); rc != CURLUE_OK) {
    return errorf("parse url: {}", curl_url_strerror(rc));
  }
  return u;
}

}  // namespace

Status requireHttps(std::string_view url) {
  // A NUL would cut the address short where curl and the file name read it.
  if (url.find('\0') != std::string_view::npos) return Error("parse url: embedded NUL");
  OSTREL_TRY(UrlHandle u, parseURL(url));
  char* scheme = nullptr;
  if (curl_url_get(u.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return Error("parse url: no scheme");
  // Copied before curl_free releases curl's own string.
  const std::string s = lower(scheme);
  curl_free(scheme);
  if (s != "https") return errorf("scheme {} is not https", s);
  return ok();
}

std::string redactURL(std::string_view url) {
  auto u = parseURL(url);
  if (!u) return std::string(url);
  char* password = nullptr;
  if (curl_url_get(u->get(), CURLUPART_PASSWORD, &password, 0) != CURLUE_OK) return std::string(url);
  curl_free(password);
  char* out = nullptr;
  if (curl_url_set(u->get(), CURLUPART_PASSWORD, "xxxxx", 0) != CURLUE_OK ||
      curl_url_get(u->get(), CURLUPART_URL, &out, 0) != CURLUE_OK) {
    // If masking fails, fixed text is returned so that the password does not show.
    return "(address with credentials)";
  }
  std::string masked(out);
  curl_free(out);
  return masked;
}

Status httpsGet(const Context& ctx, const std::string& url, const HttpsGetOptions& opts, ReplyHandler& handler) {
  infra::ostrelapi::curlGlobalInit();
  if (auto err = ctx.err()) return transportError(*err);
  auto limit = Context::Clock::now() + opts.timeout;
  bool ctxFirst = false;
  // With a timeout of 30 s and a deadline 5 s away, the limit is 5 s and `ctxFirst` records that
  // the caller's deadline set it.
  if (auto d = ctx.deadline(); d && *d < limit) {
    limit = *d;
    ctxFirst = true;
  }
  const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(limit - Context::Clock::now());
  // To curl 0 means no limit at all, so a limit already used up becomes 1 ms.
  const long timeoutMs = std::max<long>(1, static_cast<long>(remaining.count()));

  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> h(curl_easy_init(), curl_easy_cleanup);
  if (!h) return transportError(Error("curl: cannot create a handle"));
  CURL* c = h.get();
  Transfer t;
  t.curl = c;
  t.ctx = &ctx;
  t.handler = &handler;
  char errbuf[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeoutMs);
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, static_cast<long>(kMaxBlock));
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  // Progress callbacks are off by default; without this onProgress would not run.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  infra::ostrelapi::trustExtraCA(c, opts.extraCAFile);

  const CURLcode rc = curl_easy_perform(c);
  // A handler error also surfaces as a curl write error, so it must be looked at before `rc`.
  if (t.handlerError) return *t.handlerError;
  if (rc != CURLE_OK) {
    if (auto err = ctx.err(); err && (rc == CURLE_ABORTED_BY_CALLBACK || ctxFirst)) return transportError(*err);
    // curl's timer may fire a moment before the caller's deadline is due.
    if (rc == CURLE_OPERATION_TIMEDOUT && ctxFirst) return transportError(ErrContextDeadlineExceeded);
    return transportError(Error(errbuf[0] != '\0' ? errbuf : curl_easy_strerror(rc)));
  }
  // A reply without a body reaches the handler here.
  if (!t.replied) return t.reply();
  return ok();
}

}  // namespace ostrel::update
