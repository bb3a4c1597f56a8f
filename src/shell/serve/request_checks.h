#pragma once
// The checks every request to the browser-mode server passes, and the small
// text rules of its answers; pure functions over header values.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/error.h"

namespace ostrel::shell::serve {

// The Host header names this server as the page sees it: "127.0.0.1:PORT" or
// "localhost:PORT". Anything else (a rebinding DNS name, another port, no
// port) is refused.
bool hostAllowed(std::string_view host, uint16_t port);

// An Origin header, when a request carries one, is this server's own origin:
// "http://127.0.0.1:PORT" or "http://localhost:PORT".
bool originAllowed(std::string_view origin, uint16_t port);

// "Bearer TOKEN" (scheme in any case) with the expected token, compared in
// constant time.
bool bearerMatches(std::string_view authorization, std::string_view token);

// The request target's query carries "token=TOKEN" (percent-decoded) with
// the expected token, compared in constant time. Only the event stream takes
// it this way: EventSource cannot send headers.
bool queryTokenMatches(std::string_view target, std::string_view token);

// The HTTP status of a method's failure: 400 for a request that could not be
// decoded, else 500.
unsigned failureStatus(const Error& err);

// One Server-Sent Event: "event: NAME\ndata: PAYLOAD\n\n". Line breaks in the
// name or the payload would split the event; in JSON text they can only be
// white space, so they become spaces.
std::string eventMessage(std::string_view name, std::string_view payload);

}  // namespace ostrel::shell::serve
