#pragma once
// The store file: positioned reads and writes, flushes, growth and the
// process-level lock. Reads are safe from several threads at once.
#include <chrono>
#include <cstdint>
#include <span>
#include <string>

#include "common/result.h"

namespace ostrel::storage::kvstore::engine {

// The memory page size, the page size of new files.
uint32_t systemPageSize();

class File {
 public:
  // Opens (creating with `mode` when missing and writable) `path`.
  [[nodiscard]] static Result<File> open(const std::string& path, bool readOnly, uint32_t mode);
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  // Takes the lock (exclusive for writers, shared for read-only opens) without
  // blocking, retrying every 50 ms until `timeout` has passed; then fails with
  // ErrTimeout. The lock lasts until the file is closed.
  [[nodiscard]] Status lock(bool exclusive, std::chrono::milliseconds timeout);

  [[nodiscard]] Result<uint64_t> size() const;
  // Reads exactly `out.size()` bytes; a read past the end is ErrCorrupt.
  [[nodiscard]] Status readAt(std::span<uint8_t> out, uint64_t offset) const;
  [[nodiscard]] Status writeAt(std::span<const uint8_t> data, uint64_t offset);
  // Data and size on disk before it returns.
  [[nodiscard]] Status sync();
  [[nodiscard]] Status grow(uint64_t size);

  // Tests only: every write that starts below `offset` fails (0 ends it), so
  // a failure at the meta pages can be shown without a broken disk.
  static void failWritesBelowForTests(uint64_t offset);

 private:
  // A descriptor on Linux, a HANDLE on Windows; -1 for none on both.
  explicit File(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_ = -1;
};

}  // namespace ostrel::storage::kvstore::engine
