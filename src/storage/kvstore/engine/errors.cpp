/*
 * Defines the engine's shared error values. Callers compare them by identity, so failures must
 * return these objects or wrap them, not build new errors with the same text.
 */
#include "storage/kvstore/engine/errors.h"

#include <string>

namespace ostrel::storage::kvstore::engine {

const Error ErrInvalid("invalid database");
const Error ErrVersionMismatch("version mismatch");
const Error ErrChecksum("checksum error");
const Error ErrCorrupt("file is corrupt");
const Error ErrTimeout("timeout");
const Error ErrDatabaseReadOnly("database is in read-only mode");
const Error ErrNeedsReopen("database must be reopened after a failed commit");
const Error ErrTxClosed("tx closed");
const Error ErrTxNotWritable("tx not writable");
const Error ErrBucketNotFound("bucket not found");
const Error ErrBucketExists("bucket already exists");
const Error ErrBucketNameRequired("bucket name required");
const Error ErrKeyRequired("key required");
const Error ErrKeyTooLarge("key too large");
const Error ErrValueTooLarge("value too large");
const Error ErrIncompatibleValue("incompatible value");

Error corrupt(std::string_view where) {
  std::string format(where);
  // The %w marks where wrap() places ErrCorrupt, which keeps it recognisable behind the added
  // text; "page 7" becomes "page 7: file is corrupt".
  format += ": %w";
  return wrap(format, ErrCorrupt);
}

}  // namespace ostrel::storage::kvstore::engine
