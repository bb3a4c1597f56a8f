#pragma once
// Writes to a pipe or socket whose reader has gone.
namespace ostrel::platform {

// Makes such a write fail with an error instead of ending the process. On
// Linux that is SIGPIPE, raised by a relay's splice towards a client that
// reset or by a log line to a closed standard error. Call it first thing in
// main, before any thread starts; programs we start get the default back.
void ignoreBrokenPipe();

}  // namespace ostrel::platform
