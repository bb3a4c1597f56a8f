/*
 * Decodes one JSON text from the page into a CallMessage or a RuntimeMessage. parseBridgeMessage
 * checks that the text is an object, then "type" picks the function that reads the remaining
 * members. Every failure goes through invalid(), which gives the errors their common prefix.
 */
#include "shell/window/bridge_message.h"

#include <nlohmann/json.hpp>

#include <array>
#include <utility>

#include "common/json_members.h"

namespace ostrel::shell::window {
namespace {

using json = nlohmann::json;

Error invalid(std::string_view what) { return Error("invalid bridge message: " + std::string(what)); }

// A member that must be a string when present; absent or null reads as "".
Result<std::string> optionalString(const json& msg, const char* key) {
  std::string out;
  OSTREL_CHECK(readMember(msg, key, out, [key](const json&, JsonFault) {
    return invalid(fmt::format("\"{}\" must be a string", key));
  }));
  return out;
}

Result<BridgeMessage> callMessage(const json& msg) {
  OSTREL_TRY(std::string method, optionalString(msg, "method"));
  // A missing, null or empty method all end here. `arg` is passed on as text and not parsed, so
  // malformed JSON inside it goes unnoticed at this stage.
  if (method.empty()) return invalid("\"method\" is missing");
  OSTREL_TRY(std::string arg, optionalString(msg, "arg"));
  return BridgeMessage(CallMessage{std::move(method), std::move(arg)});
}

Result<BridgeMessage> runtimeMessage(const json& msg) {
  // Keep the size equal to the number of entries: a spare slot would have an empty name and match
  // a message without "op".
  static constexpr std::array<std::pair<std::string_view, RuntimeOp>, 5> kOps{{
      {"minimise", RuntimeOp::Minimise},
      {"toggleMaximise", RuntimeOp::ToggleMaximise},
      {"quit", RuntimeOp::Quit},
      {"startDrag", RuntimeOp::StartDrag},
      {"openExternal", RuntimeOp::OpenExternal},
  }};
  OSTREL_TRY(std::string op, optionalString(msg, "op"));
  for (const auto& [name, value] : kOps) {
    if (op != name) continue;
    RuntimeMessage m{value, {}};
    // The other operations ignore a "url" member. Its scheme is not examined here;
    // GtkWindowShell::openExternal does that.
    if (value == RuntimeOp::OpenExternal) {
      OSTREL_TRY(m.url, optionalString(msg, "url"));
      if (m.url.empty()) return invalid("\"url\" is missing");
    }
    return BridgeMessage(std::move(m));
  }
  // Dumping as JSON quotes and escapes the page's text; with the default error handler, invalid
  // UTF-8 would throw.
  return invalid(fmt::format("unknown runtime op {}", json(op).dump(-1, ' ', false, json::error_handler_t::replace)));
}

}  // namespace

Result<BridgeMessage> parseBridgeMessage(std::string_view text) {
  // With exceptions turned off, a syntax error yields a discarded value.
  json msg = json::parse(text.begin(), text.end(), nullptr, false);
  if (msg.is_discarded()) return invalid("not JSON");
  if (!msg.is_object()) return invalid("not an object");
  OSTREL_TRY(std::string type, optionalString(msg, "type"));
  if (type == "call") return callMessage(msg);
  if (type == "runtime") return runtimeMessage(msg);
  return invalid("\"type\" must be \"call\" or \"runtime\"");
}

}  // namespace ostrel::shell::window
