// The Windows window: the pages served by browser mode on 127.0.0.1 and shown
// in a browser's app window (Edge, else Chrome, else the default browser),
// which has its own title bar. A native web view (WebView2) would be another
// WindowShell in this file's place; its SDK cannot be had from the package
// registries this build uses.
#include <functional>
#include <mutex>

#include "common/log.h"
#include "platform/paths.h"
#include "platform/windows/known_folders.h"
#include "platform/windows/single_instance.h"
#include "service/programproxy/candidates.h"
#include "shell/appwindow/app_window.h"
#include "shell/serve/browser_mode.h"
#include "shell/serve/browser_server.h"
#include "shell/serve/serve_options.h"
#include "shell/window/window_shell.h"

namespace ostrel::shell::window {
namespace {

using namespace std::chrono_literals;

// Long enough for a cold browser start on a slow machine.
constexpr auto kLaunchCodeValidity = 2min;

// This user's one running program: held from the start (see
// handedToRunningWindow) until the process ends; a later start is passed on
// to the shell that runs then.
struct RunningInstance {
  std::mutex mu;
  std::unique_ptr<platform::windows::SingleInstance> held;
  std::function<void()> onAnotherStart;
};

RunningInstance& runningInstance() {
  static RunningInstance r;
  return r;
}

const char* endText(appwindow::AppWindowEnd end) {
  switch (end) {
    case appwindow::AppWindowEnd::Quit:
      return "quit";
    case appwindow::AppWindowEnd::BrowserEnded:
      return "the window's browser ended";
    case appwindow::AppWindowEnd::PageGone:
      return "the page is gone";
  }
  return "?";
}

class AppWindowShell final : public WindowShell {
 public:
  AppWindowShell(backend::Dispatcher& dispatcher, backend::EventBus& events)
      : dispatcher_(dispatcher), events_(events) {}

  Status Run() override {
    // A second start while one runs shows that one's window again.
    OSTREL_TRY(const bool handedOver, handedToRunningWindow());
    if (handedOver) return ok();
    {
      RunningInstance& r = runningInstance();
      std::lock_guard lock(r.mu);
      r.onAnotherStart = [this] { reopen(); };
    }
    OSTREL_TRY(std::string token, serve::randomToken());
    auto codes = std::make_shared<serve::LaunchCodes>(kLaunchCodeValidity);
    dispatcher_.setFileDialog(serve::systemFileDialog());
    OSTREL_TRY(auto server, startServer(token, codes));
    const uint16_t port = server->port();
    {
      std::lock_guard lock(mu_);
      handoff_ = serve::serveEnvironment(port, token);
    }

    OSTREL_TRY(const std::string local, platform::windows::localAppDataFolder());
    const std::string profile = local + "\\ostrel-desktop\\ui";
    OSTREL_CHECK(platform::makeDirectories(profile));
    const auto browser = appwindow::chooseAppBrowser(service::programproxy::defaultProgramCandidates(),
                                                     [](const std::string& p) { return platform::isExistingFile(p); });
    log::printf("app window: pages on 127.0.0.1:{}, shown in {}", port, browser.value_or("the default browser"));
    appwindow::BrowserAppWindows windows(browser, profile);
    appwindow::AppWindowLoop loop(windows, *codes, port, [&server] { return server->eventClients(); });
    {
      std::lock_guard lock(mu_);
      loop_ = &loop;
      if (quitRequested_) loop.quit();
    }
    auto end = loop.run();
    {
      std::lock_guard lock(mu_);
      loop_ = nullptr;
      handoff_.clear();
    }
    {
      RunningInstance& r = runningInstance();
      std::lock_guard lock(r.mu);
      r.onAnotherStart = nullptr;
    }
    server->stop();
    if (!end) return wrap("open the window: %w", end.error());
    log::printf("app window: ended ({})", endText(*end));
    return ok();
  }

  void requestQuit() override {
    std::lock_guard lock(mu_);
    quitRequested_ = true;
    if (loop_ != nullptr) loop_->quit();
  }

  std::vector<std::string> handoffEnvironment() const override {
    std::lock_guard lock(mu_);
    return handoff_;
  }

 private:
  void reopen() {
    std::lock_guard lock(mu_);
    if (loop_ != nullptr) loop_->reopen();
  }

  // On the fixed port when it is free (one origin for the page's storage),
  // else on any.
  Result<std::unique_ptr<serve::BrowserServer>> startServer(const std::string& token,
                                                            std::shared_ptr<serve::LaunchCodes> codes) {
    for (const uint16_t port : {appwindow::kAppWindowPort, uint16_t{0}}) {
      serve::BrowserServer::Options o;
      o.port = port;
      o.token = token;
      o.launchCodes = codes;
      auto server = std::make_unique<serve::BrowserServer>(dispatcher_, events_, std::move(o), [this] { requestQuit(); });
      auto bound = server->start();
      if (bound) return server;
      if (port == 0) return bound.error();
      log::printf("app window: port {} is taken ({}); any free one instead", port, bound.error());
    }
    return Error("no port");
  }

  backend::Dispatcher& dispatcher_;
  backend::EventBus& events_;
  mutable std::mutex mu_;
  appwindow::AppWindowLoop* loop_ = nullptr;
  bool quitRequested_ = false;
  std::vector<std::string> handoff_;
};

}  // namespace

Result<bool> handedToRunningWindow() {
  RunningInstance& r = runningInstance();
  {
    std::lock_guard lock(r.mu);
    if (r.held) return false;
  }
  OSTREL_TRY(auto instance, platform::windows::SingleInstance::claim("ostrel-desktop", [] {
    RunningInstance& r = runningInstance();
    std::function<void()> show;
    {
      std::lock_guard lock(r.mu);
      show = r.onAnotherStart;
    }
    // A start that comes while this one is still starting finds its window
    // on the way.
    if (show) show();
  }));
  if (!instance) {
    log::printf("app window: the running program opens its window again");
    return true;
  }
  std::lock_guard lock(r.mu);
  r.held = std::move(instance);
  return false;
}

std::unique_ptr<WindowShell> makeWindowShell(backend::Dispatcher& dispatcher, backend::EventBus& events, AssetResolver,
                                             WindowOptions) {
  return std::make_unique<AppWindowShell>(dispatcher, events);
}

}  // namespace ostrel::shell::window
