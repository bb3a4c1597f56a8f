#pragma once
// Shared pieces of the store tests: temporary directories, the independent
// format checker, and a fixture that checks every store file a test leaves
// behind with both the engine's checker and the independent one.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "storage/kvstore/engine/db.h"

namespace ostrel::kvtest {

// A fresh directory, removed with everything in it when the object goes.
class TempDir {
 public:
  // Under $TMPDIR (else /tmp), or under `base` when given.
  explicit TempDir(const std::string& base = "");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// kvcheck.py (the independent reader and writer) with `args`; status and
// standard output.
struct ScriptResult {
  int status = -1;
  std::string out;
};
ScriptResult kvcheck(const std::vector<std::string>& args);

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

// Fixture: files made with `track` are checked after the test.
class StoreTest : public ::testing::Test {
 protected:
  std::string track(const std::string& name);
  void TearDown() override;

  TempDir dir_;
  std::vector<std::string> tracked_;
};

}  // namespace ostrel::kvtest
