#include "storage/keyring/session_store.h"

#include "domain/auth/errors.h"
#include "platform/windows/not_yet.h"

// The Credential Manager store comes with the Windows platform layer; until
// then signing in works and saving the session fails, as on a Linux desktop
// without a Secret Service.
namespace ostrel::storage::keyring {

Status SessionStore::Clear(const Context&) { return ok(); }

// Nothing can have been saved yet.
Result<domain::auth::Session> SessionStore::Load(const Context&) { return domain::auth::ErrSessionNotFound; }

Status SessionStore::Save(const Context&, const domain::auth::Session&) {
  return platform::windows::notOnWindowsYet("the Credential Manager session store");
}

}  // namespace ostrel::storage::keyring
