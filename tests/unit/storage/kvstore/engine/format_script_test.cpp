// Files written by the independent writer (kvcheck.py, the new-file and
// commit rules) open in the engine with the contents they were given; the
// engine's changes to them pass the independent checker again; the long
// free-list form and a missing free list, as only that writer makes them.
// Linux builds only: the writer is Python.
#include <gtest/gtest.h>

#include <filesystem>

#include "independent_reader.h"
#include "kv_test_support.h"
#include "kvcheck_script.h"
#include "platform/path_text.h"
#include "storage/kvstore/engine/freelist_page.h"
#include "storage/kvstore/engine/meta.h"

namespace ostrel::kvtest {
namespace {

using storage::kvstore::engine::Bucket;
using storage::kvstore::engine::Options;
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
    ASSERT_TRUE(putValue(*db, "alpha", "key-0150", "changed"));
    ASSERT_TRUE(putValue(*db, "tiny", "c", "3"));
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
  expectIndependentDump(path, modelDump(model));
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
    ASSERT_TRUE(putValue(*db, "data", "k2", "v2"));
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

TEST_F(DiskFormatTest, MissingFreeListIsRebuiltAndStoredByAWriter) {
  const std::string path = track("nofreelist.db");
  writeWithScript("nofreelist", path);
  const auto before = std::filesystem::file_size(platform::pathFromUtf8(path));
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
  EXPECT_EQ(std::filesystem::file_size(platform::pathFromUtf8(path)), before);
}

}  // namespace
}  // namespace ostrel::kvtest
