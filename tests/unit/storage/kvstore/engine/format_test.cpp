// The parts of the format that only show on disk: page size probing, a torn
// newest meta page, a transaction id at its limit, damaged files; and the
// free list's two count forms in memory. Files from the independent writer:
// format_script_test.cpp.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>

#include "kv_test_support.h"
#include "platform/path_text.h"
#include "storage/kvstore/engine/check.h"
#include "storage/kvstore/engine/errors.h"
#include "storage/kvstore/engine/freelist_page.h"
#include "storage/kvstore/engine/meta.h"

namespace ostrel::kvtest {
namespace {

using storage::kvstore::engine::Bucket;
using storage::kvstore::engine::DB;
using storage::kvstore::engine::Options;
using storage::kvstore::engine::Pgid;
using storage::kvstore::engine::Tx;

void patch(const std::string& path, uint64_t offset, std::string_view bytes) {
  std::fstream f(platform::pathFromUtf8(path), std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(static_cast<std::streamoff>(offset));
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

using DiskFormatTest = StoreTest;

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
        for (int i = 0; i < extraCommits; ++i) ASSERT_TRUE(putValue(*db, "b", "filler", "x"));
        ASSERT_TRUE(putValue(*db, "b", "k", "old"));
        ASSERT_TRUE(putValue(*db, "b", "k", "new"));
        ASSERT_TRUE(db->view([&](Tx& tx) {
          newest = tx.meta().txid;
          return ok();
        }));
      }
      // Flip a byte of the stored checksum.
      const uint64_t at = (newest % 2) * pageSize + 16 + 56;
      std::string byte(1, '\0');
      {
        std::ifstream in(platform::pathFromUtf8(path), std::ios::binary);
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
      ASSERT_TRUE(putValue(*db, "b", "k", "newer"));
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
    ASSERT_TRUE(putValue(*db, "b", "k", "kept"));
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
  Status st = putValue(*db, "b", "k", "lost?");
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
      {"truncated", [](const std::string& p) { std::filesystem::resize_file(platform::pathFromUtf8(p), 4096 * 3); }, storage::kvstore::engine::ErrCorrupt},
      {"not a store", [](const std::string& p) {
         std::ofstream(platform::pathFromUtf8(p), std::ios::trunc) << "just some text, not pages";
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
