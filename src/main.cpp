// ostrel-desktop: builds the backend, then runs the window over it, or with
// --serve (or OSTREL_SERVE=1) serves the same user interface to a browser on
// loopback instead.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

#include "backend/dispatcher.h"
#include "backend/event_bus.h"
#include "bootstrap/bootstrap.h"
#include "platform/broken_pipe.h"
#include "platform/process_limits.h"
#include "shell/assets/assets.h"
#include "shell/serve/browser_mode.h"
#include "shell/serve/serve_options.h"
#include "shell/window/window_shell.h"
#include "update/bind.h"

namespace {

void printError(const ostrel::Error& err) { std::fprintf(stderr, "Error: %s\n", err.message().c_str()); }

// The process ends with the shell: nothing is released on the way out
// (listeners end with the process, the stores keep what was last written) and
// calls still waiting on the network are not waited for.
[[noreturn]] void endProcess(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace ostrel;
  platform::ignoreBrokenPipe();
  // Every tunnel of every forward holds two descriptors.
  platform::raiseOpenFileLimit();

  auto serveOptions = shell::serve::parseServeOptions(argc, argv);
  if (!serveOptions) {
    printError(serveOptions.error());
    return 2;
  }

  if (!serveOptions->enabled) {
    auto handedOver = shell::window::handedToRunningWindow();
    if (!handedOver) {
      printError(handedOver.error());
    } else if (*handedOver) {
      endProcess(0);
    }
  }

  auto api = bootstrap::BuildBackend();
  if (!api) {
    printError(api.error());
    return 0;
  }
  std::shared_ptr<backend::API> facade(std::move(*api));
  backend::Dispatcher dispatcher(facade);
  backend::EventBus events;
  // A record the stores set aside: the page takes the notice on this cue.
  facade->onStoreNotice([&events] { events.emit(backend::kStoreNoticeEvent, "{}"); });

  // Asks whichever shell runs to end (the self-update quits the program
  // after handing over to the updater). Set before the shell starts; called
  // from any thread.
  std::function<void()> requestQuit;

  // The window, once it runs.
  std::unique_ptr<shell::window::WindowShell> window;

  update::UpdateOptions updateOptions = update::DefaultUpdateOptions();
  // The program the updater restarts comes back in browser mode on the same
  // address (where the pages are in a browser, so that they keep working).
  updateOptions.handoffEnvironment = [&window, serving = serveOptions->enabled] {
    if (serving) return shell::serve::handoffEnvironment();
    return window ? window->handoffEnvironment() : std::vector<std::string>{};
  };
  if (Status st = update::bindUpdateMethods(dispatcher, events, std::move(updateOptions), [&] { requestQuit(); });
      !st) {
    printError(st.error());
  }

  if (serveOptions->enabled) {
    requestQuit = [] { shell::serve::requestQuit(); };
    endProcess(shell::serve::runBrowserMode(dispatcher, events, *serveOptions));
  }

  window = shell::window::makeWindowShell(dispatcher, events, &shell::assets::resolve);
  requestQuit = [&window] { window->requestQuit(); };
  if (Status st = window->Run(); !st) printError(st.error());
  endProcess(0);
}
