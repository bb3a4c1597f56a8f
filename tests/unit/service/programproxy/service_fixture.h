#pragma once
// ProgramProxyService against a real program store and fake browsers
// (service_os.h): each test has a directory of its own with the browsers in
// bin/ and the profiles in temp/, and a store apart from the user's.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "domain/programproxy/errors.h"
#include "domain/programproxy/typed_errors.h"
#include "platform/path_text.h"
#include "platform/process.h"
#include "service/programproxy/proxy_service.h"
#include "service_os.h"
#include "storage/kvstore/program_store.h"
#include "support/temp_dir.h"

namespace ostrel::service::programproxy {
namespace fs = std::filesystem;
namespace pp = domain::programproxy;

inline std::string str(const fs::path& p) { return platform::utf8Of(p); }

class FakeIcons final : public pp::IconExtractor {
 public:
  Result<std::string> ExtractBase64(std::string_view path) override {
    if (!fs::exists(platform::pathFromUtf8(path))) return Error("no such file");
    return std::string("aWNvbg==");
  }
};

inline bool failsWith(const Status& s, const Error& sentinel) { return !s && is(s.error(), sentinel); }

template <typename Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return pred();
}

class ProgramProxyServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_ / "bin");
    fs::create_directories(root_ / "temp");
    auto store = storage::kvstore::NewProgramStore(home_.name());
    ASSERT_TRUE(store) << store.error().message();
    store_ = std::move(*store);
    ProgramProxyService::Options opts{testos::searchLayout(root_).candidates, temp(), std::chrono::milliseconds(1000)};
    svc_ = std::make_unique<ProgramProxyService>(*store_, std::make_shared<FakeIcons>(), opts);
  }
  void TearDown() override {
    if (svc_) (void)svc_->StopAll(ctx_);
    // A test that ends a browser's main process itself leaves its helper
    // behind.
    for (int i = 0; i < 50; ++i) {
      auto left = platform::findProcessByCommandLine({"--user-data-dir=" + temp()});
      if (!left || *left <= 0) break;
      (void)platform::killProcessTree(*left);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  std::string temp() const { return str(root_ / "temp"); }

  // A fake browser in bin/ under `name`.
  std::string browser(const std::string& name) { return browserAt(root_ / "bin" / platform::pathFromUtf8(name)); }
  std::string browserAt(const fs::path& p) {
    testos::writeFakeBrowser(p);
    return str(p);
  }

  pp::Program imported(const std::string& name) { return importedAt(root_ / "bin" / platform::pathFromUtf8(name)); }
  pp::Program importedAt(const fs::path& p) {
    auto program = svc_->Import(ctx_, browserAt(p));
    EXPECT_TRUE(program) << program.error().message();
    return program ? *program : pp::Program{};
  }

  Result<pp::RunningProcess> start(const pp::Program& p, const std::string& proxy, int localPort = 0) {
    pp::StartRequest req;
    req.ProgramID = p.ID;
    req.ProxyServer = proxy;
    req.Source = pp::ProxySourceForward;
    req.LocalIP = "127.0.0.1";
    req.LocalPort = localPort;
    return svc_->StartWithProxy(ctx_, req);
  }

  size_t runningCount() { return svc_->ListRunning(ctx_)->size(); }

  const testos::BrowserNames& names_ = testos::browserNames();
  // Destroyed last, after the store has closed its file and every browser has
  // been stopped.
  testing::TempDir dir_{"", "ostrel-pps-"};
  const fs::path root_ = platform::pathFromUtf8(dir_.path());
  testos::StoreHome home_{root_};
  Context ctx_ = Context::background();
  std::unique_ptr<storage::kvstore::ProgramStore> store_;
  std::unique_ptr<ProgramProxyService> svc_;
};

}  // namespace ostrel::service::programproxy
