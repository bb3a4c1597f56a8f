#pragma once
// Writes to a pipe whose reader has gone (a log line to a closed standard
// error) fail with an error instead of ending the updater half-way through an
// install. Programs it starts get the default back.
namespace updater {

void ignoreBrokenPipe();

}  // namespace updater
