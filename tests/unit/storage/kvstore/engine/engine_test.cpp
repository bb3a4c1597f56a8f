// The engine through its public operations: values, buckets (inline, paged,
// nested), overflow values, deletes that free pages, transactions and their
// errors. Every file is checked after each test by both checkers.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

#include "kv_test_support.h"
#include "platform/path_text.h"
#include "storage/kvstore/engine/check.h"
#include "storage/kvstore/engine/errors.h"
#include "storage/kvstore/engine/file.h"
#include "storage/kvstore/engine/meta.h"

namespace ostrel::kvtest {
namespace {

using storage::kvstore::engine::Bucket;
using storage::kvstore::engine::DB;
using storage::kvstore::engine::Options;
using storage::kvstore::engine::Tx;

// Binary mode keeps Windows from translating line ends, which would shift the offsets the tests
// compute.
std::string readAll(const std::string& path) {
  std::ifstream in(platform::pathFromUtf8(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

uint64_t fileSize(const std::string& path) { return std::filesystem::file_size(platform::pathFromUtf8(path)); }

// Gives nullopt for a missing bucket as well as for a missing key, and an empty string for a key
// stored with no value. The value is copied inside the transaction because the view returned by
// `get` does not own its bytes.
std::optional<std::string> getValue(DB& db, std::string_view bucket, std::string_view key) {
  std::optional<std::string> out;
  Status st = db.view([&](Tx& tx) -> Status {
    OSTREL_TRY(Bucket * b, tx.bucket(bucket));
    if (b == nullptr) return ok();
    OSTREL_TRY(auto v, b->get(key));
    if (v) out = std::string(*v);
    return ok();
  });
  EXPECT_TRUE(st) << st.error().message();
  return out;
}

// The raw entry of a top-level bucket: its 16-byte header and inline image.
std::string bucketEntry(DB& db, std::string_view name) {
  std::string raw;
  Status st = db.view([&](Tx& tx) -> Status {
    auto c = tx.root().cursor();
    OSTREL_TRY(bool found, c.seek(name));
    // The cursor stops at the first key not less than `name`, so the key itself must be compared.
    // An absent bucket, or a plain value of that name, leaves `raw` empty.
    if (found && c.key() == name && c.isBucket()) raw = c.value();
    return ok();
  });
  EXPECT_TRUE(st) << st.error().message();
  return raw;
}

// The entry begins with the bucket's root page id, which is 0 when the bucket is stored inline. An
// entry too short to hold an id gives all ones, so a missing bucket is never taken for an inline
// one.
uint64_t entryRoot(const std::string& entry) {
  return entry.size() >= 8 ? storage::kvstore::engine::load<uint64_t>(reinterpret_cast<const uint8_t*>(entry.data())) : ~0ULL;
}

// Runs the consistency check in a read transaction of its own, so the counts describe the last
// committed state. A failure to run it is recorded here, and the caller then gets a default
// report.
storage::kvstore::engine::CheckReport report(DB& db) {
  storage::kvstore::engine::CheckReport out;
  Status st = db.view([&](Tx& tx) -> Status {
    OSTREL_TRY(out, storage::kvstore::engine::check(tx));
    return ok();
  });
  EXPECT_TRUE(st) << st.error().message();
  return out;
}

using EngineTest = StoreTest;

TEST_F(EngineTest, NewFileHasTwoMetasAnEmptyRootAndIsKeptAt32KiB) {
  const std::string path = track("new.db");
  {
    auto db = openOrDie(path);
    ASSERT_TRUE(db);
    EXPECT_EQ(db->pageSize(), 4096u);
    auto r = report(*db);
    // The four pages are the two metas, the freelist on page 2 and the root on page 3, as the
    // metas read below confirm.
    EXPECT_EQ(r.pages, 4u);
    EXPECT_EQ(r.keys + r.buckets, 0u);
  }
  // Four pages need only 16384 bytes, yet the file is kept at twice that. The size is taken after
  // the inner scope has closed the database.
  EXPECT_EQ(fileSize(path), 32768u);
  const std::string bytes = readAll(path);
  for (uint64_t txid : {0, 1}) {
    // Each meta sits 16 bytes into its page, so the second is read from offset 4096 + 16 = 4112.
    auto meta = storage::kvstore::engine::decodeMeta(
        std::span(reinterpret_cast<const uint8_t*>(bytes.data()) + txid * 4096 + 16, 64));
    ASSERT_TRUE(meta) << meta.error().message();
    // Page 0 carries transaction 0 and page 1 transaction 1.
    EXPECT_EQ(meta->txid, txid);
    EXPECT_EQ(meta->root, 3u);
    EXPECT_EQ(meta->freelist, 2u);
    // `pgid` is one past the highest page in use, which is why it equals the page count.
    EXPECT_EQ(meta->pgid, 4u);
  }
}

TEST_F(EngineTest, ValuesRoundTripAcrossReopening) {
  const std::string path = track("values.db");
  {
    auto db = openOrDie(path);
    ASSERT_TRUE(putValue(*db, "b", "k", "v1"));
    ASSERT_TRUE(putValue(*db, "b", "k", "v2"));  // replaced
    ASSERT_TRUE(putValue(*db, "b", "empty", ""));
    // The explicit length is needed: the key begins with a zero byte, at which a C string would
    // end.
    ASSERT_TRUE(putValue(*db, "b", std::string("\x00\xff", 2), "binary"));
  }
  auto db = openOrDie(path);
  EXPECT_EQ(getValue(*db, "b", "k"), "v2");
  EXPECT_EQ(getValue(*db, "b", "empty"), "");  // present, not absent
  EXPECT_EQ(getValue(*db, "b", std::string("\x00\xff", 2)), "binary");
  EXPECT_EQ(getValue(*db, "b", "missing"), std::nullopt);
  EXPECT_EQ(getValue(*db, "nobucket", "k"), std::nullopt);
  ASSERT_TRUE(db->update([](Tx& tx) -> Status {
    OSTREL_TRY(Bucket * b, tx.bucket("b"));
    OSTREL_CHECK(b->del("k"));
    // Deleting a key that does not exist succeeds and must not disturb the commit.
    return b->del("never-there");
  }));
  EXPECT_EQ(getValue(*db, "b", "k"), std::nullopt);
}

TEST_F(EngineTest, CursorWalksKeysInByteOrderAcrossPages) {
  const std::string path = track("order.db");
  auto db = openOrDie(path, Options{.pageSize = 1024});
  std::vector<std::string> keys;
  // Every third key starts with 0xf0, the others with a letter from a to g: 0 gives 0xf0 and
  // "00000", 1 gives "b00001".
  for (int i = 0; i < 600; ++i) keys.push_back(fmt::format("{:c}{:05d}", static_cast<char>(i % 3 == 0 ? 0xf0 : 'a' + i % 7), i));
  // A single zero byte has to sort before all the others.
  keys.push_back(std::string(1, '\0'));
  std::vector<std::string> shuffled = keys;
  // Insertion in a fixed random order makes the tree do the sorting; the constant seed keeps a
  // failure repeatable.
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
  ASSERT_TRUE(db->update([&](Tx& tx) -> Status {
    OSTREL_TRY(Bucket * b, tx.createBucket("order"));
    for (const auto& k : shuffled) OSTREL_CHECK(b->put(k, "v" + k));
    return ok();
  }));
  // The expected order is spelled out in unsigned bytes. Comparing plain chars would put the 0xf0
  // keys before the letters wherever char is signed.
  std::sort(keys.begin(), keys.end(), [](const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return static_cast<uint8_t>(x) < static_cast<uint8_t>(y); });
  });
  std::vector<std::string> seen;
  ASSERT_TRUE(db->view([&](Tx& tx) -> Status {
    OSTREL_TRY(Bucket * b, tx.bucket("order"));
    OSTREL_CHECK(b->forEach([&](const Bucket::Entry& e) -> Status {
      // Each value embeds its key, so an entry paired with the wrong value shows up.
      if (e.value != "v" + std::string(e.key)) return Error("value of " + std::string(e.key));
      seen.emplace_back(e.key);
      return ok();
    }));
    // seek stands on the first key not less than the one asked for.
    auto c = b->cursor();
    OSTREL_TRY(bool found, c.seek("b"));
    // The key found should be "b00001", the smallest one starting with b.
    if (!found || c.key() != *std::lower_bound(keys.begin(), keys.end(), std::string("b"))) return Error("seek b");
    // No key starts with a byte above 0xf0, so nothing is left to stand on and `seek` reports
    // false.
    OSTREL_TRY(found, c.seek(std::string(1, '\xff')));
    if (found) return Error("seek past the end");
    return ok();
  }));
  EXPECT_EQ(seen, keys);
}

TEST_F(EngineTest, SmallBucketsAreInlineUntilTheyOutgrowAQuarterPage) {
  const std::string path = track("inline.db");
  auto db = openOrDie(path);
  ASSERT_TRUE(db->update([](Tx& tx) { return status(tx.createBucket("grow")); }));
  // 16 + (16 + 3 + 100) * 8 = 968 fits in 1024; the ninth entry does not.
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(putValue(*db, "grow", fmt::format("k{:02d}", i), std::string(100, 'x')));
  std::string entry = bucketEntry(*db, "grow");
  EXPECT_EQ(entryRoot(entry), 0u);
  // The whole bucket lives in its parent's entry: a 16-byte header, then the 968-byte page image.
  EXPECT_EQ(entry.size(), 16u + 968u);
  // One more entry adds 119 bytes, making 1087, so the bucket has to move to a page of its own.
  ASSERT_TRUE(putValue(*db, "grow", "k08", std::string(100, 'x')));
  EXPECT_NE(entryRoot(bucketEntry(*db, "grow")), 0u);
  // Shrinking back writes it inline again and frees its page.
  ASSERT_TRUE(db->update([](Tx& tx) -> Status {
    OSTREL_TRY(Bucket * b, tx.bucket("grow"));
    return b->del("k08");
  }));
  EXPECT_EQ(entryRoot(bucketEntry(*db, "grow")), 0u);
  EXPECT_EQ(getValue(*db, "grow", "k03"), std::string(100, 'x'));
}

TEST_F(EngineTest, NestedBucketsKeepTheirParentInPages) {
  const std::string path = track("nested.db");
  {
    auto db = openOrDie(path);
    ASSERT_TRUE(db->update([](Tx& tx) -> Status {
      OSTREL_TRY(Bucket * outer, tx.createBucket("outer"));
      // Three levels are created in one transaction, so the commit must write each child before
      // the parent entry that refers to it.
      OSTREL_TRY(Bucket * inner, outer->createBucket("inner"));
      OSTREL_TRY(Bucket * deepest, inner->createBucket("deepest"));
      OSTREL_CHECK(deepest->put("k", "v"));
      return outer->put("plain", "p");
    }));
    // Small as it is, a bucket holding buckets is never inline.
    EXPECT_NE(entryRoot(bucketEntry(*db, "outer")), 0u);
  }
  auto db = openOrDie(path);
  std::string got;
  ASSERT_TRUE(db->view([&](Tx& tx) -> Status {
    OSTREL_TRY(Bucket * outer, tx.bucket("outer"));
    OSTREL_TRY(Bucket * inner, outer->bucket("inner"));
    OSTREL_TRY(Bucket * deepest, inner->bucket("deepest"));
    OSTREL_TRY(auto v, deepest->get("k"));
    // Copied into a string that outlives the transaction.
    got = v.value_or("absent");
    // A bucket name is not a value.
    OSTREL_TRY(auto asValue, outer->get("inner"));
    // `get` treats a bucket's name as absent, whereas `put` and `del` on such a name fail with
    // ErrIncompatibleValue.
    if (asValue) return Error("bucket read as a value");
    return ok();
  }));
  EXPECT_EQ(got, "v");
}

TEST_F(EngineTest, LargeValuesUseOverflowPagesAndFreeThemWhenReplaced) {
  const std::string path = track("overflow.db");
  std::string big(300000, '\0');
  // The pattern repeats every 251 bytes, which does not divide the page size: each page starts 80
  // steps further into it than the one before, so swapped or shifted pages would not compare
  // equal.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31 % 251);
  {
    auto db = openOrDie(path);
    ASSERT_TRUE(putValue(*db, "blobs", "big", big));
    ASSERT_TRUE(putValue(*db, "blobs", "small", "s"));
    // 300000 / 4096 rounds down to 73 pages for the big value alone.
    EXPECT_GE(report(*db).usedPages, big.size() / 4096);
  }
  // The value does not fit in 256 KiB, so doubling has to reach at least 512 KiB.
  EXPECT_GE(fileSize(path), 512u * 1024u);  // grown by doubling from 32 KiB
  auto db = openOrDie(path);
  EXPECT_EQ(getValue(*db, "blobs", "big"), big);
  ASSERT_TRUE(putValue(*db, "blobs", "big", "now small"));
  auto r = report(*db);
  EXPECT_LT(r.usedPages, 5u);
  // Replacing the value must hand back its whole run of overflow pages, not just the first one.
  EXPECT_GE(r.freePages, big.size() / 4096);
  // Freed pages are reused: writing the big value again does not grow the file.
  const uint64_t pages = r.pages;
  ASSERT_TRUE(putValue(*db, "blobs", "again", big));
  // The slack of two pages is far below the 73 the value needs, so the check can pass only if
  // freed pages were taken again.
  EXPECT_LE(report(*db).pages, pages + 2);
}

TEST_F(EngineTest, ManyKeysBuildSeveralBranchLevelsAndCollapseOnDelete) {
  const std::string path = track("many.db");
  auto db = openOrDie(path, Options{.pageSize = 1024});
  constexpr int kKeys = 20000;
  // Each of the 20 transactions adds every twentieth number, so later ones insert between keys
  // that are already committed and split existing pages.
  for (int part = 0; part < 20; ++part) {
    ASSERT_TRUE(db->update([&](Tx& tx) -> Status {
      OSTREL_TRY(Bucket * b, tx.createBucketIfNotExists("many"));
      for (int i = part; i < kKeys; i += 20) {
        // 7919 shares no factor with 20000, so the product modulo `kKeys` reaches each key exactly
        // once, in scattered order: 1 gives key 7919, 3 gives 3757.
        OSTREL_CHECK(b->put(fmt::format("key{:08d}", i * 7919 % kKeys), fmt::format("{}", i)));
      }
      return ok();
    }));
  }
  auto full = report(*db);
  // A lower count would mean that keys were lost in a split.
  EXPECT_EQ(full.keys, static_cast<uint64_t>(kKeys));
  EXPECT_GT(full.usedPages, 500u);
  // Delete all but every 1000th key, in several transactions.
  for (int part = 0; part < 4; ++part) {
    ASSERT_TRUE(db->update([&](Tx& tx) -> Status {
      OSTREL_TRY(Bucket * b, tx.bucket("many"));
      // The stride of 4 spreads the deletes over all leaves in every transaction, so pages thin
      // out gradually instead of emptying one by one.
      for (int i = part; i < kKeys; i += 4) {
        // The multiples of 1000 stay, from 0 to 19000, which makes the 20 keys expected below.
        if (i % 1000 != 0) OSTREL_CHECK(b->del(fmt::format("key{:08d}", i)));
      }
      return ok();
    }));
  }
  auto thin = report(*db);
  EXPECT_EQ(thin.keys, 20u);
  // Twenty short entries need very few pages, so the emptied leaves and branches must have been
  // merged away and not left sparse.
  EXPECT_LT(thin.usedPages, 6u);
  // A value is the number its key was computed from, so the lambda searches for the number that
  // maps to 5000. It is 15000, as 15000 * 7919 leaves 5000 modulo 20000.
  EXPECT_EQ(getValue(*db, "many", "key00005000"), fmt::format("{}", [] {
              for (int i = 0;; ++i) if (i * 7919 % kKeys == 5000) return i;
            }()));
}

TEST_F(EngineTest, DeletingABucketFreesEverythingInIt) {
  const std::string path = track("delbucket.db");
  auto db = openOrDie(path);
  ASSERT_TRUE(db->update([](Tx& tx) -> Status {
    OSTREL_TRY(Bucket * doomed, tx.createBucket("doomed"));
    OSTREL_TRY(Bucket * child, doomed->createBucket("child"));
    // The nested bucket is made too large to be inline, so the deletion has to descend into pages
    // of its own.
    for (int i = 0; i < 500; ++i) OSTREL_CHECK(child->put(fmt::format("{:04d}", i), std::string(200, 'c')));
    // This value takes overflow pages, which have to be freed along with the leaf that refers to
    // them.
    OSTREL_CHECK(doomed->put("blob", std::string(50000, 'b')));
    OSTREL_TRY(Bucket * keep, tx.createBucket("keep"));
    return keep->put("k", "v");
  }));
  const auto before = report(*db);
  ASSERT_TRUE(db->update([](Tx& tx) { return tx.deleteBucket("doomed"); }));
  const auto after = report(*db);
  EXPECT_EQ(after.buckets, 1u);
  EXPECT_LT(after.usedPages, 3u);
  // The margin of three covers what remains in use for "keep" and the root; everything else must
  // be on the free list.
  EXPECT_GE(after.freePages, before.usedPages - 3);
  EXPECT_EQ(getValue(*db, "keep", "k"), "v");
  EXPECT_EQ(getValue(*db, "doomed", "blob"), std::nullopt);
}

TEST_F(EngineTest, ChangesInsideOneTransactionAreReadBackBeforeCommit) {
  const std::string path = track("same-tx.db");
  auto db = openOrDie(path, Options{.pageSize = 1024});
  ASSERT_TRUE(db->update([](Tx& tx) -> Status {
    OSTREL_TRY(Bucket * b, tx.createBucket("b"));
    for (int i = 0; i < 300; ++i) OSTREL_CHECK(b->put(fmt::format("{:03d}", i), "x"));
    OSTREL_CHECK(b->del("150"));
    OSTREL_TRY(auto gone, b->get("150"));
    OSTREL_TRY(auto kept, b->get("151"));
    // Both reads precede the commit, so they must come from the transaction's changed state and
    // not from the file.
    if (gone || !kept) return Error("reads inside the transaction");
    // Recreated in the same transaction after a delete.
    OSTREL_CHECK(tx.deleteBucket("b"));
    // The new bucket must start empty, with nothing carried over from the deleted one of the same
    // name.
    OSTREL_TRY(Bucket * again, tx.createBucket("b"));
    return again->put("only", "1");
  }));
  // Counts the keys of the whole file, so a leftover of the first 300 would show.
  EXPECT_EQ(report(*db).keys, 1u);
  EXPECT_EQ(getValue(*db, "b", "only"), "1");
}

TEST_F(EngineTest, RollbackOnEveryWayOutLeavesThePreviousState) {
  const std::string path = track("rollback.db");
  auto db = openOrDie(path);
  ASSERT_TRUE(putValue(*db, "b", "k", "committed"));
  const auto pagesBefore = report(*db).pages;

  // An error from the function.
  Status st = db->update([](Tx& tx) -> Status {
    OSTREL_TRY(Bucket * b, tx.bucket("b"));
    OSTREL_CHECK(b->put("k", std::string(100000, 'x')));
    // Returned after a successful `put`, so there is a change to discard.
    return Error("changed my mind");
  });
  EXPECT_FALSE(st);
  // An exception thrown through the managed transaction.
  EXPECT_THROW((void)db->update([](Tx& tx) -> Status {
    (void)tx.createBucket("other");
    // The exception has to reach the caller, and the transaction must be rolled back on the way.
    throw std::runtime_error("boom");
  }),
               std::runtime_error);
  // An explicit rollback, and a transaction dropped without ending it.
  {
    auto tx = db->begin(true);
    ASSERT_TRUE(tx);
    ASSERT_TRUE((*tx)->createBucket("dropped"));
    (*tx)->rollback();
    // Would wait for the writer lock if the rollback above had not released it.
    auto tx2 = db->begin(true);
    ASSERT_TRUE(tx2);
    // Nothing ends this transaction explicitly; leaving the scope destroys it, and that must both
    // undo the bucket and release the lock.
    ASSERT_TRUE((*tx2)->createBucket("dropped-too"));
  }
  EXPECT_EQ(getValue(*db, "b", "k"), "committed");
  // Only "b" may remain: a second bucket would be one of the three created in abandoned
  // transactions.
  EXPECT_EQ(report(*db).buckets, 1u);
  // The writer lock was released every time, and the allocations undone.
  ASSERT_TRUE(putValue(*db, "b", "k2", "v"));
  // Leaked allocations would push the count beyond this margin, as the discarded value alone needs
  // over 20 pages.
  EXPECT_LE(report(*db).pages, pagesBefore + 2);
}

// Each row: an operation and the error it must end with.
TEST_F(EngineTest, MisuseFailsWithItsError) {
  const std::string path = track("errors.db");
  auto db = openOrDie(path);
  // Gives the rows a plain value and a nested bucket to collide with.
  ASSERT_TRUE(db->update([](Tx& tx) -> Status {
    OSTREL_TRY(Bucket * b, tx.createBucket("b"));
    OSTREL_CHECK(b->put("plain", "v"));
    return status(b->createBucket("sub"));
  }));
  struct Case {
    const char* name;
    std::function<Status(Tx&, Bucket&)> op;
    // Refers to the engine's own error object, so the rows can be matched by identity with `is`
    // and not by message text.
    const Error& want;
    // Rows that test a read transaction set this to false.
    bool writable = true;
  };
  const std::vector<Case> cases = {
      {"empty key", [](Tx&, Bucket& b) { return b.put("", "v"); }, storage::kvstore::engine::ErrKeyRequired},
      {"key too large", [](Tx&, Bucket& b) { return b.put(std::string(32769, 'k'), "v"); }, storage::kvstore::engine::ErrKeyTooLarge},
      {"value over a bucket", [](Tx&, Bucket& b) { return b.put("sub", "v"); }, storage::kvstore::engine::ErrIncompatibleValue},
      {"delete a bucket as a value", [](Tx&, Bucket& b) { return b.del("sub"); }, storage::kvstore::engine::ErrIncompatibleValue},
      {"bucket exists", [](Tx&, Bucket& b) { return status(b.createBucket("sub")); }, storage::kvstore::engine::ErrBucketExists},
      {"bucket over a value", [](Tx&, Bucket& b) { return status(b.createBucket("plain")); },
       storage::kvstore::engine::ErrIncompatibleValue},
      {"unnamed bucket", [](Tx&, Bucket& b) { return status(b.createBucket("")); },
       storage::kvstore::engine::ErrBucketNameRequired},
      {"delete missing bucket", [](Tx&, Bucket& b) { return b.deleteBucket("nope"); }, storage::kvstore::engine::ErrBucketNotFound},
      {"delete a value as a bucket", [](Tx&, Bucket& b) { return b.deleteBucket("plain"); },
       storage::kvstore::engine::ErrIncompatibleValue},
      {"put in a read transaction", [](Tx&, Bucket& b) { return b.put("k", "v"); }, storage::kvstore::engine::ErrTxNotWritable, false},
      {"commit a read transaction", [](Tx& tx, Bucket&) { return tx.commit(); }, storage::kvstore::engine::ErrTxNotWritable, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row has a transaction of its own that is dropped uncommitted at the end of the round,
    // so no row sees the effects of another and the next one can take the writer lock.
    auto tx = db->begin(c.writable);
    ASSERT_TRUE(tx);
    auto b = (*tx)->bucket("b");
    ASSERT_TRUE(b && *b);
    Status st = c.op(**tx, **b);
    ASSERT_FALSE(st);
    EXPECT_TRUE(is(st.error(), c.want)) << st.error().message();
  }
  // A finished transaction refuses everything.
  auto tx = db->begin(true);
  ASSERT_TRUE(tx);
  // Committing without any change is allowed; it is the second commit that fails.
  ASSERT_TRUE((*tx)->commit());
  EXPECT_TRUE(is((*tx)->commit().error(), storage::kvstore::engine::ErrTxClosed));
  EXPECT_TRUE(is((*tx)->bucket("b").error(), storage::kvstore::engine::ErrTxClosed));
  // A read-only open writes nothing.
  db.reset();
  auto ro = openOrDie(path, Options{.readOnly = true});
  // The refusal comes when a write transaction is begun, before any change could be made.
  EXPECT_TRUE(is(ro->begin(true).error(), storage::kvstore::engine::ErrDatabaseReadOnly));
}

TEST_F(EngineTest, AFailedMetaWriteRefusesWritesUntilReopened) {
  const std::string path = track("meta-fault.db");
  {
    auto db = openOrDie(path);
    ASSERT_TRUE(putValue(*db, "b", "k", "v1"));
    // Every page the commit writes lies above the two meta pages: only the
    // meta write fails.
    storage::kvstore::engine::File::failWritesBelowForTests(2ull * storage::kvstore::engine::systemPageSize());
    Status failed = putValue(*db, "b", "k", "v2");
    // The switch is static and outlives this test, so it is reset before any assertion can return
    // early and leave later tests with failing writes.
    storage::kvstore::engine::File::failWritesBelowForTests(0);
    ASSERT_FALSE(failed);
    EXPECT_EQ(getValue(*db, "b", "k"), "v1") << "readers see the last committed state";
    // Writes work again by now, so this refusal comes from the state the database remembers and
    // not from a second failed write.
    Status refused = putValue(*db, "b", "k", "v3");
    ASSERT_FALSE(refused);
    EXPECT_TRUE(is(refused.error(), storage::kvstore::engine::ErrNeedsReopen)) << refused.error().message();
  }
  // The scope above has closed the database; opening it again reads the metas afresh and lifts the
  // refusal.
  auto again = openOrDie(path);
  // The new pages of the failed commit may be in the file, but no meta refers to them, so "v2"
  // stays invisible.
  EXPECT_EQ(getValue(*again, "b", "k"), "v1");
  EXPECT_TRUE(putValue(*again, "b", "k", "v4"));
  EXPECT_EQ(getValue(*again, "b", "k"), "v4");
}

}  // namespace
}  // namespace ostrel::kvtest
