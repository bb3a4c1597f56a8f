#pragma once
// The app:// scheme: the embedded user interface as the web root of
// app://localhost/.
#include <webkit2/webkit2.h>

#include "shell/window/window_shell.h"

namespace ostrel::shell::window {

// Registers "app" on `context` as a secure, CORS-enabled scheme (never as
// "local", which would break module scripts loaded with crossorigin) served
// by `resolve`. `resolve` must outlive the context.
void registerAppScheme(WebKitWebContext* context, const AssetResolver* resolve);

}  // namespace ostrel::shell::window
