/*
 * Saves, loads and clears one session as a libsecret password holding the JSON payload. The three
 * calls find the same item through the same schema and the service and account attributes, so
 * these must stay alike. Each call blocks until libsecret answers.
 */
#include "storage/keyring/session_store.h"

#include <libsecret/secret.h>

#include <memory>

#include "domain/auth/errors.h"
#include "storage/keyring/session_payload.h"

namespace ostrel::storage::keyring {
namespace {

const SecretSchema* schema() {
  static const SecretSchema s = {
      "net.ostrel.desktop.Session",
      SECRET_SCHEMA_NONE,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

// Takes ownership of a GError and turns it into an Error.
Error fromGError(GError* err) {
  // The message is copied before the GError that owns it is freed.
  Error out(err != nullptr && err->message != nullptr ? err->message : "secret service failure");
  if (err != nullptr) g_error_free(err);
  return out;
}

}  // namespace

Status SessionStore::Save(const Context&, const domain::auth::Session& session) {
  OSTREL_TRY(std::string blob, encodeSessionPayload(session));
  // The bounds differ at the edge: a blob of exactly 2560 bytes passes, a service name of exactly
  // 512 is refused. Checking first leaves an already stored session untouched.
  if (blob.size() > kMaxBlobBytes || service_.size() >= kMaxServiceBytes)
    return wrap("save session in keyring: %w", Error("data passed to Set was too big"));
  std::string label = service_ + ":" + account_;
  GError* err = nullptr;
  // An item with the same attributes is replaced, so saving again does not add a second one.
  gboolean stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), blob.c_str(),
                                               nullptr, &err, "service", service_.c_str(), "account",
                                               account_.c_str(), nullptr);
  if (!stored) return wrap("save session in keyring: %w", fromGError(err));
  return ok();
}

Result<domain::auth::Session> SessionStore::Load(const Context&) {
  GError* err = nullptr;
  gchar* secret = secret_password_lookup_sync(schema(), nullptr, &err, "service", service_.c_str(), "account",
                                              account_.c_str(), nullptr);
  // A null secret comes back both on failure and when nothing matches; only the error tells them
  // apart, so it is tested first.
  if (err != nullptr) return wrap("load session from keyring: %w", fromGError(err));
  if (secret == nullptr) return domain::auth::ErrSessionNotFound;
  // secret_password_free wipes the memory before releasing it, which plain g_free would not do.
  std::unique_ptr<gchar, decltype(&secret_password_free)> owned(secret, secret_password_free);
  return decodeSessionPayload(owned.get());
}

Status SessionStore::Clear(const Context&) {
  GError* err = nullptr;
  // FALSE without an error means nothing was stored: that counts as cleared.
  secret_password_clear_sync(schema(), nullptr, &err, "service", service_.c_str(), "account", account_.c_str(),
                             nullptr);
  if (err != nullptr) return wrap("delete session from keyring: %w", fromGError(err));
  return ok();
}

}  // namespace ostrel::storage::keyring
