/*
 * Formats trace lines for exchanges and writes them to standard output through writeLine. The
 * request, response and error loggers do not test the debug switch, so callers consult
 * httpDebugEnabled first; logPoolDump reads its own variable.
 */
#include "infra/ostrelapi/trace.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>

#include "common/strings.h"

namespace ostrel::infra::ostrelapi {
namespace {

constexpr size_t kExcerptBytes = 400;

void writeLine(const std::string& line) {
  // One write per line so concurrent exchanges never interleave inside a line.
  std::fwrite(line.data(), 1, line.size(), stdout);
  // Output to a file or pipe is normally buffered in blocks; flushing makes the line visible at
  // once.
  std::fflush(stdout);
}

}  // namespace

bool httpDebugEnabled() {
  const char* v = std::getenv("OSTREL_DEBUG_HTTP");
  if (v == nullptr) return false;
  std::string s = lower(trimView(v));
  return s == "1" || s == "on" || s == "yes" || s == "true";
}

std::string excerpt(std::string_view body) {
  // A body of 400 bytes is returned unchanged; one of 401 becomes 403 bytes with the dots.
  if (body.size() <= kExcerptBytes) return std::string(body);
  return std::string(body.substr(0, kExcerptBytes)) + "...";
}

void logRequest(std::string_view api, std::string_view method, std::string_view url) {
  writeLine(fmt::format("[ostrelapi] api={} method={} url={}\n", api, method, url));
}

void logResponse(std::string_view api, long status, std::string_view body) {
  // Masking precedes the cut, because a cut body may no longer be complete JSON.
  writeLine(fmt::format("[ostrelapi] api={} status={} body={}\n", api, status, excerpt(maskSecrets(trimView(body)))));
}

void logError(std::string_view api, std::string_view stage, const Error* err) {
  if (err == nullptr) return;
  writeLine(fmt::format("[ostrelapi] api={} stage={} error={}\n", api, stage, err->message()));
}

void logPoolDump(long status, std::string_view body) {
  const char* v = std::getenv("OSTREL_DEBUG_IPPOOL");
  if (v == nullptr || std::string_view(v) != "1") return;
  writeLine(fmt::format("[ip-pool-debug] status={} body={}\n", status, body));
}

}  // namespace ostrel::infra::ostrelapi
