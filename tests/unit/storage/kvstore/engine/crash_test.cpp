// Crash consistency: a child process commits in a loop and is killed with
// SIGKILL at random moments; every reopening must succeed and show exactly
// the state after some committed transaction, never a mix and never less
// than what was already seen committed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <random>
#include <thread>

#include "kv_test_support.h"
#include "storage/kvstore/engine/check.h"

namespace ostrel::kvtest {
namespace {

using storage::kvstore::engine::Bucket;
using storage::kvstore::engine::Options;
using storage::kvstore::engine::Tx;

struct Change {
  std::string key;
  std::optional<std::string> value;  // nullopt: delete
};

// Commit number `n` (from 1) is always the same set of changes, so the
// parent can rebuild the state after any commit.
std::vector<Change> commitChanges(uint64_t n) {
  std::mt19937 rng(static_cast<uint32_t>(n));
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  std::vector<Change> out;
  const int count = pick(1, 30);
  for (int i = 0; i < count; ++i) {
    std::string key = fmt::format("key{:03d}", pick(0, 399));
    if (pick(0, 3) == 0) {
      out.push_back({std::move(key), std::nullopt});
      continue;
    }
    const int size = pick(0, 19) == 0 ? pick(5000, 30000) : pick(0, 300);
    out.push_back({std::move(key), std::string(static_cast<size_t>(size), static_cast<char>('a' + n % 26))});
  }
  return out;
}

void applyToModel(uint64_t n, Model& model) {
  for (const auto& c : commitChanges(n)) {
    if (c.value) {
      model["data"][c.key] = *c.value;
    } else {
      model["data"].erase(c.key);
    }
  }
  model["meta"]["counter"] = std::to_string(n);
}

Status applyToTx(uint64_t n, Tx& tx) {
  OSTREL_TRY(Bucket * data, tx.createBucketIfNotExists("data"));
  for (const auto& c : commitChanges(n)) OSTREL_CHECK(c.value ? data->put(c.key, *c.value) : data->del(c.key));
  OSTREL_TRY(Bucket * meta, tx.createBucketIfNotExists("meta"));
  return meta->put("counter", std::to_string(n));
}

uint64_t counterOf(const Model& m) {
  auto it = m.find("meta");
  return it == m.end() ? 0 : std::stoull(it->second.at("counter"));
}

Result<uint64_t> readCounter(storage::kvstore::engine::DB& db) {
  uint64_t n = 0;
  OSTREL_CHECK(db.view([&](Tx& tx) -> Status {
    OSTREL_TRY(Bucket * meta, tx.bucket("meta"));
    if (meta == nullptr) return ok();
    OSTREL_TRY(auto v, meta->get("counter"));
    if (v) n = std::stoull(std::string(*v));
    return ok();
  }));
  return n;
}

// The child: commits one transaction after another until it is killed,
// with a byte on `progress` after each (never blocking on a full pipe).
[[noreturn]] void commitForever(const std::string& path, int progress) {
  ::fcntl(progress, F_SETFL, O_NONBLOCK);
  auto db = storage::kvstore::engine::DB::open(path, Options{.lockTimeout = std::chrono::seconds(5)});
  if (!db) ::_exit(2);
  auto n = readCounter(**db);
  if (!n) ::_exit(3);
  for (uint64_t i = *n + 1;; ++i) {
    if (!(*db)->update([i](Tx& tx) { return applyToTx(i, tx); })) ::_exit(4);
    (void)!::write(progress, "c", 1);
  }
}

// Waits (up to 20 s) for the child's first commit, then drains the pipe.
bool waitForCommit(int progress) {
  pollfd p{progress, POLLIN, 0};
  if (::poll(&p, 1, 20000) != 1) return false;
  char buf[256];
  return ::read(progress, buf, sizeof buf) > 0;
}

using CrashTest = StoreTest;

TEST_F(CrashTest, EveryReopeningAfterSigkillShowsACommittedState) {
  // A killed process leaves its writes in the page cache, so flushes play no
  // part here; memory-backed files keep the rounds fast.
  std::optional<TempDir> shm;
  if (::access("/dev/shm", W_OK) == 0) shm.emplace("/dev/shm");
  const std::string path = shm ? shm->file("crash.db") : dir_.file("crash.db");
  tracked_.push_back(path);
  std::mt19937 rng(20240611);
  Model model;  // the state after commit counterOf(model)
  uint64_t lastSeen = 0;
  constexpr int kKills = 300;
  for (int round = 0; round < kKills; ++round) {
    int progress[2];
    ASSERT_EQ(::pipe(progress), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(progress[0]);
      commitForever(path, progress[1]);
    }
    ::close(progress[1]);
    // Past its first commit, the child is killed at a random moment of the
    // commits that follow.
    const bool committed = waitForCommit(progress[0]);
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 8000)(rng)));
    ::kill(child, SIGKILL);
    ::close(progress[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child that ended by itself hit an error.
    ASSERT_TRUE(WIFSIGNALED(status)) << "child exit status " << WEXITSTATUS(status) << " in round " << round;
    ASSERT_TRUE(committed) << "no commit within 20 s in round " << round;

    auto db = storage::kvstore::engine::DB::open(path);
    ASSERT_TRUE(db) << "round " << round << ": " << db.error().message();
    auto n = readCounter(**db);
    ASSERT_TRUE(n) << n.error().message();
    ASSERT_GE(*n, lastSeen) << "a committed transaction was lost in round " << round;
    while (counterOf(model) < *n) applyToModel(counterOf(model) + 1, model);
    lastSeen = *n;
    ASSERT_EQ(engineDump(**db), modelDump(model)) << "round " << round << ", commit " << *n;
    ASSERT_TRUE((*db)->view([&](Tx& tx) -> Status {
      OSTREL_TRY(auto report, storage::kvstore::engine::check(tx));
      return report.sound() ? ok() : Status(Error(report.problems.front()));
    })) << "round " << round;
  }
  // Every child committed at least once before it was killed.
  EXPECT_GE(lastSeen, static_cast<uint64_t>(kKills));
}

}  // namespace
}  // namespace ostrel::kvtest
