// ostrel-bench-load: the client side of the forwarding benchmarks.
//
//   ostrel-bench-load bulk --target IP:PORT [--proxy IP:PORT [--proxy-user U]] [--bytes N] [--verify] [--cpu-pid PID]
//   ostrel-bench-load rps  --target IP:PORT [--proxy ...] [--concurrency C] [--seconds S] [--warmup S] [--body N]
//   ostrel-bench-load idle --target HOLD_IP:PORT --proxy IP:PORT --pid PID --stages N1,N2 [--warmup N] [--settle S]
//                          [--reopen]
//   ostrel-bench-load free-ports N
//
// The target is an ostrel-bench-server port. A proxy password is read from
// OSTREL_BENCH_PROXY_PASSWORD. Figures are printed as key=value lines.
#include <cstdio>
#include <exception>
#include <string_view>

#include "common/strings.h"
#include "load/modes.h"
#include "support/describe.h"
#include "platform/broken_pipe.h"
#include "platform/process_limits.h"

int main(int argc, char** argv) {
  using namespace ostrel::bench;
  ostrel::platform::ignoreBrokenPipe();
  ostrel::platform::raiseOpenFileLimit();
  std::string_view mode = argc > 1 ? argv[1] : "";
  try {
    if (mode == "bulk") return runBulk(Args(argc, argv, 2, {"verify"}));
    if (mode == "rps") return runRps(Args(argc, argv, 2));
    if (mode == "idle") return runIdle(Args(argc, argv, 2, {"reopen"}));
    if (mode == "free-ports" && argc == 3) {
      auto n = ostrel::parseInt(argv[2]);
      if (n && *n > 0 && *n < 1000) return runFreePorts(Args(argc, argv, 3), static_cast<int>(*n));
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ostrel-bench-load %s: %s\n", argv[1], describe(e).c_str());
    return 1;
  }
  std::fprintf(stderr, "usage: ostrel-bench-load bulk|rps|idle|free-ports ... (see the head of load/main.cpp)\n");
  return 2;
}
