#pragma once
// Shared pieces of the store tests: temporary directories, and a fixture that
// checks every store file a test leaves behind with the engine's checker and,
// where the build has it, the independent one (independent_reader.h).
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "storage/kvstore/engine/db.h"
#include "support/temp_dir.h"

namespace ostrel::kvtest {

using testing::TempDir;

// Both checkers on a closed store file; failures are reported to gtest.
void expectSoundFile(const std::string& path, bool allowBadMeta = false);

// What a store holds, one line per value as kvcheck.py dump prints it:
// "BUCKET-PATH KEY VALUE" in hex, buckets joined by "/", "-" for empty.
std::vector<std::string> engineDump(storage::kvstore::engine::DB& db);
// The same lines from a model: bucket path (names joined by '/') → key → value.
using Model = std::map<std::string, std::map<std::string, std::string>>;
std::vector<std::string> modelDump(const Model& model);

// The error of a Result, or success.
template <typename T>
Status status(const Result<T>& r) {
  return r ? ok() : Status(r.error());
}

std::unique_ptr<storage::kvstore::engine::DB> openOrDie(const std::string& path, storage::kvstore::engine::Options options = {});

// `value` under `key` of the top-level `bucket`, created when missing, in one
// write transaction.
Status putValue(storage::kvstore::engine::DB& db, std::string_view bucket, std::string_view key, std::string_view value);

// Fixture: files made with `track` (a name in the test's directory) or
// `trackFile` (any path) are checked after the test.
class StoreTest : public ::testing::Test {
 protected:
  std::string track(const std::string& name) { return trackFile(dir_.file(name)); }
  std::string trackFile(const std::string& path);
  void TearDown() override;

  TempDir dir_{"", "kvstore-test-"};
  std::vector<std::string> tracked_;
};

}  // namespace ostrel::kvtest
