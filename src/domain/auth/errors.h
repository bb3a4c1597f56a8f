#pragma once
// Sign-in and session errors, compared by identity with `ostrel::is`.
#include "common/error.h"

namespace ostrel::domain::auth {

extern const Error ErrInvalidEmail;        // "invalid email"
extern const Error ErrInvalidPassword;     // "invalid password"
extern const Error ErrInvalidCredentials;  // "invalid credentials"
extern const Error ErrSessionNotFound;     // "session not found"

}  // namespace ostrel::domain::auth
