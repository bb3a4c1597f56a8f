#pragma once
// Strict reading of reply members: a member of the wrong JSON type fails the
// decoding, absent or null members keep their zero value.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace ostrel::infra::ostrelapi::wire {

using Json = nlohmann::json;

struct DecodeError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::string str(const Json& obj, const char* key);
int64_t i64(const Json& obj, const char* key);
uint32_t u32(const Json& obj, const char* key);
double f64(const Json& obj, const char* key);
bool boolean(const Json& obj, const char* key);
// An object member (an empty object when absent or null).
const Json& object(const Json& obj, const char* key);
// An array member (an empty array when absent or null).
const Json& array(const Json& obj, const char* key);
// `code` as a flexible business code.
int64_t code(const Json& obj);

// The reply envelope's text members.
struct Envelope {
  int64_t code = 0;
  std::string message;
  std::string error;
};
Envelope envelope(const Json& obj);

// A decoded reply: its record and the envelope that judges it.
template <typename T>
struct Reply {
  T value;
  Envelope env;
};

}  // namespace ostrel::infra::ostrelapi::wire
