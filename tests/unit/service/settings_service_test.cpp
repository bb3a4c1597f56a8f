// The settings service over a real settings store in a temporary
// configuration directory, with the machine's interfaces scripted.
#include "service/settings_service.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "storage/kvstore/engine/db.h"
#include "storage/kvstore/settings_store.h"

namespace ostrel::service {
namespace {

namespace fs = std::filesystem;
namespace ds = domain::settings;

// A machine with a single interface, whose index 7 the service turns into the ID "if:7". The
// default route names the same address, which gives automatic mode something to settle on.
struct OneInterface : platform::NetworkInfo {
  Result<std::vector<platform::OsInterface>> interfaces() override {
    // The list is built from the member at each call, so a test can add an address after the
    // service has been made.
    return std::vector<platform::OsInterface>{{7, "eth0", true, addresses}};
  }
  std::vector<platform::OsAddress> addresses = {{"10.0.0.5", "255.255.255.0", false}};
  std::vector<platform::DefaultRoute> defaultRoutes(const Context&) override {
    return {{"10.0.0.5", "eth0", "10.0.0.1", 100}};
  }
  std::string defaultSourceIPv4(const Context&) override { return {}; }
};

// Each test gets its own directory and store. The service works on store_ and net_, so whatever
// replaces the store must drop the service first and build it anew afterwards, as storeRaw does.
class SettingsServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process ID and the test's name keep test processes that run side by side out of each
    // other's directories.
    dir_ = fs::temp_directory_path() / ("ostrel-settings-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was cut short may have left a directory of the same name, and its stored settings
    // would spoil the defaults expected here.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    ::setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
    // The store finds its folder through XDG_CONFIG_HOME, so the variable has to be set before
    // this call.
    auto s = storage::kvstore::NewSettingsStore("ostrel-desktop-release");
    ASSERT_TRUE(s) << s.error().message();
    store_ = std::move(*s);
    service_ = std::make_unique<SettingsService>(*store_, net_);
  }
  void TearDown() override {
    // The order matters: the service uses the store, and the store has its file open in the
    // directory removed last.
    service_.reset();
    store_.reset();
    fs::remove_all(dir_);
  }

  // Stores `value` as the record while the store is closed, as a damaged disk
  // or another tool would leave it.
  void storeRaw(std::string_view value) {
    service_.reset();
    store_.reset();
    {
      // The block closes this second handle before the store is opened again on the same file.
      auto db = storage::kvstore::engine::DB::open((dir_ / "ostrel-desktop-release" / "settings.db").string());
      ASSERT_TRUE(db) << db.error().message();
      ASSERT_TRUE((*db)->update([&](storage::kvstore::engine::Tx& tx) -> Status {
        OSTREL_TRY(storage::kvstore::engine::Bucket * b, tx.bucket("settings"));
        // The bytes go in as they are, past the checks and the encoding of the settings store.
        return b->put("app", value);
      }));
    }
    auto s = storage::kvstore::NewSettingsStore("ostrel-desktop-release");
    ASSERT_TRUE(s) << s.error().message();
    store_ = std::move(*s);
    service_ = std::make_unique<SettingsService>(*store_, net_);
  }

