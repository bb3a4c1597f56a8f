/*
 * Callers' arguments pass through here to a shared client, which does the actual querying.
 */
#pragma once
// Normalises my-IP queries before the client. Stateless, thread-safe.
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "domain/myip/client.h"

namespace ostrel::service {

class MyIPService {
 public:
  // The client must not be null: the queries use it without a check.
  explicit MyIPService(std::shared_ptr<const domain::myip::Client> client) : client_(std::move(client)) {}

  Result<domain::myip::QueryResult> Query(const Context& ctx, std::string_view token, std::string_view showIP,
                                          std::string_view countryShort, std::optional<bool> isOnline, int64_t page,
                                          int64_t pageSize) const;
  // As with Query, a blank token returns ErrMissingAuthToken without asking the client.
  Result<std::vector<domain::myip::Country>> QueryCountries(const Context& ctx, std::string_view token,
                                                            std::string_view lang) const;

 private:
  // Shared ownership keeps the client alive as long as the service.
  std::shared_ptr<const domain::myip::Client> client_;
};

}  // namespace ostrel::service
