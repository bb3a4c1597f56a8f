#pragma once
// The public IP and country of the machine's own connection.
#include <string>

#include "common/context.h"
#include "common/result.h"

namespace ostrel::domain::localnetwork {

struct Info {
  std::string IP;
  std::string Country;
  std::string CountryCode;  // two letters, upper case
  bool Eligible = true;
  std::string NotEligibleReason;  // "not eligible" when Eligible is false
  std::string Source;             // name of the provider that answered
};

// One geolocation service. Thread-safe.
class Provider {
 public:
  virtual ~Provider() = default;
  virtual Result<Info> Detect(const Context& ctx) const = 0;
  virtual std::string Name() const = 0;
};

}  // namespace ostrel::domain::localnetwork
