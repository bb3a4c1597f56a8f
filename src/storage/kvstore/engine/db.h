#pragma once
// An open store file: a copy-on-write B+tree of named buckets in fixed-size
// pages, with two alternating meta pages so every commit is atomic.
//
// Thread-safe: any number of read transactions run at once, write
// transactions one at a time. Every transaction must end before the DB is
// destroyed. Another process is kept out by a file lock held until close.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/result.h"
#include "storage/kvstore/engine/tx.h"

namespace ostrel::storage::kvstore::engine {

struct DBState;

struct Options {
  // How long to wait for another process's lock on the file.
  std::chrono::milliseconds lockTimeout{1000};
  // Open without writing anything (shared lock; the file must exist).
  bool readOnly = false;
  // Page size of a new file; 0 takes the system's memory page size.
  uint32_t pageSize = 0;
  // Permission bits of a new file.
  uint32_t fileMode = 0600;
};

class DB {
 public:
  // Opens `path`, creating an empty store when the file is new or empty.
  [[nodiscard]] static Result<std::unique_ptr<DB>> open(const std::string& path, const Options& options = {});
  DB(const DB&) = delete;
  DB& operator=(const DB&) = delete;
  ~DB();

  const std::string& path() const;
  uint32_t pageSize() const;
  bool readOnly() const;

  // A transaction the caller ends (commit or rollback, or by destroying it).
  [[nodiscard]] Result<std::unique_ptr<Tx>> begin(bool writable);

  // Managed transactions: `view` always rolls back; `update` commits when
  // `fn` succeeds and rolls back on an error, an exception or a commit
  // failure.
  [[nodiscard]] Status view(const std::function<Status(Tx&)>& fn);
  [[nodiscard]] Status update(const std::function<Status(Tx&)>& fn);

 private:
  explicit DB(std::unique_ptr<DBState> state);
  std::unique_ptr<DBState> state_;
};

}  // namespace ostrel::storage::kvstore::engine
