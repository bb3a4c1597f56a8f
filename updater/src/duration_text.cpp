/*
 * Turns a nanosecond count into short text. durationText takes off the sign, picks the unit by
 * size and leaves the decimals to withFraction; from one second up it splits the whole seconds
 * into hours, minutes and seconds.
 */
#include "duration_text.h"

#include <cstdint>

namespace updater {
namespace {

// "12" + optional "." + the fraction without trailing zeros; `digits` is the
// number of decimal places that `fraction` carries.
std::string withFraction(uint64_t whole, uint64_t fraction, int digits) {
  std::string out = std::to_string(whole);
  if (fraction == 0) return out;
  // Filled from the right so that leading zeros survive: fraction 5000000 with 9 digits becomes
  // "005000000", then "005" once the trailing zeros are cut.
  std::string frac(static_cast<size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i) {
    frac[static_cast<size_t>(i)] = static_cast<char>('0' + fraction % 10);
    fraction /= 10;
  }
  while (!frac.empty() && frac.back() == '0') frac.pop_back();
  return out + "." + frac;
}

}  // namespace

std::string durationText(std::chrono::nanoseconds d) {
  const int64_t count = d.count();
  if (count == 0) return "0s";
  // Unsigned magnitude, so the most negative value does not overflow.
  const uint64_t ns = count < 0 ? uint64_t{0} - static_cast<uint64_t>(count) : static_cast<uint64_t>(count);
  std::string out = count < 0 ? "-" : "";

  constexpr uint64_t kMicro = 1'000, kMilli = 1'000'000, kSecond = 1'000'000'000;
  if (ns < kMicro) return out + std::to_string(ns) + "ns";
  // The digit count must match the divisor: 1500 ns is 1 whole and 500 of 1000, so three places
  // give "1.5".
  if (ns < kMilli) return out + withFraction(ns / kMicro, ns % kMicro, 3) + "\u00b5s";
  if (ns < kSecond) return out + withFraction(ns / kMilli, ns % kMilli, 6) + "ms";

  const uint64_t totalSeconds = ns / kSecond;
  // Only the seconds carry a fraction: 90.5 s leaves 30.5 here and one minute below, giving
  // "1m30.5s".
  const std::string seconds = withFraction(totalSeconds % 60, ns % kSecond, 9) + "s";
  const uint64_t totalMinutes = totalSeconds / 60;
  if (totalMinutes == 0) return out + seconds;
  const uint64_t hours = totalMinutes / 60;
  const std::string minutes = std::to_string(totalMinutes % 60) + "m";
  if (hours == 0) return out + minutes + seconds;
  return out + std::to_string(hours) + "h" + minutes + seconds;
}

}  // namespace updater
