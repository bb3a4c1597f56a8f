#include "platform/local_time.h"

namespace ostrel::platform {

LocalTime localTime(std::time_t t) {
  LocalTime out;
  ::localtime_r(&t, &out.fields);
  // The C runtime keeps no offset in the fields: the local fields read as if
  // they were UTC lie that far from the moment itself.
  std::tm asUtc = out.fields;
  out.utcOffsetSeconds = static_cast<long>(::_mkgmtime(&asUtc) - t);
  return out;
}

}  // namespace ostrel::platform
