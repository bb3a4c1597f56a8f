#pragma once
// A transaction: a consistent snapshot for reading, or the one writer that
// builds the next state with copy-on-write pages and commits it atomically.
//
// Read transactions run concurrently with each other and with the writer;
// write transactions of one file are serialised (beginning one waits for the
// previous to end). A transaction belongs to one thread at a time. Ending it
// (commit, rollback or destruction) releases everything it holds; destruction
// of an open transaction rolls it back.
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <unordered_map>
#include <vector>

#include "common/result.h"
#include "storage/kvstore/engine/bucket.h"
#include "storage/kvstore/engine/free_pages.h"
#include "storage/kvstore/engine/meta.h"
#include "storage/kvstore/engine/page_view.h"

namespace ostrel::storage::kvstore::engine {

struct DBState;
class Node;

class Tx {
 public:
  // Use DB::begin, DB::view or DB::update.
  Tx(DBState& db, bool writable);
  Tx(const Tx&) = delete;
  Tx& operator=(const Tx&) = delete;
  ~Tx();

  bool open() const { return open_; }
  bool writable() const { return writable_; }
  // The id of the state read (read transactions) or being written.
  TxId id() const { return meta_.txid; }
  const Meta& meta() const { return meta_; }
  size_t pageSize() const { return pageSize_; }

  // The top-level bucket, holding the named buckets.
  Bucket& root() { return *root_; }
  [[nodiscard]] Result<Bucket*> bucket(std::string_view name) { return root_->bucket(name); }
  [[nodiscard]] Result<Bucket*> createBucket(std::string_view name) { return root_->createBucket(name); }
  [[nodiscard]] Result<Bucket*> createBucketIfNotExists(std::string_view name) {
    return root_->createBucketIfNotExists(name);
  }
  [[nodiscard]] Status deleteBucket(std::string_view name) { return root_->deleteBucket(name); }

  // Writes the changes and makes them the current state. On failure the
  // transaction is rolled back and the file still holds the previous state.
  [[nodiscard]] Status commit();
  void rollback();

  // --- Engine internals (buckets, nodes, checker). ---
  // A stored branch or leaf page of this snapshot, read once per transaction.
  [[nodiscard]] Result<PageView> page(Pgid id);
  // Raw bytes of a page run of this snapshot (any type).
  [[nodiscard]] Result<std::span<const uint8_t>> pageRun(Pgid id);
  struct Allocation {
    Pgid id;
    std::span<uint8_t> run;  // zeroed, whole pages
  };
  [[nodiscard]] Result<Allocation> allocate(size_t pages);
  // Frees a page run of this snapshot once this transaction commits.
  void free(Pgid id, uint32_t overflow);
  Node* newNode(Bucket* bucket, bool leaf, Node* parent);

 private:
  [[nodiscard]] Status commitSteps();
  [[nodiscard]] Status writeFreelist();
  [[nodiscard]] Status growFile();
  [[nodiscard]] Status writePages();
  [[nodiscard]] Status writeMeta();
  void publish();
  void end();

  DBState& db_;
  bool writable_;
  bool open_ = true;
  Meta meta_;
  size_t pageSize_;
  Pgid readLimit_;  // pages of the snapshot lie below it
  std::unique_lock<std::mutex> writerLock_;
  FreePages freeAtBegin_;
  uint32_t newFreelistOverflow_ = 0;
  std::unique_ptr<Bucket> root_;
  std::unordered_map<Pgid, std::vector<uint8_t>> cache_;
  std::map<Pgid, std::vector<uint8_t>> dirty_;  // ascending: the write order
  std::vector<std::unique_ptr<Node>> nodes_;
};

}  // namespace ostrel::storage::kvstore::engine
