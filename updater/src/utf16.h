#pragma once
// UTF-8 to UTF-16 for the wide-character Windows calls.
#include <string>
#include <string_view>

#include "error.h"

namespace updater {

// Invalid UTF-8 becomes U+FFFD. A text with an embedded NUL cannot be passed
// as a C string and fails with "invalid argument".
Result<std::u16string> utf16FromUtf8(std::string_view text);

}  // namespace updater
