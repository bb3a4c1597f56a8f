/*
 * Sets out the pool queries as pure virtual const calls, so a service can work through a const
 * reference to whichever implementation it is given.
 */
#pragma once
// The pool operations IPPoolService needs from the remote client.
#include <string_view>

#include "common/context.h"
#include "common/result.h"
#include "domain/ippool/records.h"

namespace ostrel::domain::ippool {

class Client {
 public:
  virtual ~Client() = default;
  virtual Result<QueryResult> Query(const Context& ctx, std::string_view token, const QueryFilter& filter) const = 0;
  virtual Result<OptionResult> QueryOptions(const Context& ctx, std::string_view token,
                                            const OptionFilter& filter) const = 0;
  // Takes no token, unlike the two calls above, so it can be made without one.
  virtual Result<RegionResult> QueryRegions(const Context& ctx) const = 0;
};

}  // namespace ostrel::domain::ippool
