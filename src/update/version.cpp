/*
 * Hands out the version text the build defines, refusing to compile without it.
 */
#include "update/version.h"

#ifndef OSTREL_APP_VERSION
#error "OSTREL_APP_VERSION must be defined by the build"
#endif

namespace ostrel::update {

std::string_view AppVersion() { return OSTREL_APP_VERSION; }

}  // namespace ostrel::update
