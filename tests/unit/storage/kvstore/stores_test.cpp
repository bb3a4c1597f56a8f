// The settings and program stores: how they open, the records they keep and
// every error text they answer with. Where their files go on Linux, with
// which modes: stores_linux_test.cpp.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "common/log.h"
#include "domain/programproxy/errors.h"
#include "platform/path_text.h"
#include "storage/kvstore/program_payload.h"
#include "storage/kvstore/program_store.h"
#include "storage/kvstore/settings_payload.h"
#include "storage/kvstore/settings_store.h"
#include "stores_fixture.h"
#include "support/child_process.h"

namespace ostrel::kvtest {
namespace {

using domain::programproxy::ErrProgramNotFound;
using domain::programproxy::Program;
using domain::settings::AppSettings;
using domain::settings::ErrSettingsNotFound;
using storage::kvstore::engine::Bucket;
using storage::kvstore::engine::Tx;
using storage::kvstore::NewProgramStore;
using storage::kvstore::NewSettingsStore;

// What a store reported and logged about the records it set aside, with the
// clock fixed at kAt. One at a time: it takes the process's log.
struct SetAsideLog {
  static constexpr std::chrono::system_clock::time_point kAt{std::chrono::seconds(1700000000)};
  SetAsideLog() {
    log::setSink([this](std::string_view line) { lines.emplace_back(line); });
  }
  ~SetAsideLog() { log::setSink(nullptr); }
  storage::kvstore::DamagedRecordOptions options() {
    return {.onSetAside = [this](const storage::kvstore::SetAsideRecord& r) { records.push_back(r); },
            .now = [] { return kAt; }};
  }
  std::vector<storage::kvstore::SetAsideRecord> records;
  std::vector<std::string> lines;
};

TEST_F(StoresTest, NewFileHoldsAnEmptySettingsBucket) {
  {
    auto store = NewSettingsStore(storeName());
    ASSERT_TRUE(store) << store.error().message();
    auto loaded = (*store)->Load(ctx);
    ASSERT_FALSE(loaded);
    // Unwrapped: the sentinel itself.
    EXPECT_EQ(loaded.error().node(), ErrSettingsNotFound.node());
    EXPECT_EQ(loaded.error().message(), "settings not found");
  }
  EXPECT_EQ(std::filesystem::file_size(platform::pathFromUtf8(settingsPath())), 32768u);
  auto db = openOrDie(settingsPath());
  EXPECT_EQ(engineDump(*db), std::vector<std::string>{});
  ASSERT_TRUE(db->view([](Tx& tx) -> Status {
    OSTREL_TRY(Bucket * b, tx.bucket("settings"));
    return b != nullptr ? ok() : Status(Error("bucket \"settings\" missing"));
  }));
}

TEST_F(StoresTest, SavedSettingsAreOneInlineBucketWithTheJsonRecord) {
  AppSettings s;
  s.StartPort = 1025;
  s.PortCount = 1;
  s.Network = {"manual", "if:2", "eth0", "192.168.1.20", "255.255.255.0", "192.168.1.1"};
  {
    auto store = NewSettingsStore(storeName());
    ASSERT_TRUE(store) << store.error().message();
    ASSERT_TRUE((*store)->Save(ctx, s));
    auto loaded = (*store)->Load(ctx);
    ASSERT_TRUE(loaded) << loaded.error().message();
    EXPECT_EQ(loaded->StartPort, 1025);
    EXPECT_EQ(loaded->PortCount, 1);
    EXPECT_EQ(loaded->Network.Gateway, "192.168.1.1");
    EXPECT_EQ(loaded->Network.InterfaceName, "eth0");
  }
  const std::string json =
      R"({"start_port":1025,"port_count":1,"network":{"mode":"manual","interface_id":"if:2",)"
      R"("interface_name":"eth0","ipv4":"192.168.1.20","subnet_mask":"255.255.255.0","gateway":"192.168.1.1"}})";
  auto db = openOrDie(settingsPath());
  ASSERT_TRUE(db->view([&](Tx& tx) -> Status {
    // One top-level entry: "settings", a bucket of 16-byte header with root 0
    // and an inline leaf holding only "app".
    auto c = tx.root().cursor();
    OSTREL_TRY(bool found, c.first());
    if (!found || c.key() != "settings" || !c.isBucket()) return Error("first entry");
    const std::string_view v = c.value();
    const auto* bytes = reinterpret_cast<const uint8_t*>(v.data());
    if (storage::kvstore::engine::load<uint64_t>(bytes) != 0) return Error("not inline");
    OSTREL_TRY(auto leaf, storage::kvstore::engine::PageView::parse(std::span(bytes + 16, v.size() - 16), "inline"));
    if (!leaf.isLeaf() || leaf.count() != 1 || leaf.key(0) != "app") return Error("inline leaf");
    if (leaf.value(0) != json) return Error(fmt::format("stored {}", leaf.value(0)));
    OSTREL_TRY(found, c.next());
    return found ? Error("more than one top-level entry") : ok();
  }));
}

// Stored values as another program (or an older version) may have left
// them: copied as they are, with no normalising.
TEST_F(StoresTest, StoredSettingsAreReadAsTheyAre) {
  struct Case {
    const char* stored;
    int64_t start;
    int64_t count;
    const char* mode;
  };
  const std::vector<Case> cases = {
      {R"({"start_port":0,"port_count":-5,"network":{"mode":" Manual "}})", 0, -5, " Manual "},
      {R"({"start_port":80})", 80, 0, ""},
      {R"({"unknown":[1,2],"port_count":7,"network":{"mode":"all","extra":true}})", 0, 7, "all"},
      {R"({"start_port":null,"network":null})", 0, 0, ""},
  };
  { ASSERT_TRUE(NewSettingsStore(storeName())); }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    storeRaw(settingsPath(), "settings", "app", c.stored);
    auto store = NewSettingsStore(storeName());
    ASSERT_TRUE(store) << store.error().message();
    auto s = (*store)->Load(ctx);
    ASSERT_TRUE(s) << s.error().message();
    EXPECT_EQ(s->StartPort, c.start);
    EXPECT_EQ(s->PortCount, c.count);
    EXPECT_EQ(s->Network.Mode, c.mode);
  }
}

TEST_F(StoresTest, EmptySettingsValueIsNoRecord) {
  { ASSERT_TRUE(NewSettingsStore(storeName())); }
  storeRaw(settingsPath(), "settings", "app", "");
  auto store = NewSettingsStore(storeName());
  ASSERT_TRUE(store);
  auto s = (*store)->Load(ctx);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().node(), ErrSettingsNotFound.node());
  store->reset();
  EXPECT_EQ(readRaw(settingsPath(), "settings", "app"), "") << "nothing set aside";
}

