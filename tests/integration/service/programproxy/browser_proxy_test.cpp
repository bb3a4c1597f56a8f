// A real browser started by the program-proxy service through a forward of the
// forwarding engine: Debian's chromium, imported as a wrapper script that adds
// what running as root without a display needs, loads a page from a loopback
// server through the stand-in service's gateway.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "integration/service/sim_forwards.h"
#include "infra/forwarding/gateway_probe.h"
#include "infra/forwarding/listener.h"
#include "infra/forwarding/port_scanner.h"
#include "infra/ostrelapi/ippool_client.h"
#include "platform/icon.h"
#include "service/forwarding_service.h"
#include "service/programproxy/proxy_service.h"
#include "service/settings_service.h"
#include "storage/kvstore/program_store.h"
#include "storage/kvstore/settings_store.h"
#include "support/child_process.h"

namespace ostrel::service::programproxy {
namespace {

namespace fs = std::filesystem;
namespace pp = domain::programproxy;
using namespace std::chrono_literals;

constexpr const char* kChromium = "/usr/bin/chromium";

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

template <typename Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return pred();
}

// Processes whose command line mentions `needle` (the profile folder of one launch).
std::vector<int> processesMentioning(const std::string& needle) {
  std::vector<int> pids;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string cmd = readFile(e.path() / "cmdline");
    if (cmd.find(needle) != std::string::npos && readFile(e.path() / "stat").find(") Z") == std::string::npos) {
      pids.push_back(std::stoi(name));
    }
  }
  return pids;
}

class BrowserProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::access(kChromium, X_OK) != 0) GTEST_SKIP() << kChromium << " is not installed (apt-get install chromium)";
    char tmpl[] = "/tmp/ostrel-browser-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    for (const char* d : {"config", "bin", "temp", "out"}) fs::create_directories(root_ / d);
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);

    f_.start(sim_, ctx_);
    if (HasFatalFailure()) return;

    auto programStore = storage::kvstore::NewProgramStore("ostrel-desktop-release");
    ASSERT_TRUE(programStore) << programStore.error().message();
    programStore_ = std::move(*programStore);
    ProgramProxyService::Options opts{buildProgramSearchCandidates({(root_ / "bin").string()}), (root_ / "temp").string(), 5000ms};
    programs_ = std::make_unique<ProgramProxyService>(*programStore_, std::make_shared<platform::Extractor>(), opts);
  }

  void TearDown() override {
    if (programs_) (void)programs_->StopAll(ctx_);
    programs_.reset();
    f_.stop();
    programStore_.reset();
    if (!root_.empty()) fs::remove_all(root_);
  }

  // A script named like the browser: records the arguments the product passed,
  // then runs chromium headless without the sandbox (we are root, without a
  // display), sending loopback through the proxy too, and dumps the page.
  std::string wrapper(const std::string& url) {
    const fs::path p = root_ / "bin" / "chromium";
    const fs::path out = root_ / "out";
    std::ofstream(p) << "#!/bin/sh\n"
                     << "printf '%s\\n' \"$@\" > '" << (out / "args").string() << "'\n"
                     << "exec " << kChromium
                     << " --headless --no-sandbox --disable-gpu --disable-dev-shm-usage"
                        " --disable-background-networking --disable-component-update --disable-sync"
                        " --no-first-run --no-default-browser-check '--proxy-bypass-list=<-loopback>'"
                        " --dump-dom \"$@\" '"
                     << url << "' > '" << (out / "dom").string() << "' 2> '" << (out / "log").string() << "'\n";
    fs::permissions(p, fs::perms::owner_all);
    return p.string();
  }

  struct Launch {
    df::Record forward;
    pp::Program program;
    pp::RunningProcess run;
  };
  // A forward on the pool session, the wrapper imported, and chromium started
  // through the forward to load `url`. A non-empty `gatewayMode` switches the
  // gateway once the forward exists.
  void launch(const std::string& url, Launch& l, const std::string& gatewayMode = "") {
    auto fwd = f_.forwards->Create(ctx_, {f_.sessions[0], f_.exitIP, "IN", "", ""}, 0, f_.token, false);
    ASSERT_TRUE(fwd) << fwd.error().message();
    l.forward = *fwd;
    if (!gatewayMode.empty()) {
      auto r = simtest::admin(sim_, "gateway", R"({"mode":")" + gatewayMode + R"("})");
      ASSERT_EQ(r.status, 200) << r.body;
    }
    auto program = programs_->Import(ctx_, wrapper(url));
    ASSERT_TRUE(program) << program.error().message();
    l.program = *program;
    pp::StartRequest req;
    req.ProgramID = program->ID;
    req.ProxyServer = proxyOf(*fwd);
    req.Source = pp::ProxySourceForward;
    req.Session = f_.sessions[0];
    req.ExitIP = f_.exitIP;
    req.LocalIP = fwd->LocalIP;
    req.LocalPort = fwd->LocalPort;
    auto run = programs_->StartWithProxy(ctx_, req);
    ASSERT_TRUE(run) << run.error().message();
    l.run = *run;
  }
  static std::string proxyOf(const df::Record& r) { return r.LocalIP + ":" + std::to_string(r.LocalPort); }
  std::string dom() { return readFile(root_ / "out" / "dom"); }
  std::string browserLog() { return readFile(root_ / "out" / "log"); }
  int64_t gatewayCount() {
    return simtest::admin(sim_, "gateway").json()["connections"].value(f_.sessions[0], int64_t{0});
  }

  simtest::SimProcess sim_;
  Context ctx_ = Context::background();
  fs::path root_;
  SimForwards f_;
  std::unique_ptr<storage::kvstore::ProgramStore> programStore_;
  std::unique_ptr<ProgramProxyService> programs_;
};

