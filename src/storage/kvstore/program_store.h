#pragma once
// The program store: "program_proxy.db" in the configuration directory,
// bucket "program_proxy", one JSON record per imported program under its ID.
// Thread-safe; every operation is one transaction of the engine.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "domain/programproxy/store.h"
#include "storage/kvstore/damaged_record.h"
#include "storage/kvstore/engine/db.h"

namespace ostrel::storage::kvstore {

class ProgramStore final : public domain::programproxy::Store {
 public:
  explicit ProgramStore(std::unique_ptr<engine::DB> db, DamagedRecordOptions damaged = {})
      : db_(std::move(db)), damaged_(std::move(damaged)) {}

  Status Save(const Context& ctx, const domain::programproxy::Program& program) override;
  // Records that do not decode are set aside under backup keys
  // (damaged_record.h), logged and reported once, and left out; backups and
  // nested buckets are no records. Fails only when a bad record cannot be set
  // aside.
  Result<std::vector<domain::programproxy::Program>> List(const Context& ctx) override;
  Status Delete(const Context& ctx, std::string_view id) override;

 private:
  struct Undecodable {
    std::string key;
    Error error;
  };
  Status setAsideUndecodable(const std::vector<Undecodable>& records);

  std::unique_ptr<engine::DB> db_;
  DamagedRecordOptions damaged_;
};

// Opens (creating when new) the store of the directory `dirName` inside the
// user's configuration directory. The file stays open and locked for the
// life of the store.
Result<std::unique_ptr<ProgramStore>> NewProgramStore(std::string_view dirName, DamagedRecordOptions damaged = {});

}  // namespace ostrel::storage::kvstore
