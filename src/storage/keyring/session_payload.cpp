/*
 * Turns a session into JSON text and back, reporting the JSON library's exceptions as errors.
 * Decoding is lenient about absent members but strict about types and about the token, without
 * which there is no session.
 */
#include "storage/keyring/session_payload.h"

#include <nlohmann/json.hpp>

#include "common/json_members.h"
#include "domain/auth/errors.h"

namespace ostrel::storage::keyring {

Result<std::string> encodeSessionPayload(const domain::auth::Session& s) {
  // The ordered variant keeps insertion order; the plain json type would sort the members by name.
  nlohmann::ordered_json j;
  j["email"] = s.Email;
  j["username"] = s.Username;
  j["token"] = s.Token;
  j["expire"] = s.Expire;
  j["proxy_username"] = s.ProxyUsername;
  j["proxy_password"] = s.ProxyPassword;
  // dump() throws when a string is not valid UTF-8.
  try {
    return j.dump();
  } catch (const std::exception& e) {
    return wrap("marshal session payload: %w", Error(e.what()));
  }
}

Result<domain::auth::Session> decodeSessionPayload(std::string_view bytes) {
  domain::auth::Session s;
  try {
    auto j = nlohmann::json::parse(bytes);
    auto text = [&](const char* k) {
      const auto* v = optionalMember(j, k);
      // A member of another type, such as a number for "email", throws here and fails the whole
      // decode.
      return v != nullptr ? v->get<std::string>() : std::string();
    };
    s.Email = text("email");
    s.Username = text("username");
    s.Token = text("token");
    const auto* expire = optionalMember(j, "expire");
    s.Expire = expire != nullptr ? expire->get<int64_t>() : 0;
    s.ProxyUsername = text("proxy_username");
    s.ProxyPassword = text("proxy_password");
  } catch (const std::exception& e) {
    return wrap("unmarshal session payload: %w", Error(e.what()));
  }
  if (s.Token.empty()) return domain::auth::ErrSessionNotFound;
  return s;
}

}  // namespace ostrel::storage::keyring
