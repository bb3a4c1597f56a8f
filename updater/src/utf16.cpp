/*
 * Converts UTF-8 to UTF-16, replacing malformed bytes; only a NUL byte makes the call fail.
 * decodeOne yields one code point and moves the index, and its caller splits large ones into
 * surrogate pairs.
 */
#include "utf16.h"

#include <cstdint>

namespace updater {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at `s[i]` and advances `i`; malformed input yields
// U+FFFD and consumes one byte.
char32_t decodeOne(std::string_view s, size_t& i) {
  const auto b0 = static_cast<uint8_t>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  size_t len = 0;
  char32_t cp = 0;
  // The smallest code point that needs this length; it exposes overlong forms such as C0 80, which
  // decodes to 0.
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    ++i;
    return kReplacement;
  }
  if (i + len > s.size()) {
    ++i;
    return kReplacement;
  }
  for (size_t k = 1; k < len; ++k) {
    const auto b = static_cast<uint8_t>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      // Only the lead byte is consumed, so C3 41 gives U+FFFD and then "A".
      ++i;
      return kReplacement;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return kReplacement;
  }
  i += len;
  return cp;
}

}  // namespace

Result<std::u16string> utf16FromUtf8(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return fail("invalid argument");
  std::u16string out;
  // Enough, as no input byte produces more than one unit.
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const char32_t cp = decodeOne(text, i);
    if (cp < 0x10000) {
      out += static_cast<char16_t>(cp);
    } else {
      // U+1F600 leaves 0xF600, giving D83D and DE00.
      const char32_t v = cp - 0x10000;
      out += static_cast<char16_t>(0xD800 + (v >> 10));
      out += static_cast<char16_t>(0xDC00 + (v & 0x3FF));
    }
  }
  return out;
}

}  // namespace updater
