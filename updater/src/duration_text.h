#pragma once
#include <chrono>
#include <string>

namespace updater {

// A duration the way the log and error texts write it: hours, minutes and
// seconds with the zero units inside kept ("2m0s", "1m30s", "1h0m0s", "45s",
// "0s", "1.5s"); below one second in ms, µs or ns ("250ms").
std::string durationText(std::chrono::nanoseconds d);

}  // namespace updater
