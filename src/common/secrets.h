#pragma once
// Masking of secrets in texts that leave the program's memory (traces, log
// lines): what an outside reply or an address may carry.
#include <string>
#include <string_view>

namespace ostrel {

// Replaces the value of every `token` or `passwd` string member with a fixed
// mask, leaving all other bytes as they are. Works on broken JSON too, and on
// JSON inside other text.
std::string maskSecrets(std::string_view json);

// Replaces the password of every "scheme://user:password@host" address in the
// text with "xxxxx".
std::string maskURLPasswords(std::string_view text);

// Both of the above: for any text built from outside data before it is logged.
std::string redactForLog(std::string_view text);

}  // namespace ostrel
