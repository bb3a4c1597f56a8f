#pragma once
// Opening the file of a local store: the user's configuration directory
// joined with the directory name (created, mode 0700, parents included), the
// file in it (created with mode 0600), at most 1 s of waiting for another
// process's lock, and the store's bucket created in one write transaction.
#include <memory>
#include <string_view>

#include "common/result.h"
#include "storage/kvstore/engine/db.h"

namespace ostrel::storage::kvstore {

// The file and bucket names and the error texts of one store.
struct StoreFileInfo {
  const char* fileName;
  const char* bucket;
  const char* createDirError;  // each with a "%w" for the cause
  const char* openError;
  const char* bucketError;
};

Result<std::unique_ptr<engine::DB>> openStoreFile(std::string_view dirName, const StoreFileInfo& info);

}  // namespace ostrel::storage::kvstore
