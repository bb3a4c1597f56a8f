#pragma once
// COM objects released on every path, and a thread's COM apartment.
#include <objbase.h>

#include <memory>

namespace ostrel::platform::windows {

template <typename T>
struct ComReleaser {
  void operator()(T* p) const {
    if (p != nullptr) p->Release();
  }
};
template <typename T>
using Com = std::unique_ptr<T, ComReleaser<T>>;

// Joins the calling thread to COM for its scope. A thread that already has
// another apartment keeps it (RPC_E_CHANGED_MODE), and then nothing is undone.
class ComApartment {
 public:
  explicit ComApartment(DWORD mode) : joined_(SUCCEEDED(::CoInitializeEx(nullptr, mode))) {}
  ~ComApartment() {
    if (joined_) ::CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

 private:
  bool joined_;
};

}  // namespace ostrel::platform::windows
