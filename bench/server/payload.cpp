/*
 * Builds the payload once at start: a full pattern period in an anonymous memory file, and its
 * first bytes again in a string.
 */
#include "server/payload.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "support/pattern.h"

namespace ostrel::bench {

Payload::Payload() {
  fd_ = ::memfd_create("ostrel-bench-payload", MFD_CLOEXEC);
  if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "memfd_create");
  std::vector<uint8_t> chunk(1 << 20);
  // Written in 1 MiB chunks, 64 of them for the 64 MiB period; the period must stay a multiple of
  // the chunk size.
  for (uint64_t off = 0; off < kPatternPeriod; off += chunk.size()) {
    for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = patternByte(off + i);
    size_t done = 0;
    while (done < chunk.size()) {
      ssize_t n = ::write(fd_, chunk.data() + done, chunk.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // Saved first, because close may overwrite errno.
        int err = errno;
        ::close(fd_);
        throw std::system_error(err, std::generic_category(), "write payload");
      }
      done += static_cast<size_t>(n);
    }
  }
  small_.resize(kSmallLimit);
  for (uint64_t i = 0; i < kSmallLimit; ++i) small_[i] = static_cast<char>(patternByte(i));
}

Payload::~Payload() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace ostrel::bench
