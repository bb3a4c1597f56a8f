/*
 * Walks the tree of a snapshot depth first and flags each page it meets. Branch pages lead to
 * their children, and leaf entries flagged as buckets lead to the nested bucket's root, so one
 * recursion covers both. The flags double as the visited set, which also stops cycles.
 */
#include "storage/kvstore/engine/reachable.h"

#include <fmt/format.h>

#include "storage/kvstore/engine/errors.h"
#include "storage/kvstore/engine/tx.h"

namespace ostrel::storage::kvstore::engine {

namespace {

// Tree levels and bucket nesting together, far beyond any real file.
constexpr int kMaxDepth = 256;

class Walker {
 public:
  explicit Walker(Tx& tx) : tx_(tx), used_(tx.meta().pgid, false) {}

  Status tree(Pgid pgid, int depth) {
    if (depth > kMaxDepth) return corrupt(fmt::format("page {}: tree deeper than {} levels", pgid, kMaxDepth));
    OSTREL_TRY(PageView page, tx_.page(pgid));
    // tx_.page() has refused ids and overflow runs beyond the snapshot, so the index stays in
    // range. Page 5 with overflow 2 flags 5, 6 and 7.
    for (Pgid p = pgid; p <= pgid + page.overflow(); ++p) {
      if (used_[p]) return corrupt(fmt::format("page {}: reachable twice", p));
      used_[p] = true;
    }
    for (size_t i = 0; i < page.count(); ++i) {
      if (!page.isLeaf()) {
        OSTREL_CHECK(tree(page.child(i), depth + 1));
      } else if ((page.elementFlags(i) & kBucketLeafFlag) != 0) {
        OSTREL_CHECK(bucketEntry(page.value(i), depth + 1));
      }
    }
    return ok();
  }

  std::vector<bool> take() { return std::move(used_); }

 private:
  Status bucketEntry(std::string_view value, int depth) {
    if (value.size() < sizeof(BucketHeader)) return corrupt("bucket entry: value shorter than its header");
    const auto h = load<BucketHeader>(reinterpret_cast<const uint8_t*>(value.data()));
    // Inline buckets hold no pages and no nested buckets.
    if (h.root == 0) return ok();
    // Nesting uses up depth like a tree level: a bucket entry on a page at depth 3 puts its root
    // at 4.
    return tree(h.root, depth);
  }

  Tx& tx_;
  std::vector<bool> used_;
};

}  // namespace

Result<std::vector<bool>> reachablePages(Tx& tx) {
  Walker w(tx);
  OSTREL_CHECK(w.tree(tx.meta().root, 0));
  return w.take();
}

}  // namespace ostrel::storage::kvstore::engine
