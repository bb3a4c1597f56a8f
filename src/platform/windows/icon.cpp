// Icons through ExtractIconExW and WIC are not built yet on Windows.
#include "platform/icon.h"

#include "platform/windows/not_yet.h"

namespace ostrel::platform {

Result<std::string> Extractor::ExtractBase64(std::string_view) { return windows::notOnWindowsYet("reading a program's icon"); }

}  // namespace ostrel::platform
