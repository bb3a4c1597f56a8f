#pragma once
// One running program per user of this Windows session: the first start
// holds a named mutex and listens on a named pipe; a later start finds the
// mutex taken, tells the first one through the pipe and ends. Both names
// carry the user's SID, so two users of one machine each have their own.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "common/result.h"

namespace ostrel::platform::windows {

class SingleInstance {
 public:
  // Claims the instance `name`. When another process holds it, asks that one
  // to show itself (its `onAnotherStart` runs on its listening thread) and
  // gives nullptr. `onAnotherStart` must only hand over.
  static Result<std::unique_ptr<SingleInstance>> claim(std::string_view name, std::function<void()> onAnotherStart);

  ~SingleInstance();  // stops listening, gives the name up
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

 private:
  SingleInstance(void* mutex, std::wstring pipe, std::function<void()> onAnotherStart);
  void listen();

  void* mutex_;
  const std::wstring pipe_;
  const std::function<void()> onAnotherStart_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> listenerDone_{false};
  std::thread listener_;
};

}  // namespace ostrel::platform::windows
