// ProgramProxyService against a real program store and fake browsers, the
// same cases on every system; what differs per system is in service_os_*.cpp
// (and its own cases in service_*_test.cpp).
#include <fstream>

#include "service_fixture.h"
#include "storage/kvstore/engine/db.h"
#include "support/log_capture.h"

namespace ostrel::service::programproxy {
namespace {

// The launch command is logged quoted: backslashes (Windows' separators) doubled.
std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    // The extra backslash goes in ahead of the character itself, so C:\a comes out as "C:\\a"; a
    // path without backslashes only gains the quotes.
    if (c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

TEST_F(ProgramProxyServiceTest, ImportRules) {
  const std::string chrome = browser(names_.chrome);
  // The padding must be trimmed before the path is stored: ExePath below is compared with the
  // unpadded path.
  auto first = svc_->Import(ctx_, "  " + chrome + "\t");
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(first->Name, "chrome");
  EXPECT_EQ(first->ExePath, chrome);
  EXPECT_EQ(first->ID.size(), 36u);
  EXPECT_EQ(first->IconBase64, "aWNvbg==");

  std::vector<testos::ImportFailure> cases{
      {"   ", &pp::ErrInvalidProgramPath, "invalid program path"},
      {browser("Notepad.EXE"), &pp::ErrUnsupportedProgram, "unsupported program: \"Notepad\""},
  };
  // This runs after the first import because some of the system's cases expect a chrome to be in
  // the store already. The callback writes a real file for a case, so the refusal does not come
  // from a missing file.
  for (auto& c : testos::systemImportFailures([&](const std::string& name) { return browser(name); }, chrome)) {
    cases.push_back(std::move(c));
  }
  for (const auto& c : cases) {
    auto r = svc_->Import(ctx_, c.path);
    ASSERT_FALSE(r) << c.path;
    // The sentinel and the text are checked apart: callers branch on the first, while the second
    // carries details such as the program's name.
    EXPECT_TRUE(is(r.error(), *c.sentinel)) << c.path << ": " << r.error().message();
    EXPECT_EQ(r.error().message(), c.text);
  }

  // Nothing is written at this path, so FakeIcons reports "no such file" and the service puts its
  // own step in front of that text.
  auto missing = svc_->Import(ctx_, str(root_ / "nowhere" / names_.firefox));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "extract program icon: no such file");

  // This second service shares the store with svc_, so a record it left behind by mistake would
  // show in the count below.
  ProgramProxyService noIcons(*store_, nullptr, svc_->defaultOptions());
  auto noExtractor = noIcons.Import(ctx_, browser(names_.firefox));
  ASSERT_FALSE(noExtractor);
  EXPECT_EQ(noExtractor.error().message(), "icon extractor not configured");
  // Only the first chrome is stored; none of the failed imports left a record.
  EXPECT_EQ(svc_->List(ctx_)->size(), 1u);
}

// One of three records damaged by one byte (the opening brace): listing shows
// the other two instead of failing, and the kind imports again instead of
// every import failing on the listing.
TEST_F(ProgramProxyServiceTest, OneDamagedRecordIsLeftOutAndItsKindImportsAgain) {
  imported(names_.chrome);
  const pp::Program firefox = imported(names_.firefox);
  imported(names_.edge);
  // The service goes first because it was built on *store_. The store must then close its file
  // before the engine opens the same one below.
  svc_.reset();
  store_.reset();
  {
    // The enclosing block ends the engine's hold on the file before NewProgramStore opens it
    // again.
    auto db = storage::kvstore::engine::DB::open(str(home_.dir() / "program_proxy.db"));
    ASSERT_TRUE(db) << db.error().message();
    ASSERT_TRUE((*db)->update([&](storage::kvstore::engine::Tx& tx) -> Status {
      OSTREL_TRY(storage::kvstore::engine::Bucket * b, tx.bucket("program_proxy"));
      OSTREL_TRY(auto v, b->get(firefox.ID));
      // The edit is made on a copy and written back under the same key. Only the first byte
      // changes, so the record keeps its length and its ID but is no longer a JSON object.
      std::string damaged(v.value());
      damaged[0] = '[';
      return b->put(firefox.ID, damaged);
    }));
  }
  auto store = storage::kvstore::NewProgramStore(home_.name());
  ASSERT_TRUE(store) << store.error().message();
  store_ = std::move(*store);
  // The default options will do here, since this test lists and imports but launches nothing.
  svc_ = std::make_unique<ProgramProxyService>(*store_, std::make_shared<FakeIcons>(), ProgramProxyService::defaultOptions());

  auto listed = svc_->List(ctx_);
  ASSERT_TRUE(listed) << listed.error().message();
  ASSERT_EQ(listed->size(), 2u);
  for (const auto& p : *listed) EXPECT_NE(p.ID, firefox.ID);
  auto again = svc_->Import(ctx_, browser(names_.firefox));
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(again->Name, "firefox");
  // Two sound records and the new firefox make three; the damaged one must not show up again
  // beside its replacement.
  EXPECT_EQ(svc_->List(ctx_)->size(), 3u);
}

TEST_F(ProgramProxyServiceTest, AutoImportSkipsRegisteredKindsAndLooksOncePerPath) {
  const auto layout = testos::searchLayout(root_);
  // Only the chrome is registered. The two edges are merely put on disk, so the automatic import
  // has to find them itself.
  importedAt(layout.chrome);
  browserAt(layout.edge);
  browserAt(layout.secondEdge);  // a second edge: only the first is taken
  auto r = svc_->AutoImportSupported(ctx_);
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_EQ(r->Imported.size(), 1u);
  EXPECT_EQ(r->Imported[0].Name, "edge");
  EXPECT_EQ(r->Imported[0].ExePath, str(layout.edge));
  // The layout names one search folder twice, yet chrome is reported as skipped once.
  EXPECT_EQ(r->Skipped, std::vector<std::string>{"chrome"});

  // Nothing new: both kinds now count as already there.
  auto again = svc_->AutoImportSupported(ctx_);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->Imported.empty());
  EXPECT_EQ(again->Skipped, (std::vector<std::string>{"chrome", "edge"}));
  EXPECT_EQ(svc_->List(ctx_)->size(), 2u);
}

TEST_F(ProgramProxyServiceTest, FivePerLocalAddress) {
  const auto chrome = imported(names_.chrome);
  std::vector<pp::RunningProcess> five;
  for (int i = 0; i < 5; ++i) {
    auto r = start(chrome, "127.0.0.1:10001");
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->LocalIP, "127.0.0.1");
    // start() leaves the request's local port at 0, so 10001 can only have come from the proxy
    // text.
    EXPECT_EQ(r->LocalPort, 10001);
    five.push_back(*r);
  }
  // The scheme makes this a different text for the same address. It must still count as the sixth
  // launch, so the limit has to go by the parsed host and port and not by the string.
  auto sixth = start(chrome, "socks5://127.0.0.1:10001");
  ASSERT_FALSE(sixth);
  EXPECT_TRUE(is(sixth.error(), pp::ErrProxyPortLimitReached));
  // The typed error carries the numbers behind the message; the null check guards the two reads
  // after it.
  const auto* limit = as<pp::ProxyPortLimitError>(sixth.error());
  ASSERT_NE(limit, nullptr);
  EXPECT_EQ(limit->Limit, 5);
  EXPECT_EQ(limit->LocalPort, 10001);
  EXPECT_EQ(sixth.error().message(), "proxy port limit reached: 127.0.0.1:10001 limit=5");

