// IFileOpenDialog on a thread of its own: Show runs the dialog's message loop
// in a single-threaded apartment, while the calling worker waits for it and
// for its context, and closes the dialog's window when the context ends.
#include "platform/program_dialog.h"

#include <windows.h>
#include <shobjidl.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "platform/windows/com.h"
#include "platform/windows/wide.h"

namespace ostrel::platform {
namespace {

using windows::Com;

Error dialogError(HRESULT hr) {
  return errorf("open file dialog: {}", windows::errorText(static_cast<unsigned long>(hr)));
}

Result<std::string> showDialog() {
  const windows::ComApartment com(COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  IFileOpenDialog* rawDialog = nullptr;
  HRESULT hr = ::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&rawDialog));
  if (FAILED(hr)) return dialogError(hr);
  Com<IFileOpenDialog> dialog(rawDialog);
  static const COMDLG_FILTERSPEC filter[] = {{L"Executable Files (*.exe)", L"*.exe"}};
  if (FAILED(hr = dialog->SetTitle(L"Select Program")) || FAILED(hr = dialog->SetFileTypes(1, filter))) {
    return dialogError(hr);
  }
  hr = dialog->Show(nullptr);
  if (hr == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return std::string();
  if (FAILED(hr)) return dialogError(hr);
  IShellItem* rawItem = nullptr;
  if (FAILED(hr = dialog->GetResult(&rawItem))) return dialogError(hr);
  Com<IShellItem> item(rawItem);
  PWSTR path = nullptr;
  if (FAILED(hr = item->GetDisplayName(SIGDN_FILESYSPATH, &path))) return dialogError(hr);
  std::string chosen = windows::toUtf8(path);
  ::CoTaskMemFree(path);
  return chosen;
}

BOOL CALLBACK closeWindow(HWND window, LPARAM) {
  ::PostMessageW(window, WM_CLOSE, 0, 0);  // the dialog takes it as Cancel
  return TRUE;
}

}  // namespace

Result<std::string> chooseProgramFile(const Context& ctx) {
  auto answer = std::make_shared<std::promise<Result<std::string>>>();
  auto got = answer->get_future();
  auto threadId = std::make_shared<std::promise<DWORD>>();
  auto dialogThread = threadId->get_future();
  // Detached: a dialog the system does not close when asked must not hold up
  // the worker; its late answer goes nowhere.
  std::thread([answer, threadId] {
    threadId->set_value(::GetCurrentThreadId());
    answer->set_value(showDialog());
  }).detach();
  const DWORD thread = dialogThread.get();
  while (got.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
    auto err = ctx.err();
    if (!err) continue;
    if (got.wait_for(std::chrono::seconds(0)) == std::future_status::ready) break;  // answered first
    ::EnumThreadWindows(thread, closeWindow, 0);
    return *err;
  }
  return got.get();
}

}  // namespace ostrel::platform
