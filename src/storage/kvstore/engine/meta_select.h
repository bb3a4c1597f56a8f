#pragma once
// Finding the page size and the current meta of an existing file.
#include <cstdint>

#include "common/result.h"
#include "storage/kvstore/engine/file.h"
#include "storage/kvstore/engine/meta.h"

namespace ostrel::storage::kvstore::engine {

// The page size: from the meta at the start of the file when it is valid,
// else from the first valid meta found at 1 KiB, 2 KiB, ... 16 MiB (below the
// last KiB of the file), else the system page size.
uint32_t probePageSize(const File& file, uint64_t fileSize);

// The valid meta of pages 0 and 1 with the larger txid (a damaged one is
// passed over). Fails with the error of page 0 when neither is valid.
[[nodiscard]] Result<Meta> selectMeta(const File& file, uint64_t fileSize);

// Whether the fields of the current meta fit the file: a root and free list
// below the high-water mark, which itself fits in the file.
[[nodiscard]] Status checkMetaFits(const Meta& meta, uint64_t fileSize);

}  // namespace ostrel::storage::kvstore::engine
