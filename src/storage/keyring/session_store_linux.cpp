#include "storage/keyring/session_store.h"

// The object-path calls (search, unlock, read one item) are behind this macro
// in libsecret's headers; they have not changed since libsecret 0.16.
#define SECRET_API_SUBJECT_TO_CHANGE
#include <libsecret/secret.h>

#include <atomic>
#include <memory>
#include <string_view>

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
  Error out(err != nullptr && err->message != nullptr ? err->message : "secret service failure");
  if (err != nullptr) g_error_free(err);
  return out;
}

struct GFree {
  void operator()(SecretService* s) const { g_object_unref(s); }
  void operator()(SecretValue* v) const { secret_value_unref(v); }
  void operator()(GHashTable* t) const { g_hash_table_unref(t); }
  void operator()(gchar** v) const { g_strfreev(v); }
  void operator()(gchar* p) const { secret_password_free(p); }  // wipes before freeing
};
template <typename T>
using Owned = std::unique_ptr<T, GFree>;

// ---------------------------------------------------------------- item events
// A remembered item path is trusted only while nothing may have moved it: the
// Secret Service announces deleted and changed items (and a new owner of its
// name announces a restart). A deleted item's path may be given to another
// item later, so reading it blindly could return someone else's secret.
//
// GDBus runs message filters on its worker thread for each incoming message in
// arrival order, before the reply to a call reaches the caller; the bus keeps
// the order of one sender's messages. So an announcement sent before the reply
// to our read is counted by the time the read returns.
std::atomic<uint64_t> gItemEvents{0};

constexpr std::string_view kSecretsName = "org.freedesktop.secrets";
constexpr const char* kMatchRules[] = {
    "type='signal',sender='org.freedesktop.secrets',interface='org.freedesktop.Secret.Collection'",
    "type='signal',sender='org.freedesktop.secrets',interface='org.freedesktop.Secret.Service',"
    "member='CollectionDeleted'",
    "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',member='NameOwnerChanged',"
    "arg0='org.freedesktop.secrets'",
};

bool isItemEvent(GDBusMessage* msg) {
  if (g_dbus_message_get_message_type(msg) != G_DBUS_MESSAGE_TYPE_SIGNAL) return false;
  const char* iface = g_dbus_message_get_interface(msg);
  const char* member = g_dbus_message_get_member(msg);
  if (iface == nullptr || member == nullptr) return false;
  const std::string_view i(iface), m(member);
  if (i == "org.freedesktop.Secret.Collection") return m == "ItemDeleted" || m == "ItemChanged";
  if (i == "org.freedesktop.Secret.Service") return m == "CollectionDeleted";
  if (i == "org.freedesktop.DBus" && m == "NameOwnerChanged") {
    // Other parts of the process may watch other names on this connection.
    const char* name = g_dbus_message_get_arg0(msg);
    return name != nullptr && name == kSecretsName;
  }
  return false;
}

GDBusMessage* countItemEvents(GDBusConnection*, GDBusMessage* msg, gboolean incoming, gpointer) {
  if (incoming && isItemEvent(msg)) gItemEvents.fetch_add(1);
  return msg;
}

// Starts counting item events on the service's connection, once per
// connection. False when the bus refused: then no remembered path is trusted.
bool watchItemEvents(SecretService* service) {
  static std::mutex mu;
  static GDBusConnection* watched = nullptr;  // holds a reference while its filter is installed
  static guint filterId = 0;
  static bool ok = false;

  GDBusConnection* conn = g_dbus_proxy_get_connection(G_DBUS_PROXY(service));
  std::lock_guard lock(mu);
  if (conn == watched) return ok;
  // Announcements on another connection say nothing about reads on this one.
  gItemEvents.fetch_add(1);
  if (watched != nullptr) {
    g_dbus_connection_remove_filter(watched, filterId);
    g_object_unref(watched);
  }
  watched = G_DBUS_CONNECTION(g_object_ref(conn));
  filterId = g_dbus_connection_add_filter(conn, countItemEvents, nullptr, nullptr);
  ok = true;
  for (const char* rule : kMatchRules) {
    GError* err = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(conn, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "AddMatch", g_variant_new("(s)", rule),
                                                  nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &err);
    if (reply != nullptr) g_variant_unref(reply);
    if (err != nullptr) {
      g_error_free(err);
      ok = false;
    }
  }
  return ok;
}

