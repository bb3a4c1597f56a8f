#include "platform/open_link.h"

#include <windows.h>
#include <shellapi.h>

#include "platform/windows/com.h"
#include "platform/windows/wide.h"

namespace ostrel::platform {

Status openInDefaultBrowser(std::string_view url) {
  if (!isWebAddress(url)) return Error("not a web address");
  const std::wstring wide = windows::toWide(url);
  // Shell handlers may use COM; the address itself never reaches a message, as
  // it may carry a token.
  const windows::ComApartment com(COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  // Above 32 is success; at or below, a system error code (or one of
  // ShellExecute's own, which GetLastError also reports).
  const auto code = reinterpret_cast<INT_PTR>(::ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (code > 32) return ok();
  return errorf("open in the default browser: {}", windows::errorText(::GetLastError()));
}

}  // namespace ostrel::platform
