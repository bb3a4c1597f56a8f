#pragma once
// A bucket: an ordered map from byte-string keys to values or nested buckets,
// stored as its own B+tree, or inline inside its parent's entry while it is
// small (one leaf of at most a quarter page without nested buckets).
//
// Buckets belong to their transaction: pointers to them stay valid until the
// transaction ends or the bucket is deleted. Not thread-safe.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/result.h"
#include "storage/kvstore/engine/cursor.h"
#include "storage/kvstore/engine/node_ref.h"
#include "storage/kvstore/engine/page_layout.h"

namespace ostrel::storage::kvstore::engine {

class Tx;

class Bucket {
 public:
  struct Entry {
    std::string_view key;
    std::string_view value;  // empty for a nested bucket
    bool isBucket = false;
  };

  // The top-level bucket of a transaction (never inline).
  Bucket(Tx& tx, BucketHeader header);
  Bucket(const Bucket&) = delete;
  Bucket& operator=(const Bucket&) = delete;
  ~Bucket();

  // A nested bucket as its entry's value describes it.
  [[nodiscard]] static Result<std::unique_ptr<Bucket>> fromEntry(Tx& tx, std::string_view value);
  // A new empty nested bucket, not yet attached to a parent.
  static std::unique_ptr<Bucket> makeEmpty(Tx& tx);

  Tx& tx() const { return *tx_; }
  uint64_t sequence() const { return header_.sequence; }
  Cursor cursor() { return Cursor(*this); }

  // The value under `key`; nullopt when absent or when it names a bucket. The
  // view stays valid until the bucket is changed or the transaction ends.
  [[nodiscard]] Result<std::optional<std::string_view>> get(std::string_view key);
  [[nodiscard]] Status put(std::string_view key, std::string_view value);
  // Removing an absent key changes nothing.
  [[nodiscard]] Status del(std::string_view key);
  // Every entry in key order; stops at the first error `fn` returns.
  [[nodiscard]] Status forEach(const std::function<Status(const Entry&)>& fn);

  // The nested bucket `name`; nullptr when there is none.
  [[nodiscard]] Result<Bucket*> bucket(std::string_view name);
  [[nodiscard]] Result<Bucket*> createBucket(std::string_view name);
  [[nodiscard]] Result<Bucket*> createBucketIfNotExists(std::string_view name);
  // Removes a nested bucket with everything in it and frees its pages.
  [[nodiscard]] Status deleteBucket(std::string_view name);

  // --- Engine internals (cursors, nodes, commit). ---
  Pgid rootPgid() const { return header_.root; }
  bool isInline() const { return !topLevel_ && header_.root == 0; }
  // The node loaded for `pgid` if any, else the page as stored.
  [[nodiscard]] Result<NodeRef> ref(Pgid pgid);
  // Loads `pgid` as a node under `parent` (nullptr for the root).
  [[nodiscard]] Result<Node*> node(Pgid pgid, Node* parent);
  void forget(Node* node);
  [[nodiscard]] Status rebalance();
  // Writes what changed; true when the bucket's entry in its parent must be
  // rewritten with entryValue().
  [[nodiscard]] Result<bool> spill();
  std::string entryValue() const;

 private:
  [[nodiscard]] Status requireWritable() const;
  [[nodiscard]] Result<PageView> storedPage(Pgid pgid);
  [[nodiscard]] Status putEntry(std::string_view name, std::string_view value);
  [[nodiscard]] Status freeAll(int depth);
  [[nodiscard]] Status freeTree(Pgid pgid, int depth);
  bool inlineable() const;
  [[nodiscard]] Status setInline(std::string image);

  Bucket(Tx& tx, BucketHeader header, bool topLevel);

  Tx* tx_;
  BucketHeader header_;
  std::string inline_;      // leaf image while inline
  PageView inlinePage_;     // view of inline_
  bool topLevel_;
  Node* rootNode_ = nullptr;                  // loaded root, once changed
  std::unordered_map<Pgid, Node*> nodes_;     // loaded nodes by their page
  std::map<std::string, std::unique_ptr<Bucket>, std::less<>> children_;  // opened nested buckets
};

}  // namespace ostrel::storage::kvstore::engine
