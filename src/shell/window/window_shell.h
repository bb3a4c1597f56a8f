#pragma once
// The program's one window: the embedded user interface in a web view, the
// bound methods behind its script bridge, and the events of the program
// delivered to it. One implementation per platform (GTK + WebKitGTK here).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "backend/dispatcher.h"
#include "backend/event_bus.h"
#include "common/result.h"
#include "shell/assets/assets.h"

namespace ostrel::shell::window {

struct Rgba {
  std::uint8_t red = 255, green = 255, blue = 255;
  double alpha = 1.0;
};

// How the window looks; the program runs with the defaults.
struct WindowOptions {
  std::string title = "ostrel-desktop";
  int width = 1440;
  int height = 900;
  Rgba background;
  bool frameless = true;     // the page draws its own title bar and drag regions
  bool contextMenu = true;   // the web view's default context menu
};

// The web root: what a URL path of app://localhost/ is answered with (null
// for 404). The program passes shell::assets::resolve.
using AssetResolver = std::function<const shell::assets::Asset*(std::string_view urlPath)>;

class WindowShell {
 public:
  virtual ~WindowShell() = default;

  // Shows the window and runs until it is closed or a quit is requested.
  // Before the page can call anything, stores the window's context as the
  // dispatcher's start-up context; that context is cancelled when the window
  // ends. Fails when the window cannot be shown (no display).
  virtual Status Run() = 0;

  // Closes the window and ends Run(). Safe from any thread, at any time; a
  // request made before Run() makes it return at once.
  virtual void requestQuit() = 0;

  // While it runs: "NAME=value" entries for the environment of a program
  // that must come back on the same address (the updater restarts this one),
  // where the window's pages are served over HTTP. Empty otherwise.
  virtual std::vector<std::string> handoffEnvironment() const { return {}; }
};

// First thing of a start that is to show the window: where this system's
// window is one per user (Windows), a start while another one runs hands over
// to that one, which shows its window again, and true says that this start
// should end. It comes before the stores are opened, which the running one
// holds.
Result<bool> handedToRunningWindow();

// The window of this platform. It installs its open-file dialog in the
// dispatcher, and subscribes to `events` for as long as it lives.
std::unique_ptr<WindowShell> makeWindowShell(backend::Dispatcher& dispatcher, backend::EventBus& events,
                                             AssetResolver resolve, WindowOptions options = {});

}  // namespace ostrel::shell::window
