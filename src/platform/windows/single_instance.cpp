#include "platform/windows/single_instance.h"

#include <windows.h>
// After windows.h, which it needs.
#include <sddl.h>

#include <atomic>
#include <chrono>

#include "common/log.h"
#include "platform/windows/launch_handles.h"
#include "platform/windows/wide.h"

namespace ostrel::platform::windows {
namespace {

constexpr char kOpenRequest[] = "open\n";

// The user's SID as text ("S-1-5-21-...").
Result<std::wstring> userSid() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return lastError();
  OwnedHandle owned(token);
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::string buffer(size, '\0');
  if (size == 0 || !::GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) return lastError();
  LPWSTR text = nullptr;
  if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) return lastError();
  std::wstring sid(text);
  ::LocalFree(text);
  return sid;
}

// Hands the start over to the instance listening on `pipe`; it may be busy
// with another start or not listening yet, so a few seconds are allowed.
Status tellRunningInstance(const std::wstring& pipe) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    HANDLE h = ::CreateFileW(pipe.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      OwnedHandle owned(h);
      DWORD written = 0;
      if (!::WriteFile(h, kOpenRequest, sizeof kOpenRequest - 1, &written, nullptr)) return lastError();
      return ok();
    }
    const DWORD err = ::GetLastError();
    if (std::chrono::steady_clock::now() > until) return Error(errorText(err));
    if (err == ERROR_PIPE_BUSY) {
      ::WaitNamedPipeW(pipe.c_str(), 500);
    } else {
      ::Sleep(100);
    }
  }
}

}  // namespace

Result<std::unique_ptr<SingleInstance>> SingleInstance::claim(std::string_view name,
                                                               std::function<void()> onAnotherStart) {
  OSTREL_TRY(const std::wstring sid, userSid());
  const std::wstring base = toWide(name) + L"-" + sid;
  const std::wstring mutexName = L"Local\\" + base;
  const std::wstring pipe = L"\\\\.\\pipe\\" + base;
  HANDLE mutex = ::CreateMutexW(nullptr, TRUE, mutexName.c_str());
  const DWORD created = ::GetLastError();
  if (mutex == nullptr) return wrap("claim the running instance: %w", Error(errorText(created)));
  if (created == ERROR_ALREADY_EXISTS) {
    ::CloseHandle(mutex);
    if (Status st = tellRunningInstance(pipe); !st) return wrap("reach the running instance: %w", st.error());
    return std::unique_ptr<SingleInstance>();
  }
  return std::unique_ptr<SingleInstance>(new SingleInstance(mutex, pipe, std::move(onAnotherStart)));
}

SingleInstance::SingleInstance(void* mutex, std::wstring pipe, std::function<void()> onAnotherStart)
    : mutex_(mutex), pipe_(std::move(pipe)), onAnotherStart_(std::move(onAnotherStart)) {
  listener_ = std::thread([this] { listen(); });
}

SingleInstance::~SingleInstance() {
  stopping_ = true;
  // Ends the listener's wait for a client by being that client; between two
  // clients there is a moment without a pipe to connect to, so until it has
  // seen the stop.
  while (!listenerDone_) {
    HANDLE h = ::CreateFileW(pipe_.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      ::CloseHandle(h);
    } else {
      ::Sleep(10);
    }
  }
  if (listener_.joinable()) listener_.join();
  ::ReleaseMutex(mutex_);
  ::CloseHandle(mutex_);
}

void SingleInstance::listen() {
  struct Done {
    std::atomic<bool>& done;
    ~Done() { done = true; }
  } done{listenerDone_};
  bool first = true;
  while (!stopping_) {
    // Byte stream, inbound only, local clients only; the pipe's default
    // security lets only this user (and administrators) write to it. The
    // first instance must be ours: a pipe of that name made by another
    // process is not listened on.
    const DWORD open = PIPE_ACCESS_INBOUND | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
    HANDLE h = ::CreateNamedPipeW(pipe_.c_str(), open, PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0,
                                  64, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      log::printf("app window: cannot listen for other starts: {}", errorText(::GetLastError()));
      return;
    }
    first = false;
    OwnedHandle pipe(h);
    if (!::ConnectNamedPipe(h, nullptr) && ::GetLastError() != ERROR_PIPE_CONNECTED) continue;
    char request[sizeof kOpenRequest] = {};
    DWORD got = 0;
    const bool read = ::ReadFile(h, request, sizeof request - 1, &got, nullptr);
    ::DisconnectNamedPipe(h);
    if (stopping_) return;
    if (read && std::string_view(request, got) == kOpenRequest) onAnotherStart_();
  }
}

}  // namespace ostrel::platform::windows
