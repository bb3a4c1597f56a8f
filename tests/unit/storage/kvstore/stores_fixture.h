#pragma once
// The fixture of the settings and program store tests: each test has a
// configuration directory of its own (config_home_*.cpp), and reads and
// writes the stores' files with the engine beside them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "common/context.h"
#include "kv_test_support.h"
#include "platform/environment.h"

namespace ostrel::kvtest {

inline const Context ctx = Context::background();
// The stores' directory in the configuration directory.
inline constexpr const char* kDir = "ostrel-desktop-release";

// Sets (or, with nullptr, removes) an environment variable for the life of
// the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? platform::setEnv(name, value) : platform::unsetEnv(name);
  }
  ~ScopedEnv() { old_ ? platform::setEnv(name_, *old_) : platform::unsetEnv(name_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Where a test's stores live, apart from the user's own: the name the test
// gives the stores (their directory under the user's configuration
// directory), and the directory that holds that directory.
class ConfigHome {
 public:
  ConfigHome();
  ConfigHome(const ConfigHome&) = delete;
  ConfigHome& operator=(const ConfigHome&) = delete;

  const std::string& storeName() const { return storeName_; }
  const std::string& configDir() const { return configDir_; }

 private:
  std::unique_ptr<TempDir> dir_;
  std::unique_ptr<ScopedEnv> env_;
  std::string storeName_;
  std::string configDir_;
};

class StoresTest : public StoreTest {
 protected:
  const std::string& storeName() const { return home_.storeName(); }
  const std::string& configDir() const { return home_.configDir(); }
  std::string storeDir() const { return configDir() + "/" + kDir; }
  std::string settingsPath() { return trackFile(storeDir() + "/settings.db"); }
  std::string programsPath() { return trackFile(storeDir() + "/program_proxy.db"); }

  // Writes `value` under `key` of `bucket` with the engine while no store is open.
  void storeRaw(const std::string& path, const char* bucket, std::string_view key, std::string_view value) {
    auto db = openOrDie(path);
    ASSERT_TRUE(putValue(*db, bucket, key, value));
  }

  std::optional<std::string> readRaw(const std::string& path, const char* bucket, std::string_view key) {
    std::optional<std::string> out;
    auto db = openOrDie(path);
    EXPECT_TRUE(db->view([&](storage::kvstore::engine::Tx& tx) -> Status {
      OSTREL_TRY(storage::kvstore::engine::Bucket * b, tx.bucket(bucket));
      if (b == nullptr) return Error("no bucket");
      OSTREL_TRY(auto v, b->get(key));
      if (v) out = std::string(*v);
      return ok();
    }));
    return out;
  }

  ConfigHome home_;
};

}  // namespace ostrel::kvtest
