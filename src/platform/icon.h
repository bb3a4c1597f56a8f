#pragma once
// Browser icons as the program registry stores them.
#include <string>
#include <string_view>

#include "common/result.h"
#include "domain/programproxy/icon_extractor.h"

namespace ostrel::platform {

// The icon named by the desktop entry whose Exec line starts the executable,
// found in the hicolor theme or the pixmaps folder, scaled to 32x32 PNG. An
// existing executable without such an icon gets its kind's own icon (Linux
// executables carry none); a missing or non-executable path fails.
class Extractor final : public domain::programproxy::IconExtractor {
 public:
  Result<std::string> ExtractBase64(std::string_view exePath) override;
};

}  // namespace ostrel::platform