  // The refused launch neither added an entry nor cost one of the five running browsers its place.
  EXPECT_EQ(runningCount(), 5u);
  for (const auto& r : five) EXPECT_TRUE(*platform::isProcessAlive(r.PID)) << r.PID;
  // Another port of the same address is not limited by them.
  auto other = start(chrome, "127.0.0.1:10002");
  ASSERT_TRUE(other) << other.error().message();
  EXPECT_EQ(runningCount(), 6u);
}

TEST_F(ProgramProxyServiceTest, LaunchTracksTheBrowserUntilTheUserClosesIt) {
  const auto chrome = imported(names_.chrome);
  // The capture has to exist before the launch, or the lines searched for below would be missed.
  testing::LogCapture logs;
  auto r = start(chrome, "127.0.0.1:10001");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->ProgramName, "chrome");
  EXPECT_EQ(r->Source, "forward");
  EXPECT_GT(r->PID, 0);
  const std::string joined = logs.joined();
  EXPECT_NE(joined.find("[program_proxy] launch command: " + quoted(chrome.ExePath) + " \"--proxy-server=127.0.0.1:10001\""),
            std::string::npos) << joined;
  // The search stops at "ot_" because the rest of the profile folder's name differs from launch to
  // launch.
  EXPECT_NE(joined.find("[program_proxy] chrome main pid resolved by user-data-dir: dir=" +
                        str(root_ / "temp" / "chrome" / "ot_")),
            std::string::npos) << joined;

  auto del = svc_->Delete(ctx_, chrome.ID);
  ASSERT_FALSE(del);
  EXPECT_TRUE(failsWith(del, pp::ErrProgramAlreadyRunning));
  EXPECT_EQ(svc_->List(ctx_)->size(), 1u);

  // Only the main process ends here and its helper lives on, so the launch must be counted as over
  // by the main PID alone. That also shows that r->PID is the browser's main process.
  testos::endProcess(r->PID);
  // The exit is noticed some time after the kill, hence the polling; the record can be deleted
  // only once no launch uses it.
  EXPECT_TRUE(eventually([&] { return runningCount() == 0; }));
  EXPECT_TRUE(svc_->Delete(ctx_, chrome.ID));
}

