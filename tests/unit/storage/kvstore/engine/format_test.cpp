// Files written by the independent writer (kvcheck.py, the new-file and
// commit rules) open in the engine with the contents they were given; the
// engine's changes to them pass the independent checker again. Also the
// parts of the format that only show on disk: the long free-list form, page
// size probing, a torn newest meta page, damaged files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>

#include "kv_test_support.h"
#include "storage/kvstore/engine/errors.h"
#include "storage/kvstore/engine/check.h"
#include "storage/kvstore/engine/freelist_page.h"
#include "storage/kvstore/engine/meta.h"

namespace ostrel::kvtest {
namespace {

using storage::kvstore::engine::Bucket;
using storage::kvstore::engine::DB;
using storage::kvstore::engine::Options;
using storage::kvstore::engine::Pgid;
using storage::kvstore::engine::Tx;

// The contents kvcheck.py's "sample" kind writes.
Model sampleModel() {
  Model m;
  for (int i = 0; i < 300; ++i) {
    std::string v;
    for (int r = 0; r < 1 + i % 7; ++r) v += fmt::format("value-{}-", i);
    m["alpha"][fmt::format("key-{:04d}", i)] = v;
  }
  m["tiny"] = {{"a", "1"}, {"b", ""}};
  std::string big;
  for (int r = 0; r < 40; ++r)
    for (int b = 0; b < 256; ++b) big += static_cast<char>(b);
  m["blobs"] = {{"big", big}, {"small", "x"}};
  m["outer/inner"] = {{"k", "v"}};
  m["outer"] = {{"plain", "text"}};
  for (int i = 0; i < 100; ++i) m["outer/deep"][fmt::format("d{:03d}", i)] = std::string(40, static_cast<char>(i % 251));
  return m;
}

void writeWithScript(const std::string& kind, const std::string& path, int pageSize = 4096) {
  auto r = kvcheck({"write", kind, path, "--page-size", std::to_string(pageSize)});
  ASSERT_EQ(r.status, 0) << r.out;
}

void patch(const std::string& path, uint64_t offset, std::string_view bytes) {
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(static_cast<std::streamoff>(offset));
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

Status putIn(DB& db, std::string_view bucket, std::string_view key, std::string_view value) {
  return db.update([&](Tx& tx) -> Status {
    OSTREL_TRY(Bucket * b, tx.createBucketIfNotExists(bucket));
    return b->put(key, value);
  });
}

class FormatTest : public StoreTest, public ::testing::WithParamInterface<int> {};

TEST_P(FormatTest, SampleFromTheIndependentWriterOpensAndTakesChanges) {
  const int pageSize = GetParam();
  const std::string path = track("sample.db");
  writeWithScript("sample", path, pageSize);
  Model model = sampleModel();
  {
    auto db = openOrDie(path);
    ASSERT_TRUE(db);
    EXPECT_EQ(db->pageSize(), static_cast<uint32_t>(pageSize));
    EXPECT_EQ(engineDump(*db), modelDump(model));
    // Changes that rewrite a paged bucket, an inline one, a nested one and
    // the overflow value, and that free pages.
    ASSERT_TRUE(putIn(*db, "alpha", "key-0150", "changed"));
    ASSERT_TRUE(putIn(*db, "tiny", "c", "3"));
    ASSERT_TRUE(db->update([](Tx& tx) -> Status {
      OSTREL_TRY(Bucket * outer, tx.bucket("outer"));
      OSTREL_TRY(Bucket * deep, outer->bucket("deep"));
      for (int i = 0; i < 100; i += 2) OSTREL_CHECK(deep->del(fmt::format("d{:03d}", i)));
      OSTREL_TRY(Bucket * blobs, tx.bucket("blobs"));
      return blobs->del("big");
    }));
  }
  model["alpha"]["key-0150"] = "changed";
  model["tiny"]["c"] = "3";
  for (int i = 0; i < 100; i += 2) model["outer/deep"].erase(fmt::format("d{:03d}", i));
  model["blobs"].erase("big");
  auto db = openOrDie(path);
  EXPECT_EQ(engineDump(*db), modelDump(model));
  // And the independent reader sees the same.
  auto dump = kvcheck({"dump", path});
  ASSERT_EQ(dump.status, 0) << dump.out;
  std::vector<std::string> lines;
  for (size_t at = 0; at < dump.out.size();) {
    size_t nl = dump.out.find('\n', at);
    lines.push_back(dump.out.substr(at, nl - at));
    at = nl + 1;
  }
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, modelDump(model));
}

INSTANTIATE_TEST_SUITE_P(PageSizes, FormatTest, ::testing::Values(4096, 1024, 8192));

using DiskFormatTest = StoreTest;

TEST_F(DiskFormatTest, FreeListOf70000PagesUsesTheLongForm) {
  const std::string path = track("bigfree.db");
  writeWithScript("bigfree", path);
  {
    auto db = openOrDie(path);
    ASSERT_TRUE(db);
    EXPECT_EQ(engineDump(*db), modelDump(Model{{"data", {{"k", "v"}}}}));
    ASSERT_TRUE(putIn(*db, "data", "k2", "v2"));
  }
  // The engine's own free list of the same size, read back from disk.
  auto db = openOrDie(path, Options{.readOnly = true});
  ASSERT_TRUE(db->view([](Tx& tx) -> Status {
    OSTREL_TRY(auto run, tx.pageRun(tx.meta().freelist));
    const auto header = storage::kvstore::engine::load<storage::kvstore::engine::PageHeader>(run.data());
    if (header.count != 0xFFFF) return Error("short count form");
    const uint64_t n = storage::kvstore::engine::load<uint64_t>(run.data() + 16);
    if (n < 70000) return Error(fmt::format("{} free pages", n));
    OSTREL_TRY(auto ids, storage::kvstore::engine::decodeFreelist(run, tx.meta().pgid));
    if (ids.size() != n) return Error("length and list differ");
    return ok();
  }));
}

// Around the switch between the two forms, in memory.
TEST(FreelistPage, CountSwitchesToAnExplicitLengthAt0xFFFF) {
  struct Case {
    size_t n;
    uint16_t count;
    size_t storedSize;
  };
  for (const Case c : {Case{0, 0, 16}, Case{0xFFFE, 0xFFFE, 16 + 8 * 0xFFFE},
                       Case{0xFFFF, 0xFFFF, 16 + 8 * 0x10000}, Case{70000, 0xFFFF, 16 + 8 * 70001}}) {
    SCOPED_TRACE(c.n);
    std::vector<storage::kvstore::engine::Pgid> ids(c.n);
    for (size_t i = 0; i < c.n; ++i) ids[i] = 10 + 2 * i;
    EXPECT_EQ(storage::kvstore::engine::freelistStoredSize(c.n), c.storedSize);
    const size_t pages = storage::kvstore::engine::freelistPageCount(c.n, 4096);
    EXPECT_EQ(pages, c.storedSize / 4096 + 1);
    std::vector<uint8_t> run(pages * 4096);
    storage::kvstore::engine::encodeFreelist(5, ids, run, 4096);
    const auto h = storage::kvstore::engine::load<storage::kvstore::engine::PageHeader>(run.data());
    EXPECT_EQ(h.count, c.count);
    EXPECT_EQ(h.overflow, pages - 1);
    auto back = storage::kvstore::engine::decodeFreelist(run, 10 + 2 * c.n + 1);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(*back, ids);
  }
}

TEST_F(DiskFormatTest, MissingFreeListIsRebuiltAndStoredByAWriter) {
  const std::string path = track("nofreelist.db");
  writeWithScript("nofreelist", path);
  const auto before = std::filesystem::file_size(path);
  {
    // Readers leave it alone.
    auto ro = openOrDie(path, Options{.readOnly = true});
    EXPECT_EQ(engineDump(*ro), modelDump(sampleModel()));
    ASSERT_TRUE(ro->view([](Tx& tx) {
      return tx.meta().freelist == storage::kvstore::engine::kNoFreelist ? ok() : Status(Error("free list appeared"));
    }));
  }
  auto db = openOrDie(path);
  Status stored = db->view([](Tx& tx) -> Status {
    if (tx.meta().freelist == storage::kvstore::engine::kNoFreelist) return Error("free list still not stored");
    OSTREL_TRY(auto run, tx.pageRun(tx.meta().freelist));
    OSTREL_TRY(auto ids, storage::kvstore::engine::decodeFreelist(run, tx.meta().pgid));
    // The new file's free list and root and the five pages left unused, less
    // the page the list itself now takes.
    if (ids.size() != 6) return Error(fmt::format("{} free pages", ids.size()));
    return ok();
  });
  EXPECT_TRUE(stored) << stored.error().message();
  EXPECT_EQ(engineDump(*db), modelDump(sampleModel()));
  EXPECT_EQ(std::filesystem::file_size(path), before);
}

// The newest meta page torn (bad checksum): the file opens in the state the
// older meta describes. Both parities, so the newest is page 0 (page size
// then found by probing) or page 1.
TEST_F(DiskFormatTest, TornNewestMetaOpensThePreviousState) {
  for (int extraCommits : {0, 1}) {
    for (uint32_t pageSize : {4096u, 8192u}) {
      SCOPED_TRACE(fmt::format("page size {}, extra commits {}", pageSize, extraCommits));
      TempDir dir;
      const std::string path = dir.file("torn.db");
      uint64_t newest = 0;
      {
        auto db = openOrDie(path, Options{.pageSize = pageSize});
        ASSERT_TRUE(db);
        for (int i = 0; i < extraCommits; ++i) ASSERT_TRUE(putIn(*db, "b", "filler", "x"));
        ASSERT_TRUE(putIn(*db, "b", "k", "old"));
        ASSERT_TRUE(putIn(*db, "b", "k", "new"));
        ASSERT_TRUE(db->view([&](Tx& tx) {
          newest = tx.meta().txid;
          return ok();
        }));
      }
      // Flip a byte of the stored checksum.
      const uint64_t at = (newest % 2) * pageSize + 16 + 56;
      std::string byte(1, '\0');
      {
        std::ifstream in(path, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(at));
        in.read(byte.data(), 1);
      }
      byte[0] = static_cast<char>(byte[0] ^ 0x5a);
      patch(path, at, byte);
      expectSoundFile(path, /*allowBadMeta=*/true);
      auto db = openOrDie(path);
      ASSERT_TRUE(db);
      EXPECT_EQ(db->pageSize(), pageSize);
      Model older{{"b", {{"k", "old"}}}};
      if (extraCommits > 0) older["b"]["filler"] = "x";
      EXPECT_EQ(engineDump(*db), modelDump(older));
      // Writing on from the older state repairs the pair.
      ASSERT_TRUE(putIn(*db, "b", "k", "newer"));
      db.reset();
      expectSoundFile(path);
    }
  }
}

// A meta whose transaction id is at its limit (only damage gets there): the
// next id would wrap to 0 and land on the older meta's page, so a commit would
// report success and be gone at the next open. Reads go on; writes fail.
TEST_F(DiskFormatTest, TransactionIdAtItsLimitRefusesWritesInsteadOfLosingThem) {
  TempDir dir;  // damaged on purpose: not for the after-test checkers
  const std::string path = dir.file("txid.db");
  storage::kvstore::engine::Meta meta;
  {
    auto db = openOrDie(path);
    ASSERT_TRUE(putIn(*db, "b", "k", "kept"));
    ASSERT_TRUE(db->view([&](Tx& tx) {
      meta = tx.meta();
      return ok();
    }));
  }
  meta.txid = std::numeric_limits<storage::kvstore::engine::TxId>::max();
  std::string page(4096, '\0');
  storage::kvstore::engine::encodeMetaPage(meta, std::span(reinterpret_cast<uint8_t*>(page.data()), page.size()));
  patch(path, storage::kvstore::engine::metaPageFor(meta.txid) * 4096, page);

  auto db = openOrDie(path);
  EXPECT_EQ(engineDump(*db), modelDump(Model{{"b", {{"k", "kept"}}}}));
  ASSERT_TRUE(db->view([](Tx& tx) -> Status {
    OSTREL_TRY(auto r, storage::kvstore::engine::check(tx));
    EXPECT_EQ(r.problems, std::vector<std::string>{"meta: transaction id at its limit"});
    return ok();
  }));
  Status st = putIn(*db, "b", "k", "lost?");
  ASSERT_FALSE(st);
  EXPECT_TRUE(is(st.error(), storage::kvstore::engine::ErrCorrupt)) << st.error().message();
  db.reset();
  auto again = openOrDie(path);
  EXPECT_EQ(engineDump(*again), modelDump(Model{{"b", {{"k", "kept"}}}}));
}

// Damage that must end in a clean error naming its kind.
TEST_F(DiskFormatTest, DamagedFilesFailToOpenWithTheirError) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> damage;
    const Error& want;
  };
  auto bothMetas = [](uint64_t offsetInRecord, std::string bytes) {
    return [=](const std::string& path) {
      patch(path, 16 + offsetInRecord, bytes);
      patch(path, 4096 + 16 + offsetInRecord, bytes);
    };
  };
  const std::vector<Case> cases = {
      {"wrong magic", bothMetas(0, "XXXX"), storage::kvstore::engine::ErrInvalid},
      {"version 3", bothMetas(4, std::string("\x03\x00\x00\x00", 4)), storage::kvstore::engine::ErrVersionMismatch},
      {"checksums", bothMetas(56, "XXXXXXXX"), storage::kvstore::engine::ErrChecksum},
      {"truncated", [](const std::string& p) { std::filesystem::resize_file(p, 4096 * 3); }, storage::kvstore::engine::ErrCorrupt},
      {"not a store", [](const std::string& p) {
         std::ofstream(p, std::ios::trunc) << "just some text, not pages";
       }, storage::kvstore::engine::ErrInvalid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.file("damaged.db");
    {
      auto db = openOrDie(path);
      ASSERT_TRUE(db);
    }
    c.damage(path);
    auto db = DB::open(path);
    ASSERT_FALSE(db);
    EXPECT_TRUE(is(db.error(), c.want)) << db.error().message();
  }
}

// A branch page damaged after opening: reading through it fails cleanly.
TEST_F(DiskFormatTest, DamagedPageFailsTheReadNotTheProcess) {
  TempDir dir;
  const std::string path = dir.file("page.db");
  {
    auto db = openOrDie(path);
    ASSERT_TRUE(db->update([](Tx& tx) -> Status {
      OSTREL_TRY(Bucket * b, tx.createBucket("b"));
      for (int i = 0; i < 400; ++i) OSTREL_CHECK(b->put(fmt::format("{:04d}", i), std::string(50, 'v')));
      return ok();
    }));
  }
  auto db = openOrDie(path);
  Pgid root = 0;
  ASSERT_TRUE(db->view([&](Tx& tx) -> Status {
    auto c = tx.root().cursor();
    OSTREL_TRY(bool found, c.first());
    if (!found) return Error("no bucket");
    root = storage::kvstore::engine::load<uint64_t>(reinterpret_cast<const uint8_t*>(c.value().data()));
    return ok();
  }));
  ASSERT_GT(root, 1u);
  // The branch's first element now points at meta page 0.
  patch(path, root * 4096 + 16 + 8, std::string(8, '\0'));
  Status st = db->view([](Tx& tx) -> Status {
    OSTREL_TRY(Bucket * b, tx.bucket("b"));
    return status(b->get("0000"));
  });
  ASSERT_FALSE(st);
  EXPECT_TRUE(is(st.error(), storage::kvstore::engine::ErrCorrupt)) << st.error().message();
}

}  // namespace
}  // namespace ostrel::kvtest
