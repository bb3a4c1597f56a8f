#pragma once
// Opening a web address in the user's default browser.
#include <string_view>

#include "common/result.h"

namespace ostrel::platform {

// An http or https address with a host and nothing the system's opener would
// read as more than one argument (white space, control characters, quotes).
bool isWebAddress(std::string_view url);

// Only web addresses are opened: the system's opener also runs programs and
// opens files, and the address may come from a page. Anything else fails with
// "not a web address".
Status openInDefaultBrowser(std::string_view url);

}  // namespace ostrel::platform
