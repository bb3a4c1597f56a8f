#pragma once
// What the page posts to the "ostrel" message handler of the window: a JSON
// text (never an object, whose member order would be lost on the way).
//
//   {"type":"call","method":"Login","arg":"<argument JSON text, or empty>"}
//   {"type":"runtime","op":"minimise"|"toggleMaximise"|"quit"|"startDrag"}
//   {"type":"runtime","op":"openExternal","url":"https://..."}
//
// Pure: no GTK here, so the decoding is tested on its own.
#include <string>
#include <string_view>
#include <variant>

#include "common/result.h"

namespace ostrel::shell::window {

struct CallMessage {
  std::string method;
  std::string arg;  // the argument's JSON text; "" for methods without one
};

enum class RuntimeOp { Minimise, ToggleMaximise, Quit, StartDrag, OpenExternal };

struct RuntimeMessage {
  RuntimeOp op = RuntimeOp::Quit;
  std::string url;  // OpenExternal only
};

using BridgeMessage = std::variant<CallMessage, RuntimeMessage>;

// Fails with "invalid bridge message: ..." naming what is wrong; the text goes
// back to the page as the rejection.
Result<BridgeMessage> parseBridgeMessage(std::string_view text);

}  // namespace ostrel::shell::window
