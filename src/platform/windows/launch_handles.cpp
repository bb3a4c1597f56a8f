#include "platform/windows/launch_handles.h"

#include "platform/windows/wide.h"

namespace ostrel::platform::windows {

Error lastError() { return Error(errorText(::GetLastError())); }

OwnedHandle openNul(DWORD access) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE h = ::CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
  return OwnedHandle(h == INVALID_HANDLE_VALUE ? nullptr : h);
}

InheritOnly::~InheritOnly() {
  if (list_ != nullptr) ::DeleteProcThreadAttributeList(list_);
}

Status InheritOnly::build() {
  SIZE_T size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  buffer_ = std::make_unique<std::byte[]>(size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer_.get());
  if (!::InitializeProcThreadAttributeList(list, 1, 0, &size)) return lastError();
  list_ = list;
  if (!::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                   handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
    return lastError();
  }
  return ok();
}

Status QuietStart::prepare() {
  in_ = openNul(GENERIC_READ);
  if (!in_) return lastError();
  out_ = openNul(GENERIC_WRITE);
  if (!out_) return lastError();
  inherit_ = std::make_unique<InheritOnly>(std::vector<HANDLE>{in_.get(), out_.get()});
  OSTREL_CHECK(inherit_->build());
  si_.StartupInfo.cb = sizeof si_;
  si_.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si_.StartupInfo.hStdInput = in_.get();
  si_.StartupInfo.hStdOutput = out_.get();
  si_.StartupInfo.hStdError = out_.get();
  si_.lpAttributeList = inherit_->list();
  return ok();
}

}  // namespace ostrel::platform::windows
