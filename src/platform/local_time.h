#pragma once
// Wall-clock time in the user's time zone, for logs that people read.
#include <ctime>

namespace ostrel::platform {

struct LocalTime {
  std::tm fields{};
  long utcOffsetSeconds = 0;  // east of UTC is positive
};

// `t` in the local time zone (TZ where it is set), with that zone's offset
// from UTC at that moment (daylight saving included).
LocalTime localTime(std::time_t t);

}  // namespace ostrel::platform
