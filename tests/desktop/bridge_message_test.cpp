// Decoding what the page posts to the window: every shape the runtime sends,
// and what a broken or hostile page might send instead.
#include "shell/window/bridge_message.h"

#include <gtest/gtest.h>

namespace ostrel::shell::window {
namespace {

// One line per outcome, so a table can hold them all.
std::string describe(std::string_view text) {
  auto m = parseBridgeMessage(text);
  if (!m) return "err " + m.error().message();
  // The brackets keep an empty argument visible, as in "call GetSession []".
  if (auto* c = std::get_if<CallMessage>(&*m)) return "call " + c->method + " [" + c->arg + "]";
  // std::get throws when the variant holds something else, so a third kind of message would need
  // its own branch before this line.
  const auto& r = std::get<RuntimeMessage>(*m);
  // Indexed by the numeric value of the op, so the names must stand in the order of its
  // enumerators; an op added after these needs a name here, or the lookup reads past the end.
  static const char* names[] = {"minimise", "toggleMaximise", "quit", "startDrag", "openExternal"};
  // The address follows only when there is one, so quit gives "runtime quit" with no trailing
  // space.
  return std::string("runtime ") + names[static_cast<int>(r.op)] + (r.url.empty() ? "" : " " + r.url);
}

// Each row pairs a posted text with the exact line describe must give, error wording included, so
// rewording a parser error means changing its rows here.
TEST(BridgeMessage, DecodesOrRefuses) {
  struct Case {
    std::string text, want;
  };
  // Two rows are easy to misread. The op written a\"b decodes to a"b and is escaped again inside
  // the error message. The 100000 open brackets must end in an ordinary error, so the parser has
  // to bear deep nesting without running out of stack.
  for (const auto& c : {
           Case{R"({"type":"call","method":"Login","arg":"{\"email\":\"a@b.c\"}"})", R"(call Login [{"email":"a@b.c"}])"},
           // No argument, an empty one and null all mean none.
           Case{R"({"type":"call","method":"GetSession","arg":""})", "call GetSession []"},
           Case{R"({"type":"call","method":"GetSession"})", "call GetSession []"},
           Case{R"({"type":"call","method":"GetSession","arg":null})", "call GetSession []"},
           // The argument stays text: decoding it is the dispatcher's job.
           Case{R"({"type":"call","method":"X","arg":"not json"})", "call X [not json]"},
           Case{R"({"arg":"","method":"GetSession","type":"call","extra":1})", "call GetSession []"},
           Case{R"({"type":"call","method":"X","arg":{"a":1}})", "err invalid bridge message: \"arg\" must be a string"},
           Case{R"({"type":"call","method":7})", "err invalid bridge message: \"method\" must be a string"},
           Case{R"({"type":"call","method":""})", "err invalid bridge message: \"method\" is missing"},
           Case{R"({"type":"call"})", "err invalid bridge message: \"method\" is missing"},
           Case{R"({"type":"runtime","op":"minimise"})", "runtime minimise"},
           Case{R"({"type":"runtime","op":"toggleMaximise"})", "runtime toggleMaximise"},
           Case{R"({"type":"runtime","op":"quit"})", "runtime quit"},
           Case{R"({"type":"runtime","op":"startDrag"})", "runtime startDrag"},
           Case{R"({"type":"runtime","op":"openExternal","url":"https://example.com/x"})",
                "runtime openExternal https://example.com/x"},
           Case{R"({"type":"runtime","op":"openExternal"})", "err invalid bridge message: \"url\" is missing"},
           Case{R"({"type":"runtime","op":"openExternal","url":["x"]})",
                "err invalid bridge message: \"url\" must be a string"},
           Case{R"({"type":"runtime","op":"Quit"})", "err invalid bridge message: unknown runtime op \"Quit\""},
           Case{R"({"type":"runtime"})", "err invalid bridge message: unknown runtime op \"\""},
           Case{R"({"type":"runtime","op":"a\"b"})", "err invalid bridge message: unknown runtime op \"a\\\"b\""},
           Case{R"({"type":"eval","code":"x"})", "err invalid bridge message: \"type\" must be \"call\" or \"runtime\""},
           Case{R"({"method":"Login"})", "err invalid bridge message: \"type\" must be \"call\" or \"runtime\""},
           Case{R"({"type":1})", "err invalid bridge message: \"type\" must be a string"},
           Case{R"(["call","Login"])", "err invalid bridge message: not an object"},
           Case{R"("call")", "err invalid bridge message: not an object"},
           Case{"", "err invalid bridge message: not JSON"},
           Case{"{", "err invalid bridge message: not JSON"},
           Case{R"({"type":"call","method":"X"} trailing)", "err invalid bridge message: not JSON"},
           Case{std::string(100000, '['), "err invalid bridge message: not JSON"},
       }) {
    // Cut to 80 characters because the bracket row would otherwise print all 100000 on a failure.
    EXPECT_EQ(describe(c.text), c.want) << c.text.substr(0, 80);
  }
}

}  // namespace
}  // namespace ostrel::shell::window
