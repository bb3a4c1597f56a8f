/*
 * Runs curl_global_init once per process; concurrent first callers wait until it has finished.
 */
#include "infra/ostrelapi/curl_tls.h"

#include <mutex>

namespace ostrel::infra::ostrelapi {

void curlGlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace ostrel::infra::ostrelapi
