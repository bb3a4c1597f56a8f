#pragma once
// Parsers of the four geolocation reply shapes. Each reads only the members it
// maps, trims the values and upper-cases the country code; `Source` is left
// for the provider to fill. Pure functions over the reply bytes.
#include <string_view>

#include "common/result.h"
#include "domain/localnetwork/info.h"

namespace ostrel::infra::ipgeo {

using domain::localnetwork::Info;

// {"ip", "country" = the code}; Country stays empty.
Result<Info> parseIPInfo(std::string_view body);
// {"status", "query", "country", "countryCode"}; only "success" counts.
Result<Info> parseIPAPI(std::string_view body);
// {"ip", "country", "country_code"}
Result<Info> parseIPSB(std::string_view body);
// {"ip", "country", "country_iso"}
Result<Info> parseIfconfig(std::string_view body);

// The error of a reply whose `status` is not "success".
extern const Error ErrStatusNotSuccess;

}  // namespace ostrel::infra::ipgeo
