/*
 * Signs a user in through the client, keeps the session in the store and decides whether a stored
 * one still counts. Login writes the store, GetSession reads it and clears an expired entry,
 * Logout clears it. Expiry is compared in Unix seconds with the clock passed in; a session without
 * one falls back to its token's claims.
 */
#include "service/auth_service.h"

#include <chrono>

#include "common/strings.h"
#include "domain/auth/errors.h"
#include "domain/auth/jwt_claims.h"

namespace ostrel::service {

using namespace domain::auth;

AuthService::AuthService(std::shared_ptr<const Client> client, std::shared_ptr<SessionStore> store, UnixClock now)
    : client_(std::move(client)), store_(std::move(store)), now_(std::move(now)) {}

AuthService::UnixClock AuthService::systemUnixClock() {
  return [] {
    return static_cast<int64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
  };
}

Result<Session> AuthService::Login(const Context& ctx, std::string_view email, std::string_view password) const {
  std::string mail = trim(email);
  if (mail.empty() || mail.find('@') == std::string::npos) return ErrInvalidEmail;
  // Only this check trims; the password is sent as typed.
  if (trimView(password).empty()) return ErrInvalidPassword;
  OSTREL_TRY(Session session, client_->Login(ctx, Credentials{mail, std::string(password)}));
  // Claims that cannot be parsed do not fail the sign-in; the session stays as the client returned
  // it.
  if (auto claims = ParseJWTClaims(session.Token)) {
    if (std::string name = trim(claims->Username); !name.empty()) session.Username = name;
    if (session.Expire <= 0 && claims->Exp > 0) session.Expire = claims->Exp;
  }
  OSTREL_CHECK(store_->Save(ctx, session));
  return session;
}

Result<SessionCheck> AuthService::GetSession(const Context& ctx) const {
  auto loaded = store_->Load(ctx);
  if (!loaded) {
    if (is(loaded.error(), ErrSessionNotFound)) return SessionCheck{};
    return loaded.error();
  }
  int64_t expire = loaded->Expire;
  if (expire <= 0) {
    // The stored entry keeps its value; the token's own expiry applies.
    if (auto claims = ParseJWTClaims(loaded->Token); claims && claims->Exp > 0) expire = claims->Exp;
  }
  // An expiry still unknown counts as valid. With expire 1000 the session holds at 999 and is over
  // at 1000.
  if (expire <= 0 || now_() < expire) return SessionCheck{std::move(*loaded), true};
  OSTREL_CHECK(store_->Clear(ctx));
  return SessionCheck{};
}

Status AuthService::Logout(const Context& ctx) const { return store_->Clear(ctx); }

}  // namespace ostrel::service
