#pragma once
// The freelist page: the ascending list of free page numbers after the header.
// Up to 0xFFFE numbers the header's count holds their number; from 0xFFFF on
// count is 0xFFFF and an 8-byte length precedes the list.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "common/result.h"
#include "storage/kvstore/engine/page_layout.h"

namespace ostrel::storage::kvstore::engine {

// Bytes the page content takes for `n` numbers, header included.
size_t freelistStoredSize(size_t n);

// Pages a commit allocates for `n` numbers with page size `pageSize`: the
// stored size divided by the page size, plus one.
size_t freelistPageCount(size_t n, size_t pageSize);

// Writes header (id, flags, count, overflow) and list into `run`, the whole
// page run. `ids` must be ascending and fit.
void encodeFreelist(Pgid id, std::span<const Pgid> ids, std::span<uint8_t> run, size_t pageSize);

// Reads the list from a page run whose header says freelist. Every number must
// lie in [2, highWater) and be strictly ascending.
Result<std::vector<Pgid>> decodeFreelist(std::span<const uint8_t> run, Pgid highWater);

}  // namespace ostrel::storage::kvstore::engine
