/*
 * Blocks SIGINT and SIGTERM in the constructor so they stay pending, then takes one with sigwait;
 * both steps use stopSet, so they cannot disagree.
 */
#include "platform/stop_signals.h"

#include <pthread.h>
#include <signal.h>

namespace ostrel::platform {

namespace {

sigset_t stopSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

StopSignals::StopSignals() {
  const sigset_t set = stopSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int StopSignals::wait() const {
  const sigset_t set = stopSet();
  int sig = 0;
  sigwait(&set, &sig);
  return sig;
}

}  // namespace ostrel::platform
