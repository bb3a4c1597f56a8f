/*
 * Walks the store as one transaction sees it and collects structural problems, carrying on after a
 * fault where it can. run claims the meta pages, follows the root tree into nested buckets, then
 * claims the freelist and the pages it lists. marks_ holds one state for each page below the
 * high-water mark, so a second claim on a page is noticed when it is made, and unclaimed pages
 * turn up in a final pass. The tree goes before the freelist, which relies on its marks to find
 * pages both free and in use.
 */
#include "storage/kvstore/engine/check.h"

#include <fmt/format.h>

#include <limits>
#include <optional>
#include <string_view>

#include "storage/kvstore/engine/errors.h"
#include "storage/kvstore/engine/freelist_page.h"
#include "storage/kvstore/engine/tx.h"

namespace ostrel::storage::kvstore::engine {

namespace {

// Further problems are dropped while the walk and its counters go on, so a report with this many
// may be incomplete.
constexpr size_t kMaxProblems = 100;
constexpr int kMaxDepth = 256;

enum class Mark : uint8_t { None, Meta, Tree, Free, Freelist };

// The keys a subtree may hold: [low, high), either end open when absent.
struct Range {
  std::optional<std::string_view> low;
  std::optional<std::string_view> high;
  bool holds(std::string_view k) const { return (!low || k >= *low) && (!high || k < *high); }
};

class Checker {
 public:
  explicit Checker(Tx& tx) : tx_(tx), marks_(tx.meta().pgid, Mark::None) {}

  CheckReport run() {
    report_.pages = tx_.meta().pgid;
    if (tx_.meta().txid == std::numeric_limits<TxId>::max()) problem("meta: transaction id at its limit");
    // Claimed up front, so a tree or freelist that leads to page 0 or 1 is reported. The size test
    // covers a high-water mark below 2.
    if (marks_.size() >= 2) marks_[0] = marks_[1] = Mark::Meta;
    int leafDepth = -1;
    tree(tx_.meta().root, Range{}, std::nullopt, 0, &leafDepth, 0);
    freelist();
    // Pages below a subtree that was skipped after an error also appear here, so one fault can
    // bring a series of these reports.
    for (Pgid p = 2; p < marks_.size(); ++p) {
      if (marks_[p] == Mark::None) problem(fmt::format("page {}: neither used nor free", p));
    }
    // Moves the report out, so a Checker is good for one run.
    return std::move(report_);
  }

 private:
  void problem(std::string text) {
    if (report_.problems.size() < kMaxProblems) report_.problems.push_back(std::move(text));
  }

  bool mark(Pgid first, uint32_t overflow, Mark m) {
    // The overflow pages belong to the claim: first 7 with overflow 2 claims 7, 8 and 9. If 9 is
    // already taken, 7 and 8 stay marked and the result is false.
    for (Pgid p = first; p <= first + overflow; ++p) {
      if (p >= marks_.size()) {
        problem(fmt::format("page {}: at or above the high-water mark {}", p, marks_.size()));
        return false;
      }
      if (marks_[p] != Mark::None) {
        problem(fmt::format("page {}: {}", p, marks_[p] == Mark::Free ? "both free and used" : "reachable twice"));
        return false;
      }
      marks_[p] = m;
    }
    return true;
  }

  // One page of a bucket's tree at `level` below its root; all leaves of the
  // tree must sit at the same level (`leafDepth`, -1 until the first leaf).
  void tree(Pgid pgid, Range range, std::optional<std::string_view> firstKey, int level, int* leafDepth, int nesting) {
    // A nested bucket starts again at level 0 with nesting one higher, so the root of a bucket two
    // buckets down counts as 2, whatever the level of the leaf naming it.
    if (level + nesting > kMaxDepth) return problem(fmt::format("page {}: tree deeper than {} levels", pgid, kMaxDepth));
    auto page = tx_.page(pgid);
    if (!page) return problem(page.error().message());
    // Claiming the page before its children are visited ends loops: a child number leading back to
    // an ancestor fails here and is not followed.
    if (!mark(pgid, page->overflow(), Mark::Tree)) return;
    report_.usedPages += 1 + page->overflow();
    // An empty leaf is valid only as the root of its tree, which is how an empty bucket looks.
    if (page->count() == 0 && (!page->isLeaf() || level > 0)) problem(fmt::format("page {}: no elements", pgid));
    if (page->isLeaf()) {
      if (*leafDepth < 0) *leafDepth = level;
      if (*leafDepth != level) problem(fmt::format("page {}: leaf at depth {}, others at {}", pgid, level, *leafDepth));
    }
    if (firstKey && page->count() > 0 && page->key(0) != *firstKey) {
      problem(fmt::format("page {}: first key differs from its parent's key", pgid));
    }
    keys(*page, fmt::format("page {}", pgid), range);
    for (size_t i = 0; i < page->count(); ++i) {
      if (page->isLeaf()) {
        entry(*page, i, nesting);
        continue;
      }
      // Each child's range ends where the next key begins, and the last takes over the parent's
      // end. With keys a, f, m and a parent range ending at t, the children get [a, f), [f, m) and
      // [m, t).
      Range sub{page->key(i), i + 1 < page->count() ? std::optional(page->key(i + 1)) : range.high};
      tree(page->child(i), sub, page->key(i), level + 1, leafDepth, nesting);
    }
  }

