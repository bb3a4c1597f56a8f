#include "stores_fixture.h"

namespace ostrel::kvtest {

// $XDG_CONFIG_HOME, which the stores read first, points into a temporary
// directory; the stores keep their usual name.
ConfigHome::ConfigHome()
    : dir_(std::make_unique<TempDir>("", "kvstore-test-")), storeName_(kDir), configDir_(dir_->file("config")) {
  env_ = std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", configDir_.c_str());
}

}  // namespace ostrel::kvtest