  fs::path dir_;
  OneInterface net_;
  std::unique_ptr<storage::kvstore::SettingsStore> store_;
  // Declared after net_ and store_, so it is destroyed before the two objects it works on.
  std::unique_ptr<SettingsService> service_;
  Context ctx_ = Context::background();
};

TEST_F(SettingsServiceTest, DefaultsWithTheEffectiveBinding) {
  auto s = service_->Get(ctx_);
  ASSERT_TRUE(s) << s.error().message();
  EXPECT_EQ(s->StartPort, 10000);
  EXPECT_EQ(s->PortCount, 1000);
  EXPECT_EQ(s->Network.Mode, "auto");
  // Nothing has been saved, so these values are worked out from the scripted interface and its
  // default route.
  EXPECT_EQ(s->Network.InterfaceID, "if:7");
  EXPECT_EQ(s->Network.IPv4, "10.0.0.5");
  EXPECT_EQ(s->Network.Gateway, "10.0.0.1");
  EXPECT_TRUE(is(store_->Load(ctx_).error(), ds::ErrSettingsNotFound)) << "reading writes nothing";
}

TEST_F(SettingsServiceTest, PortRangeValidation) {
  const struct {
    int64_t start, count;
    const char* error;  // nullptr: saved
  } cases[] = {
      {1024, 10, "invalid start port: 1024"},
      {1025, 1, nullptr},
      {65535, 1, nullptr},
      {65535, 2, "port range overflow: start=65535 count=2"},
      {2000, 0, "invalid port count: 0"},
      {80, 0, "invalid start port: 80"},
      {70000, 1, "invalid start port: 70000"},
      {65000, 536, nullptr},
      {65000, 537, "port range overflow: start=65000 count=537"},
      // The sum would wrap past the largest 64-bit value and look small.
      {10000, INT64_MAX, "port range overflow: start=10000 count=9223372036854775807"},
      {65535, INT64_MAX, "port range overflow: start=65535 count=9223372036854775807"},
  };
  // A start port must lie from 1025 to 65535, and the last port, start + count - 1, may not pass
  // 65535: 65000 with 536 ends at 65535 and is saved, with 537 it would end at 65536. The start is
  // checked before the count, which is why 80 with 0 complains about the port.
  for (const auto& c : cases) {
    auto s = service_->Save(ctx_, c.start, c.count);
    if (c.error) {
      ASSERT_FALSE(s) << c.start;
      EXPECT_EQ(s.error().message(), c.error);
      continue;
    }
    ASSERT_TRUE(s) << c.start << ": " << s.error().message();
    EXPECT_EQ(store_->Load(ctx_)->StartPort, c.start);
    // Saving ports alone still returns the binding in effect, not just the two numbers passed in.
    EXPECT_EQ(s->Network.IPv4, "10.0.0.5");
  }
}

TEST_F(SettingsServiceTest, OddStoredValuesAreReadLeniently) {
  ds::AppSettings odd;
  odd.StartPort = 0;
  odd.PortCount = -5;
  odd.Network = {" Manual ", "if:7", "eth0", "10.0.0.5", "", ""};
  // Writing through the store goes round the service's checks, which is how such values can get
  // there at all.
  ASSERT_TRUE(store_->Save(ctx_, odd));
  auto s = service_->Get(ctx_);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->StartPort, 10000);
  EXPECT_EQ(s->PortCount, 1000);
  // " Manual " is trimmed and put in lower case on reading, while the 0 and the -5 give way to the
  // defaults.
  EXPECT_EQ(s->Network.Mode, "manual");

  odd.StartPort = 80;  // written by another tool: only Save enforces bounds
  odd.PortCount = 3;
  ASSERT_TRUE(store_->Save(ctx_, odd));
  // Unlike 0, the 80 is returned as stored, although Save would refuse it.
  EXPECT_EQ(service_->Get(ctx_)->StartPort, 80);
}

TEST_F(SettingsServiceTest, SaveNetworkStoresConcreteBindingAndDefaultPorts) {
  // Only the address is given; the service has to look up the interface that owns it and fill in
  // the ID and the mask.
  auto s = service_->SaveNetwork(ctx_, {"manual", "", "", "10.0.0.5", "", ""});
  ASSERT_TRUE(s) << s.error().message();
  auto stored = store_->Load(ctx_);
  ASSERT_TRUE(stored);
  // No ports were ever saved, so saving the network also writes the defaults, leaving a complete
  // record.
  EXPECT_EQ(stored->StartPort, 10000);
  EXPECT_EQ(stored->PortCount, 1000);
  EXPECT_EQ(stored->Network.Mode, "manual");
  EXPECT_EQ(stored->Network.InterfaceID, "if:7");
  EXPECT_EQ(stored->Network.SubnetMask, "255.255.255.0");

  // The interface ID "all" wins over the mode "auto" sent with it: the stored mode is "all".
  ASSERT_TRUE(service_->SaveNetwork(ctx_, {"auto", "all", "", "", "", ""}));
  EXPECT_EQ(store_->Load(ctx_)->Network.Mode, "all");
  auto list = service_->ListNetworkInterfaces(ctx_);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 3u);
  EXPECT_FALSE((*list)[0].IsSelected);
  EXPECT_TRUE((*list)[1].IsSelected) << "the all entry";
}

