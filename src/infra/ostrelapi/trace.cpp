#include "infra/ostrelapi/trace.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>

#include "common/strings.h"

namespace ostrel::infra::ostrelapi {
namespace {

constexpr size_t kExcerptBytes = 400;
constexpr std::string_view kMask = "\"******\"";

void writeLine(const std::string& line) {
  // One write per line so concurrent exchanges never interleave inside a line.
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

// End of the JSON string literal starting at s[pos] (a quote): index after the
// closing quote, or s.size() when unterminated.
size_t stringEnd(std::string_view s, size_t pos) {
  for (size_t i = pos + 1; i < s.size(); ++i) {
    if (s[i] == '\\') ++i;
    else if (s[i] == '"') return i + 1;
  }
  return s.size();
}

size_t skipSpace(std::string_view s, size_t i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
  return i;
}

bool isSecretKey(std::string_view literal) {
  auto key = nlohmann::json::parse(literal, nullptr, false);
  return key.is_string() && (key.get<std::string>() == "token" || key.get<std::string>() == "passwd");
}

}  // namespace

bool httpDebugEnabled() {
  const char* v = std::getenv("OSTREL_DEBUG_HTTP");
  if (v == nullptr) return false;
  std::string s = lower(trimView(v));
  return s == "1" || s == "on" || s == "yes" || s == "true";
}

std::string excerpt(std::string_view body) {
  if (body.size() <= kExcerptBytes) return std::string(body);
  return std::string(body.substr(0, kExcerptBytes)) + "...";
}

std::string maskSecrets(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] != '"') {
      out.push_back(s[i++]);
      continue;
    }
    size_t end = stringEnd(s, i);
    std::string_view literal = s.substr(i, end - i);
    out.append(literal);
    i = end;
    size_t colon = skipSpace(s, i);
    if (colon >= s.size() || s[colon] != ':' || !isSecretKey(literal)) continue;
    size_t value = skipSpace(s, colon + 1);
    if (value >= s.size() || s[value] != '"') continue;
    out.append(s.substr(i, value - i));
    out.append(kMask);
    i = stringEnd(s, value);
  }
  return out;
}

void logRequest(std::string_view api, std::string_view method, std::string_view url) {
  writeLine(fmt::format("[ostrelapi] api={} method={} url={}\n", api, method, url));
}

void logResponse(std::string_view api, long status, std::string_view body) {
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
