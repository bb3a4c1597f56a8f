/*
 * Checks how the shell opens its page as a browser app window and decides when that window has
 * ended. The first two tests call plain functions that build the command line and the address and
 * choose the browser. The others drive the loop over a fake window system, a settable clock and a
 * page counter, mostly with run() on a second thread while the test thread changes what the loop
 * sees. Inputs changed during a run are atomics, or set under the fake's mutex, and the tests let
 * the loop go round before they check that it still runs.
 */
#include "shell/appwindow/app_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

namespace ostrel::shell::appwindow {
namespace {

using namespace std::chrono_literals;
using service::programproxy::AutoImportCandidate;

TEST(AppWindow, BrowserArgumentsAndAddress) {
  EXPECT_EQ(appWindowArguments("http://127.0.0.1:47321/#launch=abc", R"(C:\Users\A B\AppData\Local\ostrel-desktop\ui)"),
            (std::vector<std::string>{"--app=http://127.0.0.1:47321/#launch=abc",
                                      R"(--user-data-dir=C:\Users\A B\AppData\Local\ostrel-desktop\ui)",
                                      "--window-size=1440,900", "--no-first-run", "--no-default-browser-check"}));
  EXPECT_EQ(launchAddress(47321, "c0de"), "http://127.0.0.1:47321/#launch=c0de");
}

TEST(AppWindow, EdgeElseChromeOfThoseInstalled) {
  // Chrome stands before Edge here, so the first case shows that the kind of browser outweighs the
  // order of the list. Within one kind the list decides: C:/pf/msedge.exe wins although the first
  // case names the x86 one earlier among the installed.
  const std::vector<AutoImportCandidate> candidates{
      {"chrome", "C:/pf/chrome.exe"}, {"chrome", "C:/local/chrome.exe"}, {"edge", "C:/pf/msedge.exe"},
      {"edge", "C:/x86/msedge.exe"},  {"firefox", "C:/pf/firefox.exe"},
  };
  struct Case {
    std::vector<std::string> installed;
    std::optional<std::string> chosen;
  } cases[] = {
      {{"C:/pf/chrome.exe", "C:/x86/msedge.exe", "C:/pf/msedge.exe"}, "C:/pf/msedge.exe"},
      {{"C:/pf/chrome.exe", "C:/x86/msedge.exe"}, "C:/x86/msedge.exe"},
      {{"C:/local/chrome.exe", "C:/pf/firefox.exe"}, "C:/local/chrome.exe"},
      {{"C:/pf/firefox.exe"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    // Stands in for a look at the disk, so the result does not depend on the browsers of the test
    // machine.
    const auto exists = [&](const std::string& p) { return std::ranges::find(c.installed, p) != c.installed.end(); };
    EXPECT_EQ(chooseAppBrowser(candidates, exists), c.chosen) << c.installed.size();
  }
}

// Records the windows it opens; the test says whether the browser still runs.
class FakeWindows final : public AppWindowSystem {
 public:
  explicit FakeWindows(bool watched = true) : watched_(watched) {}
  // The value says whether windowRunning() can tell anything about the window. A failed open
  // records nothing, so openedCount() counts successes.
  Result<bool> openWindow(const std::string& url) override {
    std::lock_guard lock(mu);
    if (failOpen) return Error("browser cannot start");
    opened.push_back(url);
    return watched_;
  }
  bool windowRunning() override { return running.load(); }
  size_t openedCount() {
    std::lock_guard lock(mu);
    return opened.size();
  }
  // Needs at least one opened window, as back() of an empty vector is undefined. The 8 is the
  // length of "#launch=".
  std::string lastCode() {
    std::lock_guard lock(mu);
    return opened.back().substr(opened.back().find("#launch=") + 8);
  }

  std::mutex mu;
  std::vector<std::string> opened;
  bool failOpen = false;
  std::atomic<bool> running{true};

 private:
  const bool watched_;
};

class AppWindowLoopTest : public ::testing::Test {
 protected:
  // A raw tick count, so that += is a single atomic step while the loop's thread reads it.
  std::atomic<std::chrono::steady_clock::time_point::rep> clock{0};
  std::atomic<size_t> pages{0};
  std::atomic<int> looks{0};  // the loop's rounds
  // Not given the fixture's clock, so advance() does not age the codes.
  serve::LaunchCodes codes{1min};
  // The second limit applies once a page has been seen and is gone, the third while none has come
  // yet.
  AppWindowLimits limits{1ms, 100ms, 1000ms};

  // The callbacks capture the fixture, so the loop must not be used after it.
  std::unique_ptr<AppWindowLoop> loopOver(FakeWindows& w) {
    return std::make_unique<AppWindowLoop>(
        w, codes, 47321,
        [this] {
          ++looks;
          return pages.load();
        },
        limits,
        [this] { return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(clock.load())); });
  }
  void advance(std::chrono::milliseconds d) { clock += std::chrono::steady_clock::duration(d).count(); }
  // Lets the loop go round at least once more after this call: what the test
  // changed before it has been seen.
  void letItLook() {
    // The first new count may belong to a round that was half done when the test made its change;
    // the second is from a round begun after that. This waits forever if the loop has ended, so
    // call it only while the loop must still run.
    const int from = looks.load();
    while (looks.load() < from + 2) std::this_thread::sleep_for(1ms);
  }
};

TEST_F(AppWindowLoopTest, OpensWithALaunchCodeAndEndsWithTheBrowser) {
  FakeWindows w;
  auto loop = loopOver(w);
  // Declared after the loop and so destroyed before it: the future's destructor waits for run() to
  // return.
  auto run = std::async(std::launch::async, [&] { return loop->run(); });
  letItLook();
  ASSERT_EQ(w.openedCount(), 1u);
  EXPECT_TRUE(w.opened[0].starts_with("http://127.0.0.1:47321/#launch=")) << w.opened[0];
  EXPECT_TRUE(codes.redeem(w.lastCode())) << "the address carries a code the server takes";
  // The browser alone keeps it: no page has come, and time passes.
  advance(10s);
  letItLook();
  // Ten seconds is ten times the longest limit, so a loop that ignored the running browser would
  // have ended by now.
  EXPECT_EQ(run.wait_for(0s), std::future_status::timeout);
  w.running = false;
  auto end = run.get();
  ASSERT_TRUE(end) << end.error().message();
  EXPECT_EQ(*end, AppWindowEnd::BrowserEnded);
}

TEST_F(AppWindowLoopTest, EndsWhenThePageHasBeenGoneForAWhile) {
  FakeWindows w;  // a browser kept running in the background
  auto loop = loopOver(w);
  auto run = std::async(std::launch::async, [&] { return loop->run(); });
  pages = 1;
  letItLook();
  pages = 0;  // closed, or reloading
  // The loop must notice the missing page before the clock moves, or the 100ms would be counted
  // from a later moment.
  letItLook();
  advance(99ms);
  letItLook();
  EXPECT_EQ(run.wait_for(0s), std::future_status::timeout) << "a reload is not an end";
  // 99ms and 1ms make exactly 100ms, which already counts as gone. No letItLook() here, since the
  // loop may end before two more rounds.
  advance(1ms);
  auto end = run.get();
  ASSERT_TRUE(end);
  EXPECT_EQ(*end, AppWindowEnd::PageGone);
}

TEST_F(AppWindowLoopTest, ADefaultBrowserTabIsSeenThroughItsPageOnly) {
  FakeWindows w(/*watched=*/false);
  w.running = false;  // nothing of ours runs
  auto loop = loopOver(w);
  auto run = std::async(std::launch::async, [&] { return loop->run(); });
  letItLook();
  // Far beyond the 100ms for a page that went away, so this also shows that the longer limit holds
  // before the first page.
  advance(999ms);
  letItLook();
  EXPECT_EQ(run.wait_for(0s), std::future_status::timeout);
  advance(1ms);  // the page never came
  auto end = run.get();
  ASSERT_TRUE(end);
  EXPECT_EQ(*end, AppWindowEnd::PageGone);
}

TEST_F(AppWindowLoopTest, AnotherStartOpensAnotherWindowWithAFreshCode) {
  FakeWindows w;
  auto loop = loopOver(w);
  auto run = std::async(std::launch::async, [&] { return loop->run(); });
  letItLook();
  const std::string first = w.lastCode();
  loop->reopen();
  while (w.openedCount() < 2) std::this_thread::sleep_for(1ms);
  EXPECT_NE(w.lastCode(), first);
  EXPECT_TRUE(codes.redeem(w.lastCode()));
  // One that cannot open leaves the first running.
  {
    // openWindow() reads this plain bool on the loop's thread under the same mutex.
    std::lock_guard lock(w.mu);
    w.failOpen = true;
  }
  loop->reopen();
  letItLook();
  letItLook();
  EXPECT_EQ(run.wait_for(0s), std::future_status::timeout);
  loop->quit();
  auto end = run.get();
  ASSERT_TRUE(end);
  EXPECT_EQ(*end, AppWindowEnd::Quit);
}

TEST_F(AppWindowLoopTest, FailsWhenTheFirstWindowCannotOpenAndQuitsWhenAskedBefore) {
  FakeWindows broken;
  broken.failOpen = true;
  auto end = loopOver(broken)->run();
  ASSERT_FALSE(end);
  EXPECT_EQ(end.error().message(), "browser cannot start");

  FakeWindows w;
  auto loop = loopOver(w);
  // A quit that comes before run() must be remembered, or run() would go on with a running browser
  // and not return.
  loop->quit();
  auto quitFirst = loop->run();
  ASSERT_TRUE(quitFirst);
  EXPECT_EQ(*quitFirst, AppWindowEnd::Quit);
}

}  // namespace
}  // namespace ostrel::shell::appwindow
