/*
 * Opens the program's pages in a browser and decides when that window counts as closed. run()
 * opens the first window, then wakes at each poll interval, or sooner on a request, and checks in
 * turn for a quit, a reopen, the browser's end and the page's absence. Other threads reach it
 * through quit_ and reopens_, both guarded by mu_.
 */
#include "shell/appwindow/app_window.h"

#include <fmt/format.h>

#include "common/log.h"
#include "platform/open_link.h"

namespace ostrel::shell::appwindow {

std::vector<std::string> appWindowArguments(std::string_view url, std::string_view profileDir) {
  return {fmt::format("--app={}", url), fmt::format("--user-data-dir={}", profileDir), "--window-size=1440,900",
          "--no-first-run", "--no-default-browser-check"};
}

std::optional<std::string> chooseAppBrowser(const std::vector<service::programproxy::AutoImportCandidate>& candidates,
                                            const std::function<bool(const std::string&)>& exists) {
  // Kind is the outer loop, so an existing Edge wins even when Chrome is listed before it.
  for (const char* kind : {"edge", "chrome"}) {
    for (const auto& c : candidates) {
      if (c.Name == kind && exists(c.Path)) return c.Path;
    }
  }
  return std::nullopt;
}

std::string launchAddress(uint16_t port, std::string_view code) {
  // The code sits in the fragment, which browsers leave out of the HTTP request.
  return fmt::format("http://127.0.0.1:{}/#launch={}", port, code);
}

BrowserAppWindows::BrowserAppWindows(std::optional<std::string> browser, std::string profileDir)
    : browser_(std::move(browser)), profileDir_(std::move(profileDir)) {}

Result<bool> BrowserAppWindows::openWindow(const std::string& url) {
  if (!browser_) {
    OSTREL_CHECK(platform::openInDefaultBrowser(url));
    return false;
  }
  OSTREL_TRY(auto child, platform::startProcess(*browser_, appWindowArguments(url, profileDir_)));
  std::lock_guard lock(mu_);
  started_.push_back(std::move(child));
  return true;
}

bool BrowserAppWindows::windowRunning() {
  std::lock_guard lock(mu_);
  std::erase_if(started_, [](const auto& c) {
    auto alive = platform::isProcessAlive(c->pid());
    // A failed query counts as ended, so the entry is dropped.
    return !alive || !*alive;
  });
  if (!started_.empty()) return true;
  if (handedTo_) {
    auto [pid, started] = *handedTo_;
    // Process IDs are reused, so the start time must match too; otherwise an unrelated process
    // could keep the window counted as open.
    if (auto alive = platform::isProcessAlive(pid); alive && *alive && platform::processStartTime(pid) == started) {
      return true;
    }
    handedTo_.reset();
  }
  // The started process may have handed the window to another one of the
  // same profile (a browser already running with it).
  auto other = platform::findProcessByCommandLine({"--user-data-dir=" + profileDir_});
  if (!other || *other <= 0) return false;
  handedTo_.emplace(*other, platform::processStartTime(*other));
  return true;
}

AppWindowLoop::AppWindowLoop(AppWindowSystem& system, serve::LaunchCodes& codes, uint16_t port,
                             std::function<size_t()> pageConnections, AppWindowLimits limits, Clock now)
    : system_(system),
      codes_(codes),
      port_(port),
      pageConnections_(std::move(pageConnections)),
      limits_(limits),
      now_(std::move(now)) {}

void AppWindowLoop::reopen() {
  std::lock_guard lock(mu_);
  ++reopens_;
  wake_.notify_all();
}

void AppWindowLoop::quit() {
  std::lock_guard lock(mu_);
  quit_ = true;
  wake_.notify_all();
}

Result<bool> AppWindowLoop::open() {
  // Codes work once, so each opening mints its own.
  OSTREL_TRY(std::string code, codes_.mint());
  return system_.openWindow(launchAddress(port_, code));
}

Result<AppWindowEnd> AppWindowLoop::run() {
  OSTREL_TRY(const bool watched, open());
  auto openedAt = now_();
  std::optional<std::chrono::steady_clock::time_point> pageSeen;  // last time a page was connected
  for (;;) {
    int reopens = 0;
    {
      std::unique_lock lock(mu_);
      // The condition is tested before waiting, so a request made before run() is not lost.
      wake_.wait_for(lock, limits_.poll, [this] { return quit_ || reopens_ > 0; });
      if (quit_) return AppWindowEnd::Quit;
      // Takes all pending requests at once: three reopen() calls between two wakes open one
      // window.
      std::swap(reopens, reopens_);
    }
    if (reopens > 0) {
      // The other start has nothing to show a failure on: the log says it.
      if (auto again = open(); !again) {
        log::printf("app window: cannot open another window: {}", again.error());
      } else {
        openedAt = now_();
      }
    }
    if (watched && !system_.windowRunning()) return AppWindowEnd::BrowserEnded;
    const auto now = now_();
    if (pageConnections_() > 0) {
      // With the default limits, a page last seen at 100 s ends the loop at the first check from
      // 120 s on. One never seen ends it only when unwatched, 120 s after the latest successful
      // opening.
      pageSeen = now;
    } else if (pageSeen ? now - *pageSeen >= limits_.pageGone : !watched && now - openedAt >= limits_.firstPage) {
      // A tab of the default browser can only be seen through its page.
      return AppWindowEnd::PageGone;
    }
  }
}

}  // namespace ostrel::shell::appwindow
