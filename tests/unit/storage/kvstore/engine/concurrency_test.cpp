// Readers beside the writer, and the file lock between processes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "kv_test_support.h"
#include "storage/kvstore/engine/errors.h"
#include "support/child_process.h"

namespace ostrel::kvtest {
namespace {

using storage::kvstore::engine::Bucket;
using storage::kvstore::engine::DB;
using storage::kvstore::engine::Options;
using storage::kvstore::engine::Tx;
using namespace std::chrono_literals;

constexpr int kKeys = 200;

Status writeGeneration(Tx& tx, int generation) {
  OSTREL_TRY(Bucket * b, tx.createBucketIfNotExists("gen"));
  // Values of varying size so that pages split, merge and move.
  for (int i = 0; i < kKeys; ++i) {
    OSTREL_CHECK(b->put(fmt::format("{:04d}", i), fmt::format("{}:{}", generation, std::string((generation + i) % 300, 'g'))));
  }
  return ok();
}

// Every value of a snapshot carries the same generation.
Result<int> readGeneration(Tx& tx) {
  OSTREL_TRY(Bucket * b, tx.bucket("gen"));
  if (b == nullptr) return Error("no bucket");
  int generation = -1;
  int count = 0;
  OSTREL_CHECK(b->forEach([&](const Bucket::Entry& e) -> Status {
    const int g = std::stoi(std::string(e.value.substr(0, e.value.find(':'))));
    if (generation >= 0 && g != generation) return errorf("mixed generations {} and {}", generation, g);
    generation = g;
    ++count;
    return ok();
  }));
  if (count != kKeys) return errorf("{} keys", count);
  return generation;
}

using ConcurrencyTest = StoreTest;

// Long-lived readers keep their snapshot while the writer commits over and
// over: the pages they still read are not handed out again until they end.
TEST_F(ConcurrencyTest, ReadersKeepTheirSnapshotWhileTheWriterCommits) {
  auto db = openOrDie(track("readers.db"));
  ASSERT_TRUE(db->update([](Tx& tx) { return writeGeneration(tx, 0); }));
  std::atomic<bool> stop{false};
  std::atomic<int> snapshots{0};
  std::atomic<bool> failed{false};
  std::vector<std::string> failures(3);
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&, r] {
      while (!stop) {
        auto tx = db->begin(false);
        auto fail = [&](std::string why) {
          failures[r] = std::move(why);
          failed = true;
        };
        if (!tx) return fail(tx.error().message());
        // One value now, the rest after the writer has moved on: pages not
        // read yet must still hold this snapshot.
        auto b = (*tx)->bucket("gen");
        auto v = b && *b ? (*b)->get("0199") : Result<std::optional<std::string_view>>(Error("no bucket"));
        if (!v || !*v) return fail("first read failed");
        const int first = std::stoi(std::string(**v));
        std::this_thread::sleep_for(2ms);
        auto all = readGeneration(**tx);
        if (!all || *all != first) {
          return fail(!all ? all.error().message() : fmt::format("snapshot moved from {} to {}", first, *all));
        }
        ++snapshots;
      }
    });
  }
  // At least 60 commits, and on until the readers have seen some snapshots.
  int last = 0;
  while (last < 60 || (snapshots < 20 && !failed)) {
    ++last;
    Status st = db->update([last](Tx& tx) { return writeGeneration(tx, last); });
    ASSERT_TRUE(st) << st.error().message();
  }
  stop = true;
  for (auto& t : readers) t.join();
  for (const auto& f : failures) EXPECT_EQ(f, "");
  ASSERT_TRUE(db->view([last](Tx& tx) -> Status {
    OSTREL_TRY(int g, readGeneration(tx));
    return g == last ? ok() : Status(errorf("generation {}, not {}", g, last));
  }));
}

// A snapshot opened before a write stays readable after it, even once the
// freed pages would be reused by later writes.
TEST_F(ConcurrencyTest, PagesFreedUnderAnOpenReaderAreNotReused) {
  auto db = openOrDie(track("pending.db"));
  ASSERT_TRUE(db->update([](Tx& tx) { return writeGeneration(tx, 0); }));
  auto old = db->begin(false);
  ASSERT_TRUE(old);
  for (int g = 1; g <= 5; ++g) ASSERT_TRUE(db->update([g](Tx& tx) { return writeGeneration(tx, g); }));
  auto g = readGeneration(**old);
  ASSERT_TRUE(g) << g.error().message();
  EXPECT_EQ(*g, 0);
}

// The second writer waits for the first instead of interleaving.
TEST_F(ConcurrencyTest, WritersTakeTurns) {
  auto db = openOrDie(track("writers.db"));
  constexpr int kPerThread = 50;
  std::vector<std::thread> writers;
  for (int w = 0; w < 2; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; i < kPerThread; ++i) {
        Status st = db->update([&](Tx& tx) -> Status {
          OSTREL_TRY(Bucket * b, tx.createBucketIfNotExists("count"));
          OSTREL_TRY(auto v, b->get("n"));
          const int n = v ? std::stoi(std::string(*v)) : 0;
          OSTREL_CHECK(b->put(fmt::format("w{}-{}", w, i), "x"));
          return b->put("n", std::to_string(n + 1));
        });
        ASSERT_TRUE(st) << st.error().message();
      }
    });
  }
  for (auto& t : writers) t.join();
  ASSERT_TRUE(db->view([](Tx& tx) -> Status {
    OSTREL_TRY(Bucket * b, tx.bucket("count"));
    OSTREL_TRY(auto v, b->get("n"));
    return v == std::to_string(2 * kPerThread) ? ok() : Status(Error("lost update"));
  }));
}

// Another process holding the file keeps us out until the time limit, and
// the lock goes with it. The holder is a program of its own (lock_holder.cpp).
// A killed process's lock may go a moment after its end is seen (under wine,
// which closes its handles later; Windows too unlocks "as resources allow"),
// hence the wait on the last open. Under wine, LockFileEx is shown as wine
// keeps it between its own processes, not as a Windows file system does.
TEST_F(ConcurrencyTest, AnotherProcessHoldingTheFileKeepsUsOutUntilTheTimeLimit) {
  const std::string path = track("locked.db");
  openOrDie(path).reset();
  testing::ChildProcess holder({KV_LOCK_HOLDER, path}, testing::ChildProcess::PipedOutput{});
  ASSERT_TRUE(holder.started());
  ASSERT_EQ(holder.readLine(), "held");

  for (bool readOnly : {false, true}) {
    const auto start = std::chrono::steady_clock::now();
    auto db = DB::open(path, Options{.lockTimeout = 300ms, .readOnly = readOnly});
    const auto waited = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(db);
    EXPECT_TRUE(is(db.error(), storage::kvstore::engine::ErrTimeout)) << db.error().message();
    EXPECT_GE(waited, 300ms);
  }
  holder.kill();
  holder.wait();
  auto db = openOrDie(path, Options{.lockTimeout = 10s});
  EXPECT_TRUE(db);
}

}  // namespace
}  // namespace ostrel::kvtest
