/*
 * Both queries trim their text arguments and refuse a blank token before the client is reached.
 */
#include "service/myip_service.h"

#include "common/strings.h"

namespace ostrel::service {

using namespace domain::myip;

Result<QueryResult> MyIPService::Query(const Context& ctx, std::string_view token, std::string_view showIP,
                                       std::string_view countryShort, std::optional<bool> isOnline, int64_t page,
                                       int64_t pageSize) const {
  std::string tok = trim(token);
  // The check follows the trim, so a token of spaces counts as missing.
  if (tok.empty()) return ErrMissingAuthToken;
  if (page <= 0) page = 1;
  if (pageSize <= 0) pageSize = 20;
  // Sizes end up between 1 and 200: -5 becomes 20, 1000 becomes 200.
  if (pageSize > 200) pageSize = 200;
  // isOnline goes through as given, so an unset value stays distinct from false.
  return client_->Query(ctx, tok, QueryFilter{trim(showIP), trim(countryShort), isOnline, page, pageSize});
}

Result<std::vector<Country>> MyIPService::QueryCountries(const Context& ctx, std::string_view token,
                                                         std::string_view lang) const {
  std::string tok = trim(token);
  if (tok.empty()) return ErrMissingAuthToken;
  return client_->QueryCountries(ctx, tok, trim(lang));
}

}  // namespace ostrel::service
