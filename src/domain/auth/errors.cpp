#include "domain/auth/errors.h"

namespace ostrel::domain::auth {

const Error ErrInvalidEmail("invalid email");
const Error ErrInvalidPassword("invalid password");
const Error ErrInvalidCredentials("invalid credentials");
const Error ErrSessionNotFound("session not found");

}  // namespace ostrel::domain::auth
