#pragma once
// The JSON form of a session inside the credential store.
#include <string>
#include <string_view>

#include "common/result.h"
#include "domain/auth/session.h"

namespace ostrel::storage::keyring {

// Members email, username, token, expire, proxy_username, proxy_password, in this order.
Result<std::string> encodeSessionPayload(const domain::auth::Session& s);
// ErrSessionNotFound when the token is empty; fields are copied untrimmed.
Result<domain::auth::Session> decodeSessionPayload(std::string_view bytes);

}  // namespace ostrel::storage::keyring