// A settings record that does not decode is moved to a backup key of the same
// bucket, logged and reported once; from then on the store holds no record
// (the service serves the defaults) instead of failing every call for good.
TEST_F(StoresTest, UndecodableSettingsRecordIsSetAsideOnce) {
  { ASSERT_TRUE(NewSettingsStore(storeName())); }
  for (const char* stored : {"not json", "[]", "null", R"({"start_port":"10000"})", R"({"port_count":1.5})",
                             R"({"network":{"ipv4":4}})", R"({"start_port":10000} trailing)"}) {
    SCOPED_TRACE(stored);
    storeRaw(settingsPath(), "settings", "app", stored);
    SetAsideLog seen;
    {
      auto store = NewSettingsStore(storeName(), seen.options());
      ASSERT_TRUE(store);
      for (int call = 0; call < 2; ++call) {
        auto s = (*store)->Load(ctx);
        ASSERT_FALSE(s);
        EXPECT_EQ(s.error().node(), ErrSettingsNotFound.node());
      }
    }
    ASSERT_EQ(seen.records.size(), 1u);
    const auto& r = seen.records[0];
    EXPECT_EQ(r.file, "settings.db");
    EXPECT_EQ(r.bucket, "settings");
    EXPECT_EQ(r.key, "app");
    EXPECT_EQ(r.at, SetAsideLog::kAt);
    EXPECT_TRUE(r.reason.size() > 0);
    EXPECT_TRUE(r.backupKey.starts_with("damaged:app:20231114T221320Z")) << r.backupKey;
    EXPECT_EQ(readRaw(settingsPath(), "settings", r.backupKey), stored);
    EXPECT_EQ(readRaw(settingsPath(), "settings", "app"), std::nullopt);
    ASSERT_EQ(seen.lines.size(), 1u);
    EXPECT_TRUE(seen.lines[0].starts_with("[store] settings.db: record \"app\" of bucket \"settings\" could not be "
                                          "decoded ("))
        << seen.lines[0];
    EXPECT_NE(seen.lines[0].find("set aside as \"" + r.backupKey + "\"; the default settings apply"),
              std::string::npos)
        << seen.lines[0];
  }
  // Seven records set aside at the same moment, none overwritten.
  auto db = openOrDie(settingsPath());
  std::vector<std::string> keys;
  ASSERT_TRUE(db->view([&](Tx& tx) -> Status {
    OSTREL_TRY(Bucket * b, tx.bucket("settings"));
    return b->forEach([&](const Bucket::Entry& e) -> Status {
      keys.emplace_back(e.key);
      return ok();
    });
  }));
  EXPECT_EQ(keys, (std::vector<std::string>{"damaged:app:20231114T221320Z", "damaged:app:20231114T221320Z-2",
                                            "damaged:app:20231114T221320Z-3", "damaged:app:20231114T221320Z-4",
                                            "damaged:app:20231114T221320Z-5", "damaged:app:20231114T221320Z-6",
                                            "damaged:app:20231114T221320Z-7"}));
}

