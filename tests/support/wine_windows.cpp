#include <windows.h>

#include "support/wine.h"

namespace ostrel::testing {

// Wine's ntdll exports its version; Windows' does not.
bool runningUnderWine() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace ostrel::testing
