#pragma once
// The program's window where it has no web view of its own (Windows): the
// pages served by browser mode on 127.0.0.1 and shown in a browser's app
// window, Edge's else Chrome's, else a tab of the default browser. The
// address carries a single-use launch code, never the token, since a
// browser's command line and history are readable by the user's other
// programs.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"
#include "platform/process.h"
#include "service/programproxy/candidates.h"
#include "shell/serve/launch_codes.h"

namespace ostrel::shell::appwindow {

// Where the window's pages are served when the port is free: a fixed port
// keeps one origin across starts, so the page's stored language and
// remembered e-mail stay. Outside the forwards' default range 10000–10999.
inline constexpr uint16_t kAppWindowPort = 47321;

// Edge's or Chrome's arguments for an app window on `url` with its own
// profile in `profileDir`.
std::vector<std::string> appWindowArguments(std::string_view url, std::string_view profileDir);

// The first Edge of `candidates` that `exists`, else the first Chrome.
std::optional<std::string> chooseAppBrowser(const std::vector<service::programproxy::AutoImportCandidate>& candidates,
                                            const std::function<bool(const std::string&)>& exists);

// The address a window opens: the page with its launch code.
std::string launchAddress(uint16_t port, std::string_view code);

// How windows are opened and watched; the program's is BrowserAppWindows.
class AppWindowSystem {
 public:
  virtual ~AppWindowSystem() = default;
  // Opens a new window on `url`. True when it is a browser of our own whose
  // end can be seen, false for the default browser.
  virtual Result<bool> openWindow(const std::string& url) = 0;
  // Whether any process of the window's browser still runs.
  virtual bool windowRunning() = 0;
};

// Edge or Chrome with a profile folder of the program's own (so that its
// processes are known by that folder on their command lines, also after the
// launcher handed over to another process), else the default browser.
class BrowserAppWindows final : public AppWindowSystem {
 public:
  BrowserAppWindows(std::optional<std::string> browser, std::string profileDir);
  Result<bool> openWindow(const std::string& url) override;
  bool windowRunning() override;

 private:
  const std::optional<std::string> browser_;
  const std::string profileDir_;
  std::mutex mu_;
  // Those started that may still run.
  std::vector<std::shared_ptr<platform::ChildProcess>> started_;
  // A process of the profile found by its command line, with its start
  // time: watched by its ID until it ends, rather than looking through
  // every process's command line each time.
  std::optional<std::pair<pid_t, uint64_t>> handedTo_;
};

struct AppWindowLimits {
  // How often the window's browser and the page are looked at.
  std::chrono::milliseconds poll{500};
  // A page whose event stream has been gone this long has been closed, also
  // when its browser stays in the background.
  std::chrono::milliseconds pageGone{20000};
  // A tab of the default browser whose page never came within this long of
  // its opening was closed (or never loaded).
  std::chrono::milliseconds firstPage{120000};
};

// Why AppWindowLoop::run() returned.
enum class AppWindowEnd { Quit, BrowserEnded, PageGone };

// Opens the window and waits for its end: the browser's last process ended,
// the page's event stream gone for a while after it had been there (or never
// come, in the default browser), or a quit. A second start of the program asks for reopen(): another window
// with a fresh code.
class AppWindowLoop {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  AppWindowLoop(AppWindowSystem& system, serve::LaunchCodes& codes, uint16_t port,
                std::function<size_t()> pageConnections, AppWindowLimits limits = {},
                Clock now = std::chrono::steady_clock::now);

  // Fails when not even the first window can be opened.
  Result<AppWindowEnd> run();
  // Thread-safe; before run() they take effect as it starts.
  void reopen();
  void quit();

 private:
  // Whether the window opened can be watched.
  Result<bool> open();

  AppWindowSystem& system_;
  serve::LaunchCodes& codes_;
  const uint16_t port_;
  const std::function<size_t()> pageConnections_;
  const AppWindowLimits limits_;
  const Clock now_;
  std::mutex mu_;
  std::condition_variable wake_;
  bool quit_ = false;
  int reopens_ = 0;
};

}  // namespace ostrel::shell::appwindow