  void keys(const PageView& page, const std::string& where, const Range& range) {
    for (size_t i = 0; i < page.count(); ++i) {
      const std::string_view k = page.key(i);
      if (k.empty() || k.size() > kMaxKeySize) problem(fmt::format("{}: element {} key size {}", where, i, k.size()));
      // The comparison is strict, so a repeated key is reported too.
      if (i > 0 && !(page.key(i - 1) < k)) problem(fmt::format("{}: keys not ascending at element {}", where, i));
      if (!range.holds(k)) problem(fmt::format("{}: key of element {} outside its parent's range", where, i));
    }
  }

  void entry(const PageView& leaf, size_t i, int nesting) {
    if ((leaf.elementFlags(i) & kBucketLeafFlag) == 0) {
      report_.keys++;
      return;
    }
    report_.buckets++;
    const std::string_view v = leaf.value(i);
    if (v.size() < sizeof(BucketHeader)) return problem("bucket entry: value shorter than its header");
    const auto h = load<BucketHeader>(reinterpret_cast<const uint8_t*>(v.data()));
    if (h.root != 0) {
      // A nested bucket is a tree of its own, so its leaf depth is found afresh and its keys are
      // not bound by the range of the leaf that names it.
      int leafDepth = -1;
      return tree(h.root, Range{}, std::nullopt, 0, &leafDepth, nesting + 1);
    }
    const std::string_view image = v.substr(sizeof(BucketHeader));
    auto page = PageView::parse(std::span(reinterpret_cast<const uint8_t*>(image.data()), image.size()), "inline bucket");
    if (!page) return problem(page.error().message());
    if (!page->isLeaf()) return problem("inline bucket: not a leaf");
    // The image lies inside the parent's leaf and has no page number, so there is nothing to mark
    // and no parent key to compare.
    keys(*page, "inline bucket", Range{});
    for (size_t j = 0; j < page->count(); ++j) {
      if ((page->elementFlags(j) & kBucketLeafFlag) != 0) {
        problem("inline bucket: holds a nested bucket");
      } else {
        report_.keys++;
      }
    }
  }

  void freelist() {
    const Pgid at = tx_.meta().freelist;
    if (at == kNoFreelist) return;
    auto run = tx_.pageRun(at);
    if (!run) return problem(run.error().message());
    const uint32_t overflow = load<PageHeader>(run->data()).overflow;
    auto ids = decodeFreelist(*run, tx_.meta().pgid);
    if (!ids) return problem(ids.error().message());
    report_.freelistPages = 1 + overflow;
    mark(at, overflow, Mark::Freelist);
    for (Pgid p : *ids) {
      // A page listed twice is already marked Free the second time, so it is reported and not
      // counted again.
      if (marks_[p] != Mark::None) {
        problem(fmt::format("page {}: free but {}", p, marks_[p] == Mark::Tree ? "reachable" : "used otherwise"));
        continue;
      }
      marks_[p] = Mark::Free;
      report_.freePages++;
    }
  }

  Tx& tx_;
  std::vector<Mark> marks_;
  CheckReport report_;
};

}  // namespace

// An error here means the check could not run. Damage comes back inside a successful result, so
// callers must look at the report's problems as well.
Result<CheckReport> check(Tx& tx) {
  if (!tx.open()) return ErrTxClosed;
  return Checker(tx).run();
}

}  // namespace ostrel::storage::kvstore::engine
