#include "commands.h"

#include <fmt/format.h>

#include <chrono>
#include <memory>
#include <vector>

#include "printable.h"
#include "storage/kvstore/engine/check.h"
#include "storage/kvstore/engine/db.h"
#include "storage/kvstore/engine/errors.h"

namespace ostrel::kvtool {

namespace {

using storage::kvstore::engine::Bucket;
using storage::kvstore::engine::Tx;

Result<std::unique_ptr<storage::kvstore::engine::DB>> openFile(const std::string& file, bool readOnly) {
  auto db = storage::kvstore::engine::DB::open(file, storage::kvstore::engine::Options{.lockTimeout = std::chrono::seconds(1), .readOnly = readOnly});
  if (db) return std::move(*db);
  if (is(db.error(), storage::kvstore::engine::ErrTimeout)) {
    return wrap(fmt::format("open {}: %w (another process, such as the running program, holds the file)", file),
                db.error());
  }
  return wrap(fmt::format("open {}: %w", file), db.error());
}

// Values first, then each nested bucket's name with its contents indented
// below it.
Status dumpBucket(Bucket& b, int depth, std::ostream& out) {
  const std::string indent(static_cast<size_t>(depth) * 2, ' ');
  std::vector<std::string> nested;
  OSTREL_CHECK(b.forEach([&](const Bucket::Entry& e) -> Status {
    if (e.isBucket) {
      nested.emplace_back(e.key);
    } else {
      out << indent << printable(e.key) << " = " << printable(e.value) << "\n";
    }
    return ok();
  }));
  for (const auto& name : nested) {
    OSTREL_TRY(Bucket * child, b.bucket(name));
    // Listed but not found by its name: only a damaged file does that, and
    // dump checks the file first; kept as an error for any damage the
    // checker might not name.
    if (child == nullptr) return errorf("bucket {} is listed but cannot be found: the file is damaged", printable(name));
    out << indent << "bucket " << printable(name) << "\n";
    OSTREL_CHECK(dumpBucket(*child, depth + 1, out));
  }
  return ok();
}

}  // namespace

Result<int> dump(const std::string& file, std::ostream& out) {
  OSTREL_TRY(auto db, openFile(file, true));
  int status = 0;
  OSTREL_CHECK(db->view([&](Tx& tx) -> Status {
    // A damaged tree can name pages and buckets that are not there: only a
    // file the checker passes is dumped; otherwise its problems are listed as
    // check lists them.
    OSTREL_TRY(storage::kvstore::engine::CheckReport report, storage::kvstore::engine::check(tx));
    if (!report.sound()) {
      for (const auto& p : report.problems) out << p << "\n";
      status = 1;
      return ok();
    }
    return dumpBucket(tx.root(), 0, out);
  }));
  return status;
}

Result<int> get(const std::string& file, const std::string& bucket, const std::string& key, std::ostream& out) {
  OSTREL_TRY(auto db, openFile(file, true));
  OSTREL_CHECK(db->view([&](Tx& tx) -> Status {
    OSTREL_TRY(Bucket * b, tx.bucket(bucket));
    if (b == nullptr) return errorf("bucket {} not found", printable(bucket));
    OSTREL_TRY(auto v, b->get(key));
    if (!v) return errorf("key {} not found in bucket {}", printable(key), printable(bucket));
    out << *v << "\n";
    return ok();
  }));
  return 0;
}

Result<int> put(const std::string& file, const std::string& bucket, const std::string& key, const std::string& value) {
  OSTREL_TRY(auto db, openFile(file, false));
  OSTREL_CHECK(db->update([&](Tx& tx) -> Status {
    OSTREL_TRY(Bucket * b, tx.createBucketIfNotExists(bucket));
    return b->put(key, value);
  }));
  return 0;
}

Result<int> check(const std::string& file, std::ostream& out) {
  OSTREL_TRY(auto db, openFile(file, true));
  storage::kvstore::engine::CheckReport report;
  OSTREL_CHECK(db->view([&](Tx& tx) -> Status {
    OSTREL_TRY(report, storage::kvstore::engine::check(tx));
    return ok();
  }));
  for (const auto& p : report.problems) out << p << "\n";
  if (!report.sound()) return 1;
  out << fmt::format("ok: {} pages of {} bytes ({} used, {} free, {} free list), {} buckets, {} keys\n",
                     report.pages, db->pageSize(), report.usedPages, report.freePages, report.freelistPages,
                     report.buckets, report.keys);
  return 0;
}

}  // namespace ostrel::kvtool