TEST_F(SettingsServiceTest, SecondAddressOfAnInterfaceCanBeChosen) {
  // Both addresses now belong to "if:7", so the ID alone no longer tells which one was chosen.
  net_.addresses.push_back({"10.0.0.6", "255.255.255.0", false});
  auto s = service_->SaveNetwork(ctx_, {"manual", "if:7", "eth0", "10.0.0.6", "", ""});
  ASSERT_TRUE(s) << s.error().message();
  EXPECT_EQ(store_->Load(ctx_)->Network.IPv4, "10.0.0.6");
  EXPECT_EQ(s->Network.IPv4, "10.0.0.6");
  EXPECT_EQ(service_->Get(ctx_)->Network.IPv4, "10.0.0.6");

  auto list = service_->ListNetworkInterfaces(ctx_);
  ASSERT_TRUE(list);
  std::vector<std::string> selected;
  for (const auto& e : *list) {
    if (e.IsSelected) selected.push_back(e.ID + "/" + e.IPv4);
  }
  EXPECT_EQ(selected, std::vector<std::string>{"if:7/10.0.0.6"});
}

// A record damaged by one byte (here the colon after "port_count") no longer
// fails every operation for good: each of them finds the defaults, and the
// next save stores a sound record.
TEST_F(SettingsServiceTest, OneDamagedByteGivesTheDefaultsInsteadOfFailingForGood) {
  // The record's values differ from the defaults (20000 and 50 against 10000 and 1000, manual
  // against auto), so a partly read record would be noticed.
  const std::string damaged =
      R"({"start_port":20000,"port_count";50,"network":{"mode":"manual","interface_id":"if:7",)"
      R"("interface_name":"eth0","ipv4":"10.0.0.5","subnet_mask":"255.255.255.0","gateway":""}})";
  using Op = std::function<Result<AppSettings>(SettingsService&)>;
  const std::vector<std::pair<const char*, Op>> ops = {
      {"Get", [this](SettingsService& s) { return s.Get(ctx_); }},
      {"Save", [this](SettingsService& s) { return s.Save(ctx_, 30000, 10); }},
      {"SaveNetwork", [this](SettingsService& s) { return s.SaveNetwork(ctx_, {"auto", "", "", "", "", ""}); }},
      {"ListNetworkInterfaces",
       [this](SettingsService& s) -> Result<AppSettings> {
         // Listing returns no settings, so this entry ends with Get to fit the common type; the
         // list itself only has to succeed and hold something.
         OSTREL_TRY(auto list, s.ListNetworkInterfaces(ctx_));
         if (list.empty()) return Error("no interfaces");
         return s.Get(ctx_);
       }},
  };
  for (const auto& [name, op] : ops) {
    SCOPED_TRACE(name);
    // The damage is done afresh in each round, since the save at the end of the round before has
    // repaired the record.
    storeRaw(damaged);
    auto s = op(*service_);
    ASSERT_TRUE(s) << s.error().message();
    // Save alone sets ports of its own; the other operations must show the defaults.
    const bool saved = std::string_view(name) == "Save";
    EXPECT_EQ(s->StartPort, saved ? 30000 : 10000);
    EXPECT_EQ(s->PortCount, saved ? 10 : 1000);
    EXPECT_EQ(s->Network.Mode, "auto");
    ASSERT_TRUE(service_->Save(ctx_, 20000, 50));
    auto after = service_->Get(ctx_);
    ASSERT_TRUE(after) << after.error().message();
    // 20000 is not the default, so reading it back proves that the new record was stored and can
    // be read.
    EXPECT_EQ(after->StartPort, 20000);
  }
}

}  // namespace
}  // namespace ostrel::service
