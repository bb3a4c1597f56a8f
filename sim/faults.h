#pragma once
// Injected faults, one per endpoint name ("balance.query", "geo.ipinfo",
// "release.download", ...), set by flag or through the admin endpoint.
// Thread-safe.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace ostrel::sim {

struct Fault {
  std::optional<unsigned> status;        // HTTP status instead of 200
  std::optional<std::string> body;       // raw body instead of the JSON reply
  std::string contentType;               // for `body`; default text/plain
  bool html = false;                     // a 1,000-byte HTML error page as the body
  std::optional<std::string> codeJson;   // JSON text put verbatim as `code`
  bool dropCode = false;                 // no `code` member at all
  std::optional<std::string> message;    // the endpoint's text member (message, msg or error)
  std::optional<std::string> error;      // the `error` member
  int delayMs = 0;                       // pause before answering
  int times = -1;                        // requests it applies to; -1 without end

  // True when the client must judge the reply a failure from status or code,
  // so the request itself should not take effect.
  bool rejects() const;
  nlohmann::ordered_json toJson() const;
};

// Decodes an admin/flag fault object; unknown members are refused so that a
// typo does not silently inject nothing.
Result<Fault> parseFault(const nlohmann::json& j);

// The business code the client will read from `codeJson`: numbers, numeric
// strings (spaces allowed), null and empty as 0, fractions rounded half away
// from zero. nullopt when the text is no acceptable form (true, an object...).
std::optional<long long> readFlexibleCode(std::string_view codeJson);

// Exactly 1,000 bytes of an error page.
std::string htmlErrorPage(unsigned status);

class FaultTable {
 public:
  void set(const std::string& endpoint, Fault f);
  void clear(const std::string& endpoint);
  void clearAll();
  // The fault for this request, counting it against `times`.
  std::optional<Fault> take(const std::string& endpoint);
  nlohmann::ordered_json toJson() const;

 private:
  mutable std::mutex mu_;
  std::map<std::string, Fault> faults_;
};

}  // namespace ostrel::sim
