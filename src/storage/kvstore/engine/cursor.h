#pragma once
// A position in one bucket, moving through its entries in ascending byte order
// of the keys. Entries are values or nested buckets (isBucket()).
//
// Valid while its transaction is open; key() and value() stay valid until the
// bucket is changed or the transaction ends. Not thread-safe.
#include <cstddef>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "storage/kvstore/engine/node_ref.h"

namespace ostrel::storage::kvstore::engine {

class Bucket;

class Cursor {
 public:
  explicit Cursor(Bucket& bucket) : bucket_(&bucket) {}

  // Each returns whether the cursor now stands on an entry.
  [[nodiscard]] Result<bool> first();
  [[nodiscard]] Result<bool> next();
  // The first entry whose key is not less than `key`.
  [[nodiscard]] Result<bool> seek(std::string_view key);

  std::string_view key() const { return top().ref.key(top().index); }
  std::string_view value() const { return top().ref.value(top().index); }
  bool isBucket() const { return (top().ref.flags(top().index) & kBucketLeafFlag) != 0; }

  // Engine internals for changes: descends to the leaf where `key` belongs
  // (standing on it when present, else where it would be inserted) and tells
  // whether it is there.
  [[nodiscard]] Result<bool> seekLeaf(std::string_view key);
  // The leaf node under the cursor, loaded (with its path) for changing.
  [[nodiscard]] Result<Node*> node();

 private:
  struct Frame {
    Pgid pgid = 0;
    NodeRef ref;
    size_t index = 0;
  };

  const Frame& top() const { return stack_.back(); }
  [[nodiscard]] Status push(Pgid pgid);
  [[nodiscard]] Status descendFirst();
  [[nodiscard]] Result<bool> settle();

  Bucket* bucket_;
  std::vector<Frame> stack_;
};

}  // namespace ostrel::storage::kvstore::engine