TEST_F(ProgramProxyServiceTest, StopByRuntimeProgramAndAll) {
  const auto chrome = imported(names_.chrome);
  const auto edge = imported(names_.edge);
  // Each launch has a port of its own, which keeps the limit per local address out of this test.
  auto c1 = start(chrome, "127.0.0.1:1");
  auto c2 = start(chrome, "127.0.0.1:2");
  auto e1 = start(edge, "127.0.0.1:3");
  auto e2 = start(edge, "127.0.0.1:4");
  ASSERT_TRUE(c1 && c2 && e1 && e2);
  const std::vector<int> pids{c1->PID, c2->PID, e1->PID, e2->PID};

  // An ID that matches no launch is a success that stops nothing, while a blank one is an error.
  EXPECT_TRUE(svc_->StopByRuntimeID(ctx_, "no-such-launch"));
  EXPECT_EQ(runningCount(), 4u);
  EXPECT_TRUE(failsWith(svc_->StopByRuntimeID(ctx_, " "), pp::ErrProgramNotFound));

  ASSERT_TRUE(svc_->StopByRuntimeID(ctx_, c1->ID));
  EXPECT_EQ(runningCount(), 3u);
  // Both edge launches go at once and the chrome on port 2 stays: the count runs 4, 3, 1, 0
  // through the three ways of stopping.
  ASSERT_TRUE(svc_->StopByProgramID(ctx_, edge.ID));
  auto left = svc_->ListRunning(ctx_);
  ASSERT_EQ(left->size(), 1u);
  EXPECT_EQ((*left)[0].ID, c2->ID);
  ASSERT_TRUE(svc_->StopAll(ctx_));
  EXPECT_EQ(runningCount(), 0u);
  // The whole tree goes: no process still carries a launch's profile.
  for (int pid : pids) EXPECT_TRUE(eventually([&] { return !*platform::isProcessAlive(pid); })) << pid;
  // The profiles lie below temp(), so this prefix matches the command line of each launch. Helpers
  // carry the same arguments and are found too, although their PIDs are not in the list above; 0
  // means that no process matched.
  EXPECT_TRUE(eventually([&] {
    return *platform::findProcessByCommandLine({"--user-data-dir=" + temp()}) == 0;
  }));
}

