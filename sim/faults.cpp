/*
 * Decodes fault objects from JSON and keeps them in a table by endpoint name until a request takes
 * one. parseFault builds the Fault, set stores it in place of an earlier one for that name, and
 * take hands out a copy while counting down its uses. rejects works out from the status and code
 * settings whether the request should have no effect, reading the code through readFlexibleCode.
 * The table's methods share one mutex, and callers get copies, so no reference into the map leaves
 * it.
 */
#include "faults.h"

#include <cmath>
#include <cstdlib>

#include "common/strings.h"

namespace ostrel::sim {

using nlohmann::json;

std::optional<long long> readFlexibleCode(std::string_view codeJson) {
  std::string text = trim(codeJson);
  if (text.empty() || text == "null") return 0;
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    auto parsed = json::parse(text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_string()) return std::nullopt;
    text = trim(parsed.get<std::string>());
    if (text.empty()) return 0;
  }
  if (auto n = parseInt(text)) return *n;
  // What parseInt refused must be read by strtod to its last character: 199.5 rounds to 200, while
  // true stops at once and nan is not finite, so both give nullopt.
  char* end = nullptr;
  const double d = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || !std::isfinite(d)) return std::nullopt;
  return static_cast<long long>(std::round(d));
}

bool Fault::rejects() const {
  if (status && *status != 200) return true;
  // dropCode wins over codeJson, and a reply with no code is no rejection. An unreadable code
  // counts as one, so true rejects while "200" and 0 do not.
  if (dropCode || !codeJson) return false;
  auto code = readFlexibleCode(*codeJson);
  return !code || (*code != 0 && *code != 200);
}

nlohmann::ordered_json Fault::toJson() const {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  if (status) j["status"] = *status;
  if (body) j["body"] = *body;
  if (!contentType.empty()) j["content_type"] = contentType;
  if (html) j["html"] = true;
  if (codeJson) j["code_raw"] = *codeJson;
  if (dropCode) j["drop_code"] = true;
  if (message) j["message"] = *message;
  if (error) j["error"] = *error;
  if (delayMs > 0) j["delay_ms"] = delayMs;
  if (times >= 0) j["times"] = times;
  return j;
}

namespace {

Result<std::string> text(const json& v, std::string_view key) {
  if (!v.is_string()) return errorf("fault member {} must be a string", key);
  return v.get<std::string>();
}

Result<long long> integer(const json& v, std::string_view key, long long lo, long long hi) {
  // The type test comes first because get throws on a string; 200.0 is refused too, being a float.
  if (!v.is_number_integer() || v.get<long long>() < lo || v.get<long long>() > hi) {
    return errorf("fault member {} must be an integer from {} to {}", key, lo, hi);
  }
  return v.get<long long>();
}

Result<bool> flag(const json& v, std::string_view key) {
  if (!v.is_boolean()) return errorf("fault member {} must be true or false", key);
  return v.get<bool>();
}

}  // namespace

Result<Fault> parseFault(const json& j) {
  if (!j.is_object()) return Error("a fault must be a JSON object");
  Fault f;
  for (const auto& [key, v] : j.items()) {
    if (key == "status") {
      OSTREL_TRY(long long s, integer(v, key, 100, 599));
      f.status = static_cast<unsigned>(s);
    } else if (key == "body") {
      OSTREL_TRY(f.body, text(v, key));
    } else if (key == "content_type") {
      OSTREL_TRY(f.contentType, text(v, key));
    } else if (key == "html") {
      OSTREL_TRY(f.html, flag(v, key));
    } else if (key == "code") {
      f.codeJson = v.dump();  // any JSON value, kept as written (200.0 stays 200.0)
    } else if (key == "code_raw") {
      // Writes the same field as code. Members come in sorted order, so code_raw is read later and
      // wins if both are given.
      OSTREL_TRY(f.codeJson, text(v, key));
    } else if (key == "drop_code") {
      OSTREL_TRY(f.dropCode, flag(v, key));
    } else if (key == "message") {
      OSTREL_TRY(f.message, text(v, key));
    } else if (key == "error") {
      OSTREL_TRY(f.error, text(v, key));
    } else if (key == "delay_ms") {
      OSTREL_TRY(long long d, integer(v, key, 0, 600000));
      f.delayMs = static_cast<int>(d);
    } else if (key == "times") {
      OSTREL_TRY(long long t, integer(v, key, 1, 1000000));
      f.times = static_cast<int>(t);
    } else {
      return errorf("unknown fault member {:?}", key);
    }
  }
  return f;
}

std::string htmlErrorPage(unsigned status) {
  std::string page = "<!DOCTYPE html>\n<html><head><title>" + std::to_string(status) +
                     " Bad Gateway</title></head>\n<body>\n<h1>" + std::to_string(status) +
                     " Bad Gateway</h1>\n<p>The upstream server did not answer in time.</p>\n";
  const std::string tail = "</body></html>\n";
  const std::string filler = "<!-- padding -->\n";
  while (page.size() + filler.size() + tail.size() <= 1000) page += filler;
  // The loop stops with fewer than 17 bytes, one filler, still free; spaces fill that gap so the
  // page plus tail comes to 1000.
  page.append(1000 - page.size() - tail.size(), ' ');
  return page + tail;
}

void FaultTable::set(const std::string& endpoint, Fault f) {
  std::lock_guard lock(mu_);
  faults_[endpoint] = std::move(f);
}

void FaultTable::clear(const std::string& endpoint) {
  std::lock_guard lock(mu_);
  faults_.erase(endpoint);
}

void FaultTable::clearAll() {
  std::lock_guard lock(mu_);
  faults_.clear();
}

std::optional<Fault> FaultTable::take(const std::string& endpoint) {
  std::lock_guard lock(mu_);
  auto it = faults_.find(endpoint);
  if (it == faults_.end()) return std::nullopt;
  Fault f = it->second;
  // A count of 2 is stored as 1 after the first take and erased by the second; -1 fails the test
  // and stays until cleared or replaced. The copy above is made first because erase destroys the
  // entry.
  if (it->second.times > 0 && --it->second.times == 0) faults_.erase(it);
  return f;
}

nlohmann::ordered_json FaultTable::toJson() const {
  std::lock_guard lock(mu_);
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  for (const auto& [name, f] : faults_) j[name] = f.toJson();
  return j;
}

}  // namespace ostrel::sim
