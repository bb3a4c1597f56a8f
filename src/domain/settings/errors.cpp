/*
 * Defines the sentinel that tells "nothing stored yet" from other load failures.
 */
#include "domain/settings/store.h"

namespace ostrel::domain::settings {

const Error ErrSettingsNotFound("settings not found");

}  // namespace ostrel::domain::settings
