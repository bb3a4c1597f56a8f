#pragma once
// Turns an executable's icon into the stored form.
#include <string_view>

#include "common/result.h"

namespace ostrel::domain::programproxy {

class IconExtractor {
 public:
  virtual ~IconExtractor() = default;
  // Standard base64 of a 32x32 PNG.
  virtual Result<std::string> ExtractBase64(std::string_view exePath) = 0;
};

}  // namespace ostrel::domain::programproxy