TEST_F(BrowserProxyTest, ChromiumLoadsALoopbackPageThroughTheForwardsSession) {
  simtest::TargetServer target;
  EXPECT_EQ(gatewayCount(), 0);
  Launch l;
  ASSERT_NO_FATAL_FAILURE(launch("http://127.0.0.1:" + std::to_string(target.port()) + "/page", l));
  EXPECT_EQ(l.program.Name, "chrome");
  EXPECT_FALSE(l.program.IconBase64.empty());
  EXPECT_EQ(l.run.LocalPort, l.forward.LocalPort);
  EXPECT_EQ(l.run.Session, f_.sessions[0]);

  const bool loaded = eventually([&] { return dom().find("target-ok") != std::string::npos; }, 90s);
  EXPECT_TRUE(loaded) << "dom: " << dom() << "\nlog: " << browserLog();

  // Exactly the proxy and a fresh profile folder under the temp dir.
  const std::string args = readFile(root_ / "out" / "args");
  const std::string profile = (root_ / "temp" / "chrome" / "ot_").string();
  EXPECT_EQ(args.rfind("--proxy-server=" + proxyOf(l.forward) + "\n--user-data-dir=" + profile, 0), 0u) << args;
  EXPECT_EQ(std::count(args.begin(), args.end(), '\n'), 2) << args;

  EXPECT_GE(gatewayCount(), 1) << simtest::admin(sim_, "gateway").body;
  auto figures = f_.forwards->List(ctx_);
  ASSERT_EQ(figures.size(), 1u);
  EXPECT_GE(figures[0].ConnectionsServed, 1);

  EXPECT_TRUE(programs_->StopAll(ctx_));
  EXPECT_TRUE(eventually([&] { return programs_->ListRunning(ctx_)->empty(); }, 30s));
  EXPECT_TRUE(eventually([&] { return processesMentioning(profile).empty(); }, 30s))
      << "a chromium process of the launch is left";
  EXPECT_TRUE(programs_->ClearCache(ctx_, l.program.ID));
  EXPECT_FALSE(fs::exists(root_ / "temp" / "chrome") && !fs::is_empty(root_ / "temp" / "chrome"));
}

// The control: with the gateway refusing every target the page must not
// appear, so the page above came through the forward and not straight from
// the loopback server.
TEST_F(BrowserProxyTest, NoPageWhenTheGatewayRefusesTheTarget) {
  simtest::TargetServer target;
  Launch l;
  ASSERT_NO_FATAL_FAILURE(launch("http://127.0.0.1:" + std::to_string(target.port()) + "/page", l, "reject"));
  // With --dump-dom chromium ends by itself once its (error) page is done, and
  // the service then forgets the launch.
  EXPECT_TRUE(eventually([&] { return programs_->ListRunning(ctx_)->empty(); }, 90s)) << browserLog();
  EXPECT_EQ(dom().find("target-ok"), std::string::npos) << dom();
  EXPECT_GE(gatewayCount(), 1) << "the browser went to the gateway";
}

}  // namespace
}  // namespace ostrel::service::programproxy
