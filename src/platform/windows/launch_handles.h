#pragma once
// What every program we start on Windows gets: NUL as its standard handles
// and those handles alone to inherit.
#include <windows.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "common/result.h"

namespace ostrel::platform::windows {

struct HandleCloser {
  void operator()(HANDLE h) const { ::CloseHandle(h); }
};
using OwnedHandle = std::unique_ptr<void, HandleCloser>;

// NUL for a standard handle; inheritable, which the attribute list below
// needs of every handle it names. Empty on failure (GetLastError tells).
OwnedHandle openNul(DWORD access);

// The handles the program may inherit, and no others: another thread may
// hold an inheritable handle of its own at the same moment (Asio's socket for
// the next accept is one).
class InheritOnly {
 public:
  explicit InheritOnly(std::vector<HANDLE> handles) : handles_(std::move(handles)) {}
  ~InheritOnly();
  InheritOnly(const InheritOnly&) = delete;
  InheritOnly& operator=(const InheritOnly&) = delete;

  Status build();
  LPPROC_THREAD_ATTRIBUTE_LIST list() const { return list_; }

 private:
  std::vector<HANDLE> handles_;  // read by CreateProcessW, so kept until then
  std::unique_ptr<std::byte[]> buffer_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

// The three standard handles and the attribute list naming only them, ready
// for CreateProcessW with EXTENDED_STARTUPINFO_PRESENT: input on NUL, output
// and error on `output` (an inheritable handle the caller keeps open until
// the start), or on NUL without one.
class QuietStart {
 public:
  Status prepare(HANDLE output = nullptr);
  STARTUPINFOEXW& info() { return si_; }

 private:
  OwnedHandle in_;
  OwnedHandle out_;
  std::unique_ptr<InheritOnly> inherit_;
  STARTUPINFOEXW si_{};
};

Error lastError();

// This process's environment with `extra` ("NAME=value" entries) set over it,
// as the block CreateProcessW takes with CREATE_UNICODE_ENVIRONMENT: names
// compared and sorted without regard to case, each entry ended by a NUL and
// the whole by another.
std::wstring environmentBlock(const std::vector<std::string>& extra);

}  // namespace ostrel::platform::windows
