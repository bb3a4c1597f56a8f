#pragma once
// The my-IP operations MyIPService needs from the remote client.
#include <string_view>
#include <vector>

#include "common/context.h"
#include "common/result.h"
#include "domain/myip/records.h"

namespace ostrel::domain::myip {

// "missing auth token": a blank token, refused before any traffic.
extern const Error ErrMissingAuthToken;

class Client {
 public:
  virtual ~Client() = default;
  virtual Result<QueryResult> Query(const Context& ctx, std::string_view token, const QueryFilter& filter) const = 0;
  virtual Result<std::vector<Country>> QueryCountries(const Context& ctx, std::string_view token,
                                                      std::string_view lang) const = 0;
};

}  // namespace ostrel::domain::myip
