#pragma once
// Errors of the key/value engine, compared by identity with `ostrel::is`.
#include "common/error.h"

namespace ostrel::storage::kvstore::engine {

extern const Error ErrInvalid;            // "invalid database": not a store file
extern const Error ErrVersionMismatch;    // "version mismatch"
extern const Error ErrChecksum;           // "checksum error"
extern const Error ErrCorrupt;            // "file is corrupt": wrapped with the place
extern const Error ErrTimeout;            // "timeout": the file lock stayed taken
extern const Error ErrDatabaseReadOnly;   // "database is in read-only mode"
extern const Error ErrNeedsReopen;        // "database must be reopened after a failed commit"
extern const Error ErrTxClosed;           // "tx closed"
extern const Error ErrTxNotWritable;      // "tx not writable"
extern const Error ErrBucketNotFound;     // "bucket not found"
extern const Error ErrBucketExists;       // "bucket already exists"
extern const Error ErrBucketNameRequired; // "bucket name required"
extern const Error ErrKeyRequired;        // "key required"
extern const Error ErrKeyTooLarge;        // "key too large"
extern const Error ErrValueTooLarge;      // "value too large"
extern const Error ErrIncompatibleValue;  // "incompatible value": a bucket where a value is expected or back

// "<where>: file is corrupt", keeping ErrCorrupt recognisable.
Error corrupt(std::string_view where);

}  // namespace ostrel::storage::kvstore::engine
