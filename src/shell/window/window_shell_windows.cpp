// The Windows window (an app window of Edge or Chrome over browser mode) is
// not built yet; until then the program runs there with --serve.
#include "platform/windows/not_yet.h"
#include "shell/window/window_shell.h"

namespace ostrel::shell::window {
namespace {

class NoWindow final : public WindowShell {
 public:
  Status Run() override {
    return wrap("%w; start the program with --serve and open the address it prints",
                platform::windows::notOnWindowsYet("the program's window"));
  }
  void requestQuit() override {}
};

}  // namespace

std::unique_ptr<WindowShell> makeWindowShell(backend::Dispatcher&, backend::EventBus&, AssetResolver, WindowOptions) {
  return std::make_unique<NoWindow>();
}

}  // namespace ostrel::shell::window
