// A store file of arbitrary bytes, opened, read and written the way the
// program does: every outcome is a clean error or a working store, never a
// crash or a hang.
//
// When the engine's checker finds the file sound, two more promises hold:
// a cursor walk sees exactly the values and buckets the checker counted, and
// after a committed write the file is still sound and holds the new value.
//
// Input: one flag byte, then the file. With the flag's lowest bit set the
// meta records at 16 and at 1024 + 16 and 4096 + 16 get their checksums
// fixed up first, so that changed meta fields get past the checksum.
//
// Seeds (tests/fuzz/seeds/fuzz_kvstore_open/) are a flag byte 0x01 and a file
// of kvcheck.py's writer with 1 KiB pages, cut to its pages in use.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "../proxy/fuzz_check.h"
#include "storage/kvstore/engine/check.h"
#include "storage/kvstore/engine/db.h"
#include "storage/kvstore/engine/meta.h"

namespace kv = ostrel::storage::kvstore::engine;
using ostrel::Result;
using ostrel::Status;

namespace {

struct Counts {
  uint64_t keys = 0;
  uint64_t buckets = 0;
};

Status walk(kv::Bucket& b, Counts& counts) {
  std::vector<std::string> nested;
  OSTREL_CHECK(b.forEach([&](const kv::Bucket::Entry& e) -> Status {
    if (e.isBucket) {
      nested.emplace_back(e.key);
    } else {
      counts.keys++;
    }
    return ostrel::ok();
  }));
  for (const auto& name : nested) {
    OSTREL_TRY(kv::Bucket * child, b.bucket(name));
    FUZZ_CHECK(child != nullptr);
    counts.buckets++;
    OSTREL_CHECK(walk(*child, counts));
  }
  return ostrel::ok();
}

// Reads what the stores read; walks everything only in a sound file (a
// damaged one may share pages between many paths).
bool readAll(kv::DB& db) {
  bool sound = false;
  (void)db.view([&](kv::Tx& tx) -> Status {
    OSTREL_TRY(kv::CheckReport report, kv::check(tx));
    sound = report.sound();
    for (const char* name : {"settings", "program_proxy"}) {
      OSTREL_TRY(kv::Bucket * b, tx.bucket(name));
      if (b != nullptr) (void)b->get("app");
    }
    if (!sound) return ostrel::ok();
    Counts counts;
    Status st = walk(tx.root(), counts);
    FUZZ_CHECK(st);
    FUZZ_CHECK(counts.keys == report.keys && counts.buckets == report.buckets);
    return ostrel::ok();
  });
  return sound;
}

Status writeLikeTheStores(kv::Tx& tx) {
  OSTREL_TRY(kv::Bucket * b, tx.createBucketIfNotExists("settings"));
  OSTREL_CHECK(b->put("app", "{}"));
  OSTREL_TRY(kv::Bucket * p, tx.createBucketIfNotExists("program_proxy"));
  return p->del("id-1");
}

const kv::Options kOptions{.lockTimeout = std::chrono::milliseconds(0), .pageSize = 1024};

void fixMetaChecksums(std::vector<uint8_t>& file) {
  for (size_t at : {16, 1024 + 16, 4096 + 16}) {
    if (at + sizeof(kv::MetaRecord) > file.size()) continue;
    const uint64_t sum = kv::fnv1a64(std::span(file).subspan(at, offsetof(kv::MetaRecord, checksum)));
    kv::store(file.data() + at + offsetof(kv::MetaRecord, checksum), sum);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int fd = ::memfd_create("fuzz_kvstore", 0);
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  FUZZ_CHECK(fd >= 0);
  if (size < 1) return 0;
  std::vector<uint8_t> file(data + 1, data + size);
  if ((data[0] & 1) != 0) fixMetaChecksums(file);
  FUZZ_CHECK(::ftruncate(fd, 0) == 0);
  FUZZ_CHECK(::pwrite(fd, file.data(), file.size(), 0) == static_cast<ssize_t>(file.size()));

  bool wrote = false;
  bool sound = false;
  {
    auto db = kv::DB::open(path, kOptions);
    if (!db) {
      FUZZ_CHECK(!db.error().message().empty());
      return 0;
    }
    sound = readAll(**db);
    wrote = static_cast<bool>((*db)->update(writeLikeTheStores));
    (void)readAll(**db);
  }
  if (!sound || !wrote) return 0;
  auto db = kv::DB::open(path, kOptions);
  FUZZ_CHECK(db);
  FUZZ_CHECK(readAll(**db));
  Status st = (*db)->view([](kv::Tx& tx) -> Status {
    OSTREL_TRY(kv::Bucket * b, tx.bucket("settings"));
    FUZZ_CHECK(b != nullptr);
    OSTREL_TRY(auto v, b->get("app"));
    FUZZ_CHECK(v && *v == "{}");
    return ostrel::ok();
  });
  FUZZ_CHECK(st);
  return 0;
}
