#pragma once
// Browser mode of the program: the user interface served over loopback HTTP
// to the user's own browser (or a test's) instead of a window.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "backend/dispatcher.h"
#include "backend/event_bus.h"
#include "shell/serve/serve_options.h"

namespace ostrel::shell::serve {

// Starts the server on 127.0.0.1 (its start stores the dispatcher's start-up
// context and a file dialog that explains there is none), writes the one line
// "ostrel-desktop serving on http://127.0.0.1:PORT/#token=TOKEN" to `out`, and blocks until a quit is asked for: by the page, by SIGINT or
// SIGTERM, or by requestQuit(). Then stops the server (the start-up context
// is cancelled, running calls end) and returns the exit status: 0, or 1 when
// the server could not start, with "Error: " and the reason on standard error.
int runBrowserMode(backend::Dispatcher& dispatcher, backend::EventBus& bus, const ServeOptions& opts,
                   std::FILE* out = stdout);

// The open-file dialog of a program whose pages are in a browser: the
// system's own, where it has one (Windows); elsewhere it fails with a text
// that says there is none.
std::shared_ptr<backend::FileDialog> systemFileDialog();

// Ends the running browser mode; when none runs yet, the next one ends as
// soon as it has started. Thread-safe; for the program's own code (a signal
// handler must not call it, browser mode handles SIGINT/SIGTERM itself).
void requestQuit();

// While browser mode runs: OSTREL_SERVE=1 with its port and token as
// "NAME=value" entries, for the environment of a program that must come back
// on the same address (the updater restarts this one). Empty otherwise.
std::vector<std::string> handoffEnvironment();

}  // namespace ostrel::shell::serve
