/*
 * Raises the soft descriptor limit; -1 means it could not be read, and a refused raise returns the
 * unchanged soft limit.
 */
#include "support/open_files.h"

#include <sys/resource.h>

namespace ostrel::bench {

long raiseOpenFileLimit() {
  rlimit lim{};
  if (::getrlimit(RLIMIT_NOFILE, &lim) != 0) return -1;
  if (lim.rlim_cur < lim.rlim_max) {
    rlimit want = lim;
    want.rlim_cur = lim.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &want) == 0) lim = want;
  }
  return static_cast<long>(lim.rlim_cur);
}

}  // namespace ostrel::bench
