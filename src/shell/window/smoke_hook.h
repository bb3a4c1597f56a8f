#pragma once
// A test hook for the desktop smoke test: when the program is built with
// OSTREL_SMOKE_HOOK and OSTREL_SMOKE_SCRIPT names a file, that file's text is
// run in the page once our page has loaded (its "load" event has fired), as
// the body of an async function, and its outcome is printed on standard
// output as one line:
//   "smoke: " + the returned value as JSON, or
//   "smoke-error: " + the message of the exception.
// Without the build option this does nothing, whatever the environment says.
#include <webkit2/webkit2.h>

namespace ostrel::shell::window {

void runSmokeScript(WebKitWebView* view);

}  // namespace ostrel::shell::window