TEST_F(ProgramProxyServiceTest, StartFailures) {
  const auto chrome = imported(names_.chrome);
  struct Case {
    std::string programID;
    std::string proxy;
    int localPort;
    const Error* sentinel;
  } cases[] = {
      {"", "127.0.0.1:1", 0, &pp::ErrProgramNotFound},
      {chrome.ID, "  ", 0, &pp::ErrInvalidProxyServer},
      {chrome.ID, "127.0.0.1", 0, &pp::ErrInvalidProxyServer},
      {chrome.ID, "127.0.0.1:70000", 0, &pp::ErrInvalidProxyServer},
      {chrome.ID, "127.0.0.1:10001", 70000, &pp::ErrInvalidProxyServer},
      {"unknown", "127.0.0.1:1", 0, &pp::ErrProgramNotFound},
  };
  for (const auto& c : cases) {
    // The request is filled by position, so a field added or moved in StartRequest shifts these
    // values. The last one is the local port: 70000 is refused there even though the proxy text of
    // that row is valid.
    pp::StartRequest req{c.programID, c.proxy, "ip_pool", "", "", "", "127.0.0.1", c.localPort};
    auto r = svc_->StartWithProxy(ctx_, req);
    ASSERT_FALSE(r) << c.proxy;
    EXPECT_TRUE(is(r.error(), *c.sentinel)) << c.proxy << ": " << r.error().message();
  }
  // This comes after the table and after the import, which need a usable file. The file still
  // exists, so the failure arises in the launch itself.
  testos::makeUnstartable(platform::pathFromUtf8(chrome.ExePath));
  auto r = start(chrome, "127.0.0.1:1");
  ASSERT_FALSE(r);
  // Only the prefix is compared, because the reason after it is the system's own and differs
  // between systems.
  EXPECT_TRUE(r.error().message().starts_with("start program process: ")) << r.error().message();
  EXPECT_EQ(runningCount(), 0u);
}

TEST_F(ProgramProxyServiceTest, ClearCacheRemovesOnlyProfileDirectories) {
  const auto chrome = imported(names_.chrome);
  const fs::path base = root_ / "temp" / "chrome";
  // The names probe the rule from several sides: "ot_x" is not empty and must go with its
  // contents, and "other_ot_" holds the prefix but does not start with it. The plain file
  // "ot_file" has the prefix without being a directory.
  for (const char* d : {"ot_0123456789ab", "ot_x/nested", "keep", "other_ot_"}) fs::create_directories(base / d);
  std::ofstream(base / "ot_file") << "not a directory";
  ASSERT_TRUE(svc_->ClearCache(ctx_, chrome.ID));
  EXPECT_FALSE(fs::exists(base / "ot_0123456789ab"));
  EXPECT_FALSE(fs::exists(base / "ot_x"));
  EXPECT_TRUE(fs::exists(base / "keep"));
  EXPECT_TRUE(fs::exists(base / "other_ot_"));
  EXPECT_TRUE(fs::exists(base / "ot_file"));
  EXPECT_TRUE(failsWith(svc_->ClearCache(ctx_, " "), pp::ErrProgramNotFound));
  EXPECT_TRUE(failsWith(svc_->ClearCache(ctx_, "unknown"), pp::ErrProgramNotFound));
  EXPECT_TRUE(failsWith(svc_->Delete(ctx_, "  "), pp::ErrProgramNotFound));
}

TEST_F(ProgramProxyServiceTest, WithoutATemporaryDirectoryNothingIsLaunchedOrCleared) {
  ProgramProxyService::Options opts{{}, "", std::chrono::milliseconds(1000)};
  ProgramProxyService noTemp(*store_, std::make_shared<FakeIcons>(), opts);
  const auto chrome = imported(names_.chrome);
  pp::StartRequest req{chrome.ID, "127.0.0.1:10001", "ip_pool", "", "", "", "127.0.0.1", 0};
  auto r = noTemp.StartWithProxy(ctx_, req);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "prepare profile dir: no temporary directory");

  // An empty path must not turn into the working directory.
  const fs::path before = fs::current_path();
  fs::create_directories(root_ / "chrome" / "ot_0123456789ab");
  fs::current_path(root_);
  // A failed EXPECT lets the test go on, so the working directory is put back either way. An
  // ASSERT could return first and leave the whole process in root_.
  EXPECT_TRUE(noTemp.ClearCache(ctx_, chrome.ID));
  fs::current_path(before);
  // With root_ as the working directory, the relative path chrome/ot_0123456789ab names exactly
  // this folder, so its survival shows that an empty base was not joined and searched.
  EXPECT_TRUE(fs::exists(root_ / "chrome" / "ot_0123456789ab"));
}

}  // namespace
}  // namespace ostrel::service::programproxy
