// kvstore_lock_holder FILE: the other process of the lock tests. Opens the
// store file FILE for writing, so that it holds the file's lock, prints "held"
// and waits to be killed; prints "failed: ..." and ends with status 1 when the
// file does not open. A program of its own, so the tests start it the same
// way on every system (Windows has no fork).
#include <chrono>
#include <cstdio>
#include <thread>

#include "storage/kvstore/engine/db.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kvstore_lock_holder FILE\n");
    return 2;
  }
  // The test has just closed the file itself: no real wait.
  auto db = ostrel::storage::kvstore::engine::DB::open(
      argv[1], ostrel::storage::kvstore::engine::Options{.lockTimeout = std::chrono::seconds(10)});
  if (!db) {
    std::printf("failed: %s\n", db.error().message().c_str());
    return 1;
  }
  std::printf("held\n");
  std::fflush(stdout);
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}
