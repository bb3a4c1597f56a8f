/*
 * Splits a time into local calendar fields and the offset from UTC in seconds, positive east of
 * Greenwich.
 */
#include "platform/local_time.h"

namespace ostrel::platform {

LocalTime localTime(std::time_t t) {
  LocalTime out;
  ::localtime_r(&t, &out.fields);
  out.utcOffsetSeconds = out.fields.tm_gmtoff;
  return out;
}

}  // namespace ostrel::platform