// The attack that found the fault: every one-byte change of a sound record.
// Each either still decodes or is set aside; no change leaves the store
// failing, and a save afterwards stores a sound record again.
TEST_F(StoresTest, NoOneByteChangeOfTheSettingsRecordFailsTheStore) {
  AppSettings sound;
  sound.StartPort = 20000;
  sound.PortCount = 50;
  sound.Network = {"manual", "if:2", "eth0", "192.168.1.20", "255.255.255.0", "192.168.1.1"};
  const std::string record = storage::kvstore::encodeSettingsPayload(sound);
  { ASSERT_TRUE(NewSettingsStore(storeName())); }
  int setAside = 0;
  for (size_t i = 0; i < record.size(); ++i) {
    for (char with : {'x', '\xff'}) {
      std::string damaged = record;
      damaged[i] = with;
      SCOPED_TRACE(damaged);
      storeRaw(settingsPath(), "settings", "app", damaged);
      SetAsideLog seen;
      {
        auto store = NewSettingsStore(storeName(), seen.options());
        ASSERT_TRUE(store);
        auto s = (*store)->Load(ctx);
        if (!s) {
          ASSERT_EQ(s.error().node(), ErrSettingsNotFound.node()) << s.error().message();
          ASSERT_EQ(seen.records.size(), 1u);
          ++setAside;
        } else {
          EXPECT_TRUE(seen.records.empty());
        }
        ASSERT_TRUE((*store)->Save(ctx, sound));
        auto again = (*store)->Load(ctx);
        ASSERT_TRUE(again) << again.error().message();
        EXPECT_EQ(again->StartPort, 20000);
      }
      if (!seen.records.empty()) {
        EXPECT_EQ(readRaw(settingsPath(), "settings", seen.records[0].backupKey), damaged);
      }
    }
  }
  EXPECT_GT(setAside, 100);
}

// Nothing is lost when the record cannot be set aside (here: a read-only
// file): the call fails as before, with both reasons.
TEST_F(StoresTest, SettingsRecordThatCannotBeSetAsideStillFails) {
  { ASSERT_TRUE(NewSettingsStore(storeName())); }
  storeRaw(settingsPath(), "settings", "app", "{\"start_port\":1");
  SetAsideLog seen;
  storage::kvstore::SettingsStore store(openOrDie(settingsPath(), storage::kvstore::engine::Options{.readOnly = true}), seen.options());
  auto s = store.Load(ctx);
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().message().starts_with("unmarshal settings payload: ")) << s.error().message();
  EXPECT_NE(s.error().message().find(" (setting it aside failed: "), std::string::npos) << s.error().message();
  EXPECT_TRUE(seen.records.empty());
  EXPECT_TRUE(seen.lines.empty());
}

TEST_F(StoresTest, MissingBucketAtRunTime) {
  const std::string path = track("bare.db");
  storage::kvstore::SettingsStore settings(openOrDie(path));
  auto loaded = settings.Load(ctx);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().message(), "settings bucket missing");
  Status saved = settings.Save(ctx, AppSettings{});
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message(), "save settings payload: settings bucket missing");

  storage::kvstore::ProgramStore programs(openOrDie(track("bare-programs.db")));
  Program p;
  p.ID = "x";
  Status st = programs.Save(ctx, p);
  EXPECT_EQ(st.error().message(), "save program payload: program bucket missing");
  EXPECT_EQ(programs.List(ctx).error().message(), "load programs: program bucket missing");
  EXPECT_EQ(programs.Delete(ctx, "x").error().message(), "program bucket missing");
}

