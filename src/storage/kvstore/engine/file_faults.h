#pragma once
// The write fault tests inject (File::failWritesBelowForTests), shared by the
// file layer of every system.
#include <cstdint>

#include "common/error.h"

namespace ostrel::storage::kvstore::engine {

// True when a write starting at `offset` is to fail.
bool injectedWriteFault(uint64_t offset);
inline Error injectedWriteError() { return Error("write: injected fault"); }

}  // namespace ostrel::storage::kvstore::engine
