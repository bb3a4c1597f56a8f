#include "domain/auth/jwt_claims.h"

#include <nlohmann/json.hpp>

#include <array>

#include "common/json_members.h"

namespace ostrel::domain::auth {
namespace {

// URL-safe alphabet, no "=" fill.
Result<std::string> decodeBase64URL(std::string_view in) {
  static const std::array<int8_t, 256> table = [] {
    std::array<int8_t, 256> t{};
    t.fill(-1);
    const std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    for (size_t i = 0; i < alphabet.size(); ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
    return t;
  }();
  if (in.size() % 4 == 1) return errorf("illegal base64 data at input byte {}", in.size() - 1);
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (size_t i = 0; i < in.size(); ++i) {
    int8_t v = table[static_cast<unsigned char>(in[i])];
    if (v < 0) return errorf("illegal base64 data at input byte {}", i);
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  // Leftover bits must be zero, as a strict decoder demands.
  if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) return errorf("illegal base64 data at input byte {}", in.size() - 1);
  return out;
}

Status readInt(const nlohmann::json& obj, const char* key, int64_t& out) {
  return readMember(obj, key, out, [key](const nlohmann::json& v, JsonFault fault) {
    if (fault == JsonFault::OutOfRange) return errorf("json: cannot unmarshal number into field {} of type int64", key);
    return errorf("json: cannot unmarshal {} into field {} of type int64", v.type_name(), key);
  });
}

Status readClaims(const nlohmann::json& obj, JWTClaims& c) {
  if (obj.is_null()) return ok();
  if (!obj.is_object()) return errorf("json: cannot unmarshal {} into claims", obj.type_name());
  OSTREL_CHECK(readInt(obj, "agent_id", c.AgentID));
  OSTREL_CHECK(readInt(obj, "exp", c.Exp));
  OSTREL_CHECK(readInt(obj, "orig_iat", c.OrigIat));
  OSTREL_CHECK(readInt(obj, "user_id", c.UserID));
  return readMember(obj, "username", c.Username, [](const nlohmann::json& v, JsonFault) {
    return errorf("json: cannot unmarshal {} into field username of type string", v.type_name());
  });
}

}  // namespace

Result<JWTClaims> ParseJWTClaims(std::string_view token) {
  size_t dot = token.find('.');
  if (dot == std::string_view::npos) return Error("invalid jwt format");
  std::string_view payload = token.substr(dot + 1);
  payload = payload.substr(0, payload.find('.'));
  auto bytes = decodeBase64URL(payload);
  if (!bytes) return wrap("decode jwt payload: %w", bytes.error());
  auto doc = nlohmann::json::parse(*bytes, nullptr, false);
  if (doc.is_discarded()) return Error("unmarshal jwt claims: invalid character in claims JSON");
  JWTClaims claims;
  if (auto st = readClaims(doc, claims); !st) return wrap("unmarshal jwt claims: %w", st.error());
  return claims;
}

}  // namespace ostrel::domain::auth