// Each opening step's failure with its text.
TEST_F(StoresTest, OpeningFailuresNameTheirStep) {
  // The configuration "directory" is a file.
  {
    std::ofstream(platform::pathFromUtf8(configDir())) << "a file";
    auto s = NewSettingsStore(storeName());
    ASSERT_FALSE(s);
    EXPECT_TRUE(s.error().message().starts_with("create settings dir: mkdir ")) << s.error().message();
    auto p = NewProgramStore(storeName());
    ASSERT_FALSE(p);
    EXPECT_TRUE(p.error().message().starts_with("create program store dir: mkdir ")) << p.error().message();
    std::filesystem::remove(platform::pathFromUtf8(configDir()));
  }
  // Not a store file.
  std::filesystem::create_directories(platform::pathFromUtf8(storeDir()));
  std::ofstream(platform::pathFromUtf8(storeDir() + "/settings.db")) << "some text that is no store at all";
  auto s = NewSettingsStore(storeName());
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message(), "open settings db: invalid database");
  std::filesystem::remove(platform::pathFromUtf8(storeDir() + "/settings.db"));
  // The name is taken by a value, so the bucket cannot be created; the file
  // is closed again (the lock is free at once).
  storeRaw(programsPath(), "other", "k", "v");
  {
    auto db = openOrDie(programsPath());
    ASSERT_TRUE(db->update([](Tx& tx) { return tx.root().put("program_proxy", "a value"); }));
  }
  auto p = NewProgramStore(storeName());
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().message(), "init program store bucket: incompatible value");
  EXPECT_TRUE(storage::kvstore::engine::DB::open(programsPath(), storage::kvstore::engine::Options{.lockTimeout = std::chrono::milliseconds(0)}));
}

// The store waits 1 s for another process's lock, then fails. The holder is
// a program of its own (engine/lock_holder.cpp); see the engine's lock test
// for what wine shows of the lock.
TEST_F(StoresTest, FileHeldByAnotherProcessFailsAfterTheLockWait) {
  { ASSERT_TRUE(NewSettingsStore(storeName())); }
  testing::ChildProcess holder({KV_LOCK_HOLDER, settingsPath()}, testing::ChildProcess::PipedOutput{});
  ASSERT_TRUE(holder.started());
  ASSERT_EQ(holder.readLine(), "held");
  const auto start = std::chrono::steady_clock::now();
  auto store = NewSettingsStore(storeName());
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(store);
  EXPECT_EQ(store.error().message(), "open settings db: timeout");
  EXPECT_GE(waited, std::chrono::seconds(1));
  holder.kill();
  holder.wait();
  // The lock goes with the holder, maybe a moment after its end is seen.
  EXPECT_TRUE(storage::kvstore::engine::DB::open(settingsPath(), {.lockTimeout = std::chrono::seconds(10)}));
}

TEST_F(StoresTest, ProgramsAreListedByIdAndReplacedOrDeletedById) {
  auto store = NewProgramStore(storeName());
  ASSERT_TRUE(store) << store.error().message();
  programsPath();
  auto& programs = **store;
  const std::string icon(60000, 'A');  // large enough for pages of its own
  ASSERT_TRUE(programs.Save(ctx, Program{"b-id", "firefox", "/usr/bin/firefox", icon, 1700000001}));
  ASSERT_TRUE(programs.Save(ctx, Program{"a-id", "chrome", "/usr/bin/chromium", "", 1700000000}));
  ASSERT_TRUE(programs.Save(ctx, Program{"b-id", "firefox", "/opt/firefox/firefox", icon, 1700000002}));
  auto listed = programs.List(ctx);
  ASSERT_TRUE(listed) << listed.error().message();
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0].ID, "a-id");
  EXPECT_EQ((*listed)[1].ExePath, "/opt/firefox/firefox");
  EXPECT_EQ((*listed)[1].IconBase64, icon);
  EXPECT_EQ((*listed)[1].AddedAt, 1700000002);

  Status missing = programs.Delete(ctx, "no-such-id");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().node(), ErrProgramNotFound.node());
  EXPECT_EQ(missing.error().message(), "program not found");
  ASSERT_TRUE(programs.Delete(ctx, "b-id"));
  listed = programs.List(ctx);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  store->reset();
  EXPECT_EQ(readRaw(programsPath(), "program_proxy", "a-id"),
            R"({"ID":"a-id","Name":"chrome","ExePath":"/usr/bin/chromium","IconBase64":"","AddedAt":1700000000})");
}

