// The same random puts, deletes and bucket deletions applied to a std::map
// model and to the engine, across many transactions (some rolled back) and
// reopenings; both must hold the same at every reopening, and the
// independent reader must read the same from the final file.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "independent_reader.h"
#include "kv_test_support.h"
#include "support/child_process.h"

namespace ostrel::kvtest {
namespace {

using storage::kvstore::engine::Bucket;
using storage::kvstore::engine::Options;
using storage::kvstore::engine::Tx;

// A slash separates nesting levels. The same strings serve as keys of the model, so a nested
// bucket is a separate entry there.
const std::vector<std::string> kBuckets = {"a", "a/nested", "b", "c"};

// Opens the bucket at `path`, creating each missing level. For "a/nested" the first round takes
// "a" and moves `start` to 2; the second finds no slash, takes "nested" up to the end and sets
// `start` to 9, past the size of 8, which ends the loop.
Result<Bucket*> bucketAt(Tx& tx, const std::string& path) {
  Bucket* b = &tx.root();
  for (size_t start = 0; start <= path.size();) {
    size_t slash = std::min(path.find('/', start), path.size());
    OSTREL_TRY(b, b->createBucketIfNotExists(path.substr(start, slash - start)));
    start = slash + 1;
  }
  return b;
}

// One generator, seeded once, makes every choice, so a seed replays the same run with the same
// standard library. Adding or reordering draws changes all that follow.
class RandomChanges {
 public:
  explicit RandomChanges(uint32_t seed) : rng_(seed) {}

  // One transaction's worth of changes, applied to `tx` and to `model`.
  Status apply(Tx& tx, Model& model) {
    const int ops = pick(1, 80);
    for (int i = 0; i < ops; ++i) {
      const std::string& path = kBuckets[pick(0, static_cast<int>(kBuckets.size()) - 1)];
      // Out of 100: 0 and 1 drop the bucket, 2 to 34 delete a key, the rest put one. For "a", 0
      // and 1 fall through to a key delete.
      const int what = pick(0, 99);
      if (what < 2 && path != "a") {
        // Dropping a whole bucket; "a" stays, so "a/nested" has a parent.
        OSTREL_CHECK(dropBucket(tx, path));
        // Nested buckets go with their parent. The added slash spares a sibling whose name merely
        // begins the same way.
        std::erase_if(model, [&](const auto& kv) { return kv.first == path || kv.first.starts_with(path + "/"); });
        continue;
      }
      // This may create a bucket just for a delete, while the model gains no entry, so the dumps
      // can agree only if an empty bucket leaves no trace in them.
      OSTREL_TRY(Bucket * b, bucketAt(tx, path));
      // The small key range makes overwrites and successful deletes frequent; the larger one lets
      // "a" grow a bigger tree.
      const std::string key = randomKey(path == "a" ? 3000 : 300);
      if (what < 35) {
        OSTREL_CHECK(b->del(key));
        if (auto it = model.find(path); it != model.end()) it->second.erase(key);
      } else {
        const std::string value = randomValue();
        OSTREL_CHECK(b->put(key, value));
        model[path][key] = value;
      }
    }
    return ok();
  }

  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

 private:
  // Deleting an absent bucket would be an error, so its presence is checked first and absence
  // counts as done.
  static Status dropBucket(Tx& tx, const std::string& path) {
    Bucket* parent = &tx.root();
    std::string name = path;
    if (auto slash = path.rfind('/'); slash != std::string::npos) {
      OSTREL_TRY(parent, bucketAt(tx, path.substr(0, slash)));
      name = path.substr(slash + 1);
    }
    OSTREL_TRY(Bucket * existing, parent->bucket(name));
    return existing != nullptr ? parent->deleteBucket(name) : ok();
  }

  // A number always gives the same key, so `space` bounds the distinct keys: 3 gives "k000003", 4
  // the long prefix and "4", 5 the byte 0x85 and "5".
  std::string randomKey(int space) {
    const int n = pick(0, space - 1);
    // Some keys share long prefixes, some hold bytes above 0x7f.
    switch (n % 3) {
      case 0: return fmt::format("k{:06d}", n);
      case 1: return fmt::format("shared-prefix-of-some-length/{}", n);
      default: return std::string(1, static_cast<char>(0x80 + n % 128)) + std::to_string(n);
    }
  }

  // Sizes are 70% up to 40 bytes, 20% up to 1000, 8% up to 6000 and 2% from 10000, which is more
  // than the largest page size used here.
  std::string randomValue() {
    const int r = pick(0, 99);
    const int size = r < 70 ? pick(0, 40) : r < 90 ? pick(100, 1000) : r < 98 ? pick(1000, 6000) : pick(10000, 40000);
    std::string v(static_cast<size_t>(size), '\0');
    for (auto& c : v) c = static_cast<char>(pick(0, 255));
    return v;
  }

  std::mt19937 rng_;
};

struct Params {
  uint32_t pageSize;
  uint32_t seed;
};

// GoogleTest finds this by argument-dependent lookup; without it a failure would show the struct
// as raw bytes.
void PrintTo(const Params& p, std::ostream* os) { *os << "page size " << p.pageSize << ", seed " << p.seed; }

class DifferentialTest : public StoreTest, public ::testing::WithParamInterface<Params> {};

TEST_P(DifferentialTest, RandomChangesMatchAMapModel) {
  const std::string path = track("diff.db");
  RandomChanges changes(GetParam().seed);
  Model model;
  int committed = 0;
  for (int reopen = 0; reopen < 10; ++reopen) {
    auto db = openOrDie(path, Options{.pageSize = GetParam().pageSize});
    ASSERT_TRUE(db);
    ASSERT_EQ(engineDump(*db), modelDump(model)) << "after reopening " << reopen;
    for (int t = 0; t < 25; ++t) {
      // Changes go to a copy, which replaces the model only after a commit; an abandoned
      // transaction thus leaves the model as it was.
      Model staged = model;
      const bool abandon = changes.pick(0, 9) == 0;
      Status st = db->update([&](Tx& tx) -> Status {
        OSTREL_CHECK(changes.apply(tx, staged));
        // The error comes after all changes were applied, so the rollback has a full transaction
        // to undo.
        return abandon ? Status(Error("abandoned")) : ok();
      });
      ASSERT_EQ(static_cast<bool>(st), !abandon) << (st ? "" : st.error().message());
      if (st) {
        model = std::move(staged);
        ++committed;
      }
    }
    ASSERT_EQ(engineDump(*db), modelDump(model)) << "before closing " << reopen;
  }
  // Of 250 transactions about 225 should commit; the floor catches a run that mostly rolled back.
  EXPECT_GT(committed, 150);
  // The last `db` was closed at the end of its loop round, so the file is read in its final state.
  expectIndependentDump(path, modelDump(model));
#ifdef OSTREL_KV_TOOL
  auto tool = testing::run({OSTREL_KV_TOOL, "check", path});
  EXPECT_EQ(tool.status, 0) << tool.out;
#endif
}

// Test names may hold only letters, digits and underscores, hence a form such as "page4096_seed1".
std::string paramName(const ::testing::TestParamInfo<Params>& p) {
  return fmt::format("page{}_seed{}", p.param.pageSize, p.param.seed);
}

INSTANTIATE_TEST_SUITE_P(Seeds, DifferentialTest,
                         ::testing::Values(Params{4096, 1}, Params{4096, 2}, Params{1024, 3}, Params{8192, 4}),
                         paramName);

}  // namespace
}  // namespace ostrel::kvtest
