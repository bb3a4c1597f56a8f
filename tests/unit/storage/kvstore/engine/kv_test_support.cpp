/*
 * Turns a store and an in-memory model into the same sorted text lines, so that tests compare
 * contents with a plain vector comparison, and checks closed files with the engine's checker and
 * then the independent one. The engine side walks buckets recursively inside one read transaction;
 * the model side splits its joined paths into names. Both share the hex helpers, so a change of
 * line format reaches both, but must still match what the independent dump prints.
 */
#include "kv_test_support.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "independent_reader.h"
#include "platform/path_text.h"
#include "storage/kvstore/engine/check.h"

namespace ostrel::kvtest {

namespace {

std::string hex(std::string_view bytes) {
  if (bytes.empty()) return "-";
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(bytes.size() * 2, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    // The cast comes before the shift and the mask because plain char may be signed: byte 0xff
    // would otherwise give a negative index. "k" (0x6b) becomes "6b".
    out[2 * i] = kDigits[static_cast<uint8_t>(bytes[i]) >> 4];
    out[2 * i + 1] = kDigits[static_cast<uint8_t>(bytes[i]) & 15];
  }
  return out;
}

std::string hexPath(const std::vector<std::string>& path) {
  // Only the root has an empty path. A bucket "outer/inner" gives "6f75746572/696e6e6572"; a slash
  // inside a name would be written 2f, so the separator stays unambiguous.
  if (path.empty()) return "-";
  std::string out;
  for (const auto& p : path) out += (out.empty() ? "" : "/") + hex(p);
  return out;
}

Status dumpBucket(storage::kvstore::engine::Bucket& b, std::vector<std::string>& path, std::vector<std::string>& lines) {
  // Names are copied out and visited once the iteration is over, when `path` can be extended for
  // each child and restored after it. A bucket without direct values adds no line of its own.
  std::vector<std::string> nested;
  OSTREL_CHECK(b.forEach([&](const storage::kvstore::engine::Bucket::Entry& e) -> Status {
    if (e.isBucket) {
      nested.emplace_back(e.key);
    } else {
      lines.push_back(fmt::format("{} {} {}", hexPath(path), hex(e.key), hex(e.value)));
    }
    return ok();
  }));
  for (const auto& name : nested) {
    OSTREL_TRY(storage::kvstore::engine::Bucket * child, b.bucket(name));
    path.push_back(name);
    OSTREL_CHECK(dumpBucket(*child, path, lines));
    path.pop_back();
  }
  return ok();
}

std::vector<std::string> splitPath(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  // `<=` keeps an empty last name: "a/" gives "a" and "", and an empty path gives one empty name
  // rather than none.
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    parts.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

}  // namespace

void expectSoundFile(const std::string& path, bool allowBadMeta) {
  SCOPED_TRACE(path);
  auto db = storage::kvstore::engine::DB::open(path, storage::kvstore::engine::Options{.lockTimeout = std::chrono::milliseconds(0), .readOnly = true});
  ASSERT_TRUE(db) << db.error().message();
  Status st = (*db)->view([](storage::kvstore::engine::Tx& tx) -> Status {
    OSTREL_TRY(storage::kvstore::engine::CheckReport report, storage::kvstore::engine::check(tx));
    for (const auto& p : report.problems) ADD_FAILURE() << "engine check: " << p;
    return ok();
  });
  EXPECT_TRUE(st) << st.error().message();
  // The engine's handle is released before the other checker opens the file.
  db->reset();
  expectIndependentCheck(path, allowBadMeta);
}

std::vector<std::string> engineDump(storage::kvstore::engine::DB& db) {
  std::vector<std::string> lines;
  Status st = db.view([&](storage::kvstore::engine::Tx& tx) {
    std::vector<std::string> path;
    return dumpBucket(tx.root(), path, lines);
  });
  EXPECT_TRUE(st) << st.error().message();
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::vector<std::string> modelDump(const Model& model) {
  std::vector<std::string> lines;
  for (const auto& [path, values] : model) {
    for (const auto& [k, v] : values) lines.push_back(fmt::format("{} {} {}", hexPath(splitPath(path)), hex(k), hex(v)));
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::unique_ptr<storage::kvstore::engine::DB> openOrDie(const std::string& path, storage::kvstore::engine::Options options) {
  auto db = storage::kvstore::engine::DB::open(path, options);
  EXPECT_TRUE(db) << path << ": " << db.error().message();
  return db ? std::move(*db) : nullptr;
}

Status putValue(storage::kvstore::engine::DB& db, std::string_view bucket, std::string_view key, std::string_view value) {
  return db.update([&](storage::kvstore::engine::Tx& tx) -> Status {
    OSTREL_TRY(storage::kvstore::engine::Bucket * b, tx.createBucketIfNotExists(bucket));
    return b->put(key, value);
  });
}

std::string StoreTest::trackFile(const std::string& path) {
  // Tests ask for a path in loops; each file is checked once.
  if (std::find(tracked_.begin(), tracked_.end(), path) == tracked_.end()) tracked_.push_back(path);
  return path;
}

void StoreTest::TearDown() {
  // Runs after the test body, so stores held in its locals are closed, and before the fixture's
  // directory member is destroyed. Paths that were tracked but don't exist are skipped.
  for (const auto& path : tracked_) {
    if (std::filesystem::exists(platform::pathFromUtf8(path))) expectSoundFile(path);
  }
}

}  // namespace ostrel::kvtest