// A program record that does not decode is set aside under a backup key of
// the same bucket and left out; the others are listed, and the kind can be
// imported again. Backups are never listed as programs.
TEST_F(StoresTest, UndecodableProgramRecordIsSetAsideAndTheOthersListed) {
  const std::string icon(6000, 'A');  // three of them take leaf pages of their own
  const Program chrome{"0b6c3f6e-6a8e-4d8e-9d2b-0f1d2c3b4a59", "chrome", "/usr/bin/chromium", icon, 1700000000};
  const Program firefox{"5a1f0c2e-0d0e-4c3b-8a7f-6e5d4c3b2a10", "firefox", "/usr/bin/firefox", icon, 1700000001};
  const Program edge{"9e8d7c6b-5a4f-4e3d-9c2b-1a0f9e8d7c6b", "edge", "/usr/bin/microsoft-edge", icon, 1700000002};
  {
    auto store = NewProgramStore(storeName());
    ASSERT_TRUE(store);
    for (const auto& p : {chrome, firefox, edge}) ASSERT_TRUE((*store)->Save(ctx, p));
  }
  // One changed byte: the colon after "AddedAt".
  std::string damaged = storage::kvstore::encodeProgramPayload(firefox);
  damaged[damaged.find("\"AddedAt\":") + 9] = ';';
  storeRaw(programsPath(), "program_proxy", firefox.ID, damaged);

  SetAsideLog seen;
  {
    auto store = NewProgramStore(storeName(), seen.options());
    ASSERT_TRUE(store);
    for (int call = 0; call < 2; ++call) {
      auto listed = (*store)->List(ctx);
      ASSERT_TRUE(listed) << listed.error().message();
      ASSERT_EQ(listed->size(), 2u);
      EXPECT_EQ((*listed)[0].ID, chrome.ID);
      EXPECT_EQ((*listed)[1].ID, edge.ID);
      EXPECT_EQ((*listed)[1].IconBase64, icon);
    }
    // Stored again under its ID, the kind is listed again next to its backup.
    ASSERT_TRUE((*store)->Save(ctx, firefox));
    auto listed = (*store)->List(ctx);
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->size(), 3u);
  }
  ASSERT_EQ(seen.records.size(), 1u);
  const auto& r = seen.records[0];
  EXPECT_EQ(r.file, "program_proxy.db");
  EXPECT_EQ(r.bucket, "program_proxy");
  EXPECT_EQ(r.key, firefox.ID);
  EXPECT_EQ(r.backupKey, "damaged:" + firefox.ID + ":20231114T221320Z");
  EXPECT_EQ(readRaw(programsPath(), "program_proxy", r.backupKey), damaged);
  ASSERT_EQ(seen.lines.size(), 1u);
  EXPECT_NE(seen.lines[0].find("the program list goes on without it"), std::string::npos) << seen.lines[0];
}

// Every one-byte change of one record among several: the listing never
// fails and always holds the other two.
TEST_F(StoresTest, NoOneByteChangeOfAProgramRecordFailsTheListing) {
  const Program a{"a-id", "chrome", "/usr/bin/chromium", std::string(3000, 'A'), 1700000000};
  const Program b{"b-id", "firefox", "/usr/bin/firefox", "iVBORw0KGgo=", 1700000001};
  const Program c{"c-id", "edge", "/usr/bin/microsoft-edge", std::string(3000, 'C'), 1700000002};
  {
    auto store = NewProgramStore(storeName());
    ASSERT_TRUE(store);
    for (const auto& p : {a, b, c}) ASSERT_TRUE((*store)->Save(ctx, p));
  }
  const std::string record = storage::kvstore::encodeProgramPayload(b);
  int setAside = 0;
  for (size_t i = 0; i < record.size(); ++i) {
    for (char with : {'x', '\xff'}) {
      std::string damaged = record;
      damaged[i] = with;
      SCOPED_TRACE(damaged);
      storeRaw(programsPath(), "program_proxy", b.ID, damaged);
      SetAsideLog seen;
      auto store = NewProgramStore(storeName(), seen.options());
      ASSERT_TRUE(store);
      auto listed = (*store)->List(ctx);
      ASSERT_TRUE(listed) << listed.error().message();
      ASSERT_EQ(listed->size(), seen.records.empty() ? 3u : 2u);
      EXPECT_EQ(listed->front().ID, "a-id");
      EXPECT_EQ(listed->back().ID, "c-id");
      setAside += static_cast<int>(seen.records.size());
    }
  }
  EXPECT_GT(setAside, 50);
}

}  // namespace
}  // namespace ostrel::kvtest
