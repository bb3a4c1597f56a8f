#include "shell/serve/browser_mode.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include <csignal>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "common/log.h"
#include "platform/program_dialog.h"
#include "shell/serve/browser_server.h"

namespace ostrel::shell::serve {
namespace {

namespace asio = boost::asio;

// Where requestQuit() finds the run it ends.
struct QuitLatch {
  std::mutex mu;
  bool requested = false;
  asio::io_context* waiting = nullptr;
  std::vector<std::string> handoff;  // while serving
};

QuitLatch& latch() {
  static QuitLatch l;
  return l;
}

// The page cannot offer a native dialog; the system's own, where it has one
// for a program without a window (Windows), shows on the user's desktop.
struct SystemFileDialog : backend::FileDialog {
  Result<std::string> OpenProgram(const Context& ctx) override { return platform::chooseProgramFile(ctx); }
};

}  // namespace

std::shared_ptr<backend::FileDialog> systemFileDialog() { return std::make_shared<SystemFileDialog>(); }

void requestQuit() {
  QuitLatch& l = latch();
  std::lock_guard lock(l.mu);
  l.requested = true;
  if (l.waiting != nullptr) l.waiting->stop();
}

std::vector<std::string> handoffEnvironment() {
  QuitLatch& l = latch();
  std::lock_guard lock(l.mu);
  return l.handoff;
}

int runBrowserMode(backend::Dispatcher& dispatcher, backend::EventBus& bus, const ServeOptions& opts,
                   std::FILE* out) {
  // The calling thread waits here for a signal or a quit; stopping this
  // context is the one way any of them ends the wait.
  asio::io_context waitIo(1);
  auto keep = asio::make_work_guard(waitIo);
  std::optional<asio::signal_set> signals(std::in_place, waitIo, SIGINT, SIGTERM);
  signals->async_wait([&waitIo](const boost::system::error_code& ec, int) {
    if (!ec) waitIo.stop();
  });

  dispatcher.setFileDialog(systemFileDialog());
  BrowserServer::Options serverOpts;
  serverOpts.port = opts.port;
  serverOpts.token = opts.token;
  BrowserServer server(dispatcher, bus, std::move(serverOpts), [&waitIo] { waitIo.stop(); });
  auto port = server.start();
  if (!port) {
    std::fprintf(stderr, "Error: %s\n", port.error().message().c_str());
    return 1;
  }
  log::printf("browser mode: listening on 127.0.0.1:{}", *port);
  // The only place the token is ever written.
  std::fputs(fmt::format("ostrel-desktop serving on http://127.0.0.1:{}/#token={}\n", *port, opts.token).c_str(), out);
  std::fflush(out);

  {
    QuitLatch& l = latch();
    std::lock_guard lock(l.mu);
    l.handoff = serveEnvironment(*port, opts.token);
    // stop() before run() makes run() return at once.
    if (l.requested) waitIo.stop();
    l.waiting = &waitIo;
  }
  waitIo.run();
  {
    QuitLatch& l = latch();
    std::lock_guard lock(l.mu);
    l.waiting = nullptr;
    l.requested = false;
    l.handoff.clear();
  }
  // Default signal handling again: a second Ctrl-C during a slow stop ends
  // the process at once.
  signals.reset();
  log::printf("browser mode: stopping");
  server.stop();
  return 0;
}

}  // namespace ostrel::shell::serve
