/*
 * Tracks reusable pages in a sorted list without duplicates, and freed pages in a map by
 * transaction id until release() moves them over. The sorting matters because allocate() finds
 * runs by comparing neighbours.
 */
#include "storage/kvstore/engine/free_pages.h"

#include <algorithm>
#include <iterator>

namespace ostrel::storage::kvstore::engine {

namespace {

void sortUnique(std::vector<Pgid>& ids) {
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
}

}  // namespace

void FreePages::reset(std::vector<Pgid> ids) {
  free_ = std::move(ids);
  sortUnique(free_);
  pending_.clear();
}

Pgid FreePages::allocate(size_t n) {
  if (n == 0) return 0;
  size_t runStart = 0;
  for (size_t i = 0; i < free_.size(); ++i) {
    if (i > 0 && free_[i] != free_[i - 1] + 1) runStart = i;
    // With 3, 5, 6 free and n = 2, the run restarts at 5 and is complete at 6, so 5 is returned
    // and 3 stays.
    if (i + 1 - runStart == n) {
      const Pgid first = free_[runStart];
      free_.erase(free_.begin() + static_cast<ptrdiff_t>(runStart),
                  free_.begin() + static_cast<ptrdiff_t>(i + 1));
      return first;
    }
  }
  return 0;
}

void FreePages::free(TxId tx, Pgid first, size_t n) {
  auto& list = pending_[tx];
  for (size_t i = 0; i < n; ++i) list.push_back(first + i);
}

void FreePages::release(TxId upTo) {
  // upper_bound points past `upTo` itself, so that transaction's pages are released too.
  auto end = pending_.upper_bound(upTo);
  for (auto it = pending_.begin(); it != end; ++it) {
    free_.insert(free_.end(), it->second.begin(), it->second.end());
  }
  pending_.erase(pending_.begin(), end);
  sortUnique(free_);
}

std::vector<Pgid> FreePages::all() const {
  std::vector<Pgid> ids = free_;
  for (const auto& [tx, list] : pending_) ids.insert(ids.end(), list.begin(), list.end());
  sortUnique(ids);
  return ids;
}

size_t FreePages::countUpperBound() const {
  size_t n = free_.size();
  for (const auto& [tx, list] : pending_) n += list.size();
  return n;
}

}  // namespace ostrel::storage::kvstore::engine
