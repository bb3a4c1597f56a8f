/*
 * Keeps one process-wide offset limit below which writes are made to fail; the initial 0 fails
 * none, since no offset is smaller.
 */
#include "storage/kvstore/engine/file_faults.h"

#include <atomic>

#include "storage/kvstore/engine/file.h"

namespace ostrel::storage::kvstore::engine {

namespace {
std::atomic<uint64_t> failWritesBelow{0};
}  // namespace

void File::failWritesBelowForTests(uint64_t offset) { failWritesBelow.store(offset); }

bool injectedWriteFault(uint64_t offset) { return offset < failWritesBelow.load(std::memory_order_relaxed); }

}  // namespace ostrel::storage::kvstore::engine
