#pragma once
// Events the program sends to the page ("updater:progress", ...). Each shell
// subscribes and delivers them in its own way; emitting never blocks on a
// page and is safe from any thread.
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace ostrel::backend {

class EventBus {
 public:
  // `payload` is JSON text.
  using Listener = std::function<void(const std::string& name, const std::string& payload)>;

  // Returns a handle for unsubscribe.
  int subscribe(Listener fn) {
    std::lock_guard lock(mu_);
    listeners_.emplace(++last_, std::move(fn));
    return last_;
  }
  void unsubscribe(int handle) {
    std::lock_guard lock(mu_);
    listeners_.erase(handle);
  }
  // Listeners run on the emitting thread and must hand the event over, not
  // deliver it there.
  void emit(std::string_view name, std::string_view payload) const {
    std::map<int, Listener> copy;
    {
      std::lock_guard lock(mu_);
      copy = listeners_;
    }
    const std::string n(name), p(payload);
    for (const auto& [h, fn] : copy) fn(n, p);
  }

 private:
  mutable std::mutex mu_;
  std::map<int, Listener> listeners_;
  int last_ = 0;
};

}  // namespace ostrel::backend
