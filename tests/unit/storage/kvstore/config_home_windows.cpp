#include <stdexcept>

#include "platform/path_text.h"
#include "platform/paths.h"
#include "stores_fixture.h"

namespace ostrel::kvtest {

// The stores take the roaming AppData folder from the system, with no
// variable to point elsewhere: each test uses a temporary directory inside
// it, and names the stores by the path from AppData into it (never the
// program's own name, which a real installation uses).
ConfigHome::ConfigHome() {
  auto appData = platform::userConfigDir();
  if (!appData) throw std::runtime_error(appData.error().message());
  dir_ = std::make_unique<TempDir>(*appData, "kvstore-test-");
  configDir_ = dir_->file("config");
  storeName_ = platform::utf8Of(platform::pathFromUtf8(dir_->path()).filename()) + "/config/" + kDir;
}

}  // namespace ostrel::kvtest
