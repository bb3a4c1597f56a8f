/*
 * Decides whether bytes are well-formed UTF-8 and renders them for a terminal. printable asks
 * isUtf8 about the whole input first; one bad byte turns all of it into hex, so "a" followed by
 * 0xff gives 0x61ff. Empty input counts as text and gives two quotes.
 */
#include "printable.h"

#include <fmt/format.h>

#include <cstdint>

namespace ostrel::kvtool {

namespace {

// Length of the UTF-8 sequence starting with `lead`, 0 when it cannot start one.
size_t sequenceLength(uint8_t lead) {
  if (lead < 0x80) return 1;
  // 0xC0 and 0xC1 are left out because they could only start overlong forms.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// The caller must have made sure that n bytes can be read at p.
bool validSequence(const uint8_t* p, size_t n) {
  for (size_t i = 1; i < n; ++i) {
    if ((p[i] & 0xC0) != 0x80) return false;
  }
  // Overlong forms, surrogates and code points above U+10FFFF.
  if (n == 3 && p[0] == 0xE0 && p[1] < 0xA0) return false;
  // ED A0 80 would be U+D800, the first surrogate.
  if (n == 3 && p[0] == 0xED && p[1] >= 0xA0) return false;
  if (n == 4 && p[0] == 0xF0 && p[1] < 0x90) return false;
  // F4 90 80 80 would be U+110000, one past the last code point.
  if (n == 4 && p[0] == 0xF4 && p[1] >= 0x90) return false;
  return true;
}

}  // namespace

bool isUtf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  for (size_t i = 0; i < bytes.size();) {
    const size_t n = sequenceLength(p[i]);
    // The length is tested before validSequence reads the following bytes; a lone 0xC3 at the end
    // needs two bytes and is refused here.
    if (n == 0 || i + n > bytes.size() || !validSequence(p + i, n)) return false;
    i += n;
  }
  return true;
}

std::string printable(std::string_view bytes) {
  std::string out;
  if (!isUtf8(bytes)) {
    out = "0x";
    for (unsigned char c : bytes) out += fmt::format("{:02x}", c);
    return out;
  }
  out = "\"";
  for (char c : bytes) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      default:
        // Without the cast, bytes from 0x80 up are negative where char is signed and would be
        // escaped instead of kept as UTF-8.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          out += fmt::format("\\x{:02x}", static_cast<unsigned char>(c));
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace ostrel::kvtool