Result<domain::auth::Session> decode(Owned<SecretValue> value) {
  gsize length = 0;
  // NULL for anything but text/plain, which is all Save writes.
  Owned<gchar> text(secret_value_unref_to_password(value.release(), &length));
  if (text == nullptr) return domain::auth::ErrSessionNotFound;
  return decodeSessionPayload(std::string_view(text.get(), length));
}

}  // namespace

SessionStore::Remembered SessionStore::remembered() const {
  std::lock_guard lock(mu_);
  return item_;
}

void SessionStore::remember(Remembered r) {
  std::lock_guard lock(mu_);
  item_ = std::move(r);
}

void SessionStore::forget(const std::string& path) {
  std::lock_guard lock(mu_);
  if (item_.path == path) item_ = {};
}

Status SessionStore::Save(const Context&, const domain::auth::Session& session) {
  OSTREL_TRY(std::string blob, encodeSessionPayload(session));
  if (blob.size() > kMaxBlobBytes || service_.size() >= kMaxServiceBytes)
    return wrap("save session in keyring: %w", Error("data passed to Set was too big"));
  std::string label = service_ + ":" + account_;
  remember({});
  GError* err = nullptr;
  gboolean stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), blob.c_str(),
                                               nullptr, &err, "service", service_.c_str(), "account",
                                               account_.c_str(), nullptr);
  if (!stored) return wrap("save session in keyring: %w", fromGError(err));
  return ok();
}

Result<domain::auth::Session> SessionStore::Load(const Context&) {
  GError* err = nullptr;
  Owned<SecretService> service(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &err));
  if (service == nullptr) return wrap("load session from keyring: %w", fromGError(err));
  const bool watched = watchItemEvents(service.get());

  // One round trip: the secret of the item the last search found.
  if (Remembered last = remembered(); !last.path.empty()) {
    if (watched && gItemEvents.load() == last.itemEvents) {
      Owned<SecretValue> value(secret_service_get_secret_for_dbus_path_sync(service.get(), last.path.c_str(),
                                                                            nullptr, &err));
      if (err != nullptr) g_clear_error(&err);  // gone or locked: the search below decides
      // An announcement that arrived meanwhile may concern this very item.
      if (value != nullptr && gItemEvents.load() == last.itemEvents) return decode(std::move(value));
    }
    forget(last.path);
  }

  // Two round trips: search, then read the first match (unlocking it first, which may prompt).
  const uint64_t events = gItemEvents.load();
  Owned<GHashTable> attrs(
      secret_attributes_build(schema(), "service", service_.c_str(), "account", account_.c_str(), nullptr));
  gchar** unlockedRaw = nullptr;
  gchar** lockedRaw = nullptr;
  secret_service_search_for_dbus_paths_sync(service.get(), schema(), attrs.get(), nullptr, &unlockedRaw, &lockedRaw,
                                            &err);
  Owned<gchar*> unlocked(unlockedRaw), locked(lockedRaw);
  if (err != nullptr) return wrap("load session from keyring: %w", fromGError(err));
  std::string path;
  if (unlocked != nullptr && unlocked.get()[0] != nullptr) {
    path = unlocked.get()[0];
  } else if (locked != nullptr && locked.get()[0] != nullptr) {
    const gchar* paths[] = {locked.get()[0], nullptr};
    gchar** nowUnlockedRaw = nullptr;
    secret_service_unlock_dbus_paths_sync(service.get(), paths, nullptr, &nowUnlockedRaw, &err);
    Owned<gchar*> nowUnlocked(nowUnlockedRaw);
    if (err != nullptr) return wrap("load session from keyring: %w", fromGError(err));
    if (nowUnlocked != nullptr && nowUnlocked.get()[0] != nullptr) path = nowUnlocked.get()[0];
  }
  if (path.empty()) return domain::auth::ErrSessionNotFound;

  Owned<SecretValue> value(secret_service_get_secret_for_dbus_path_sync(service.get(), path.c_str(), nullptr, &err));
  if (err != nullptr) return wrap("load session from keyring: %w", fromGError(err));
  if (value == nullptr) return domain::auth::ErrSessionNotFound;  // deleted since the search
  if (watched) remember({path, events});
  return decode(std::move(value));
}

Status SessionStore::Clear(const Context&) {
  remember({});
  GError* err = nullptr;
  // FALSE without an error means nothing was stored: that counts as cleared.
  secret_password_clear_sync(schema(), nullptr, &err, "service", service_.c_str(), "account", account_.c_str(),
                             nullptr);
  if (err != nullptr) return wrap("delete session from keyring: %w", fromGError(err));
  return ok();
}

}  // namespace ostrel::storage::keyring
