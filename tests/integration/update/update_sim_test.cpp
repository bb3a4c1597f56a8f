// The self-update through the dispatcher against the stand-in release server
// over HTTPS (trusted through OSTREL_EXTRA_CA_FILE): the check, the download
// with its progress events and log, failures that leave no installer behind,
// and the hand-off to a fake updater that records how it was started.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <regex>
#include <sstream>
#include <thread>

#include "backend/dispatcher.h"
#include "sim/sim_process.h"
#include "update/bind.h"
#include "support/fake_services.h"

namespace ostrel::update {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using namespace std::chrono_literals;

// Writes down its arguments, directory, environment marker, standard streams,
// session and whether a descriptor of the parent leaked into it.
constexpr const char* kFakeUpdater = R"sh(#!/bin/sh
in0=$(readlink /proc/$$/fd/0)
out1=$(readlink /proc/$$/fd/1)
err2=$(readlink /proc/$$/fd/2)
sid=$(cut -d' ' -f6 /proc/$$/stat)
leak=no
if [ -n "$UPDATE_TEST_LEAK_FD" ] && [ -e "/proc/$$/fd/$UPDATE_TEST_LEAK_FD" ]; then leak=yes; fi
{
  for a in "$@"; do printf 'arg=%s\n' "$a"; done
  printf 'cwd=%s\n' "$(pwd)"
  printf 'marker=%s\n' "$UPDATE_TEST_MARKER"
  printf 'stdin=%s\nstdout=%s\nstderr=%s\n' "$in0" "$out1" "$err2"
  printf 'pid=%s\nsid=%s\nleak=%s\n' "$$" "$sid" "$leak"
} > "$UPDATE_TEST_RECORD.tmp"
mv "$UPDATE_TEST_RECORD.tmp" "$UPDATE_TEST_RECORD"
)sh";

// A file that cannot be opened reads as an empty string, so a missing update.log looks like a log
// without lines to logMessages().
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The stream is a temporary, closed before the mode is set. The mode replaces all permission bits,
// so the result does not depend on the umask.
void writeFile(const std::string& path, const std::string& content, fs::perms mode) {
  std::ofstream(path, std::ios::binary) << content;
  fs::permissions(path, mode);
}

// The fixed seed gives the same bytes on every run, so a failed comparison can be repeated.
std::string randomBytes(size_t n) {
  std::mt19937 rng(7);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

// Tests the condition first and then about every 20 ms. It also runs once more after the last
// sleep before the deadline counts, so a condition met during that sleep still passes. The
// condition runs on the calling thread and must itself guard what other threads change.
template <class F>
bool waitFor(F done, std::chrono::milliseconds limit = 10s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// Gives each test its own server process, temporary directory, dispatcher and event bus. SetUp()
// exports the addresses and the fake updater's settings, then the test calls bind() and drives the
// update through call(). Results come back on four ways that the helpers read: the reply text, the
// events collected from the bus, the files under the directory and the record the updater writes.
class UpdateSim : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/ostrel-update-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
    exe = dir + "/ostrel-desktop";
    writeFile(exe, "#!/bin/sh\n", fs::perms(0755));
    recordPath = dir + "/updater-record";
    ASSERT_TRUE(sim->release().starts_with("https://127.0.0.1:")) << sim->release();
    setenv("OSTREL_RELEASE_BASE_URL", (sim->release() + "/").c_str(), 1);
    setenv("OSTREL_EXTRA_CA_FILE", sim->caFile().c_str(), 1);
    setenv("UPDATE_TEST_RECORD", recordPath.c_str(), 1);
    setenv("UPDATE_TEST_MARKER", "kept", 1);
    // Events can be published on another thread than the test's, as when StartUpdate runs in a
    // std::thread, so the list is touched only under the mutex.
    bus.subscribe([this](const std::string& name, const std::string& payload) {
      std::lock_guard lock(mu);
      EXPECT_EQ(name, "updater:progress");
      events.push_back(Json::parse(payload));
    });
  }
  void TearDown() override {
    // The environment belongs to the process and would carry over into the next test. Unsetting a
    // variable that this test never set does no harm.
    for (const char* v : {"OSTREL_RELEASE_BASE_URL", "OSTREL_EXTRA_CA_FILE", "UPDATE_TEST_RECORD",
                          "UPDATE_TEST_MARKER", "UPDATE_TEST_LEAK_FD"}) {
      unsetenv(v);
    }
    fs::remove_all(dir);
  }

  void bind(const std::function<void(UpdateOptions&)>& adjust = {}) {
    UpdateOptions o = DefaultUpdateOptions();
    o.exePath = exe;
    if (adjust) adjust(o);
    ASSERT_TRUE(bindUpdateMethods(d, bus, o, [quits = quits] { ++*quits; }));
  }
  // Folds value and error into one string, so one comparison checks both the outcome and its text.
  // Callers cut the prefix off again with substr(3) for "ok " and substr(4) for "err ".
  std::string call(std::string_view method, std::string_view arg = "") {
    auto r = d.Call(method, arg);
    return r ? "ok " + *r : "err " + r.error().message();
  }
  void admin(const std::string& what, const std::string& body) {
    auto r = simtest::admin(*sim, what, body);
    ASSERT_EQ(r.status, 200) << what << ": " << r.body;
  }
  // The extra fields are pasted in before the closing brace and must start with a comma:
  // ,"slow_ms":20 gives {"body_file":"...","slow_ms":20}. The source file lies outside "updates",
  // so updatesFiles() does not list it.
  void installer(const std::string& bytes, const std::string& extra = "") {
    const std::string path = dir + "/installer-source";
    writeFile(path, bytes, fs::perms(0644));
    admin("release", R"({"body_file":")" + path + "\"" + extra + "}");
  }
  void installUpdater() { writeFile(dir + "/updater", kFakeUpdater, fs::perms(0755)); }
  // Parsing is set not to throw: an "err ..." reply leaves text that is not JSON, the parsed value
  // is then no object, and the result is an empty string.
  std::string manifestURL() {
    auto r = Json::parse(call("CheckUpdate").substr(3), nullptr, false);
    return r.is_object() ? r.value("url", "") : "";
  }

  // Returns a copy taken under the lock, so callers can walk through it while a running download
  // adds further events.
  std::vector<Json> progress() {
    std::lock_guard lock(mu);
    return events;
  }
  std::vector<std::string> stages() {
    std::vector<std::string> out;
    for (const auto& e : progress()) out.push_back(e.value("stage", "?"));
    return out;
  }
  void clearEvents() {
    std::lock_guard lock(mu);
    events.clear();
  }
  // The messages of update.log, each line checked for its time stamp.
  std::vector<std::string> logMessages() {
    // Accepts whole seconds with "Z" or a numeric offset. Group 2 is the message; a line that does
    // not match fails the test and is returned whole, so later comparisons show it.
    static const std::regex line(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(Z|[+-]\d{2}:\d{2}) (.*)$)");
    std::vector<std::string> out;
    std::istringstream in(readFile(dir + "/logs/update.log"));
    for (std::string l; std::getline(in, l);) {
      std::smatch m;
      EXPECT_TRUE(std::regex_match(l, m, line)) << l;
      out.push_back(m.size() > 2 ? m[2].str() : l);
    }
    return out;
  }
  std::vector<std::string> updatesFiles() {
    std::vector<std::string> names;
    // The error code keeps a missing directory from throwing; it then yields an empty list, just
    // like an empty directory. Tests that need the directory itself to be absent ask fs::exists.
    // Sorting is needed because directory order is unspecified.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir + "/updates", ec)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  // key → values, in order, from the fake updater's record.
  std::multimap<std::string, std::string> record() {
    // The script writes to a .tmp file and renames it when done, so once the final name exists the
    // record is complete.
    EXPECT_TRUE(waitFor([this] { return fs::exists(recordPath); })) << "the updater never ran";
    std::multimap<std::string, std::string> out;
    std::istringstream in(readFile(recordPath));
    for (std::string l; std::getline(in, l);) {
      // Splits at the first "=", so a value may contain further ones: "arg=a=b" becomes the key
      // "arg" with the value "a=b".
      const auto eq = l.find('=');
      out.emplace(l.substr(0, eq), eq == std::string::npos ? "" : l.substr(eq + 1));
    }
    return out;
  }
  static std::vector<std::string> args(const std::multimap<std::string, std::string>& r) {
    std::vector<std::string> out;
    // A multimap keeps equal keys in the order they were inserted, which here is the order of the
    // updater's command line.
    for (auto [it, end] = r.equal_range("arg"); it != end; ++it) out.push_back(it->second);
    return out;
  }
  static std::string one(const std::multimap<std::string, std::string>& r, const std::string& key) {
    // "(none)" sets a key that was never recorded apart from one recorded with an empty value.
    auto it = r.find(key);
    return it == r.end() ? "(none)" : it->second;
  }

  // Held by pointer so that a test can end the server early with reset(). After that, admin() must
  // not be called, since it dereferences this pointer.
  std::unique_ptr<simtest::SimProcess> sim = std::make_unique<simtest::SimProcess>();
  std::string dir, exe, recordPath;
  backend::Dispatcher d{std::make_shared<backend::API>(ostrel::testing::withFakeServices())};
  backend::EventBus bus;
  std::shared_ptr<std::atomic<int>> quits = std::make_shared<std::atomic<int>>(0);
  std::mutex mu;
  std::vector<Json> events;
};

TEST_F(UpdateSim, CheckComparesTheManifestWithThisBuild) {
  bind();
  const std::string url = sim->release() + "/ostrel/release/download/ostrel-desktop-1.0.9-installer.run";
  EXPECT_EQ(call("CheckUpdate"),
            R"(ok {"app":"ostrel-desktop","platform":"linux","arch":"amd64","current_version":"1.0.8",)"
            R"("latest_version":"1.0.9","has_update":true,"force":false,"url":")" + url + "\"}");

  struct Case {
    std::string release;
    bool hasUpdate;
  };
  for (const auto& c : {
           Case{R"({"version":"1.0.8"})", false},
           Case{R"({"version":"v1.0.8"})", false},
           Case{R"({"version":"1.0.8.0"})", false},
           Case{R"({"version":"1.0.8-beta"})", false},
           Case{R"({"version":" v1.0.9"})", false},
           Case{R"({"version":"1.0.10"})", true},
           Case{R"({"version":"2"})", true},
           Case{R"({"app":"OSTREL-DESKTOP","platform":" Linux","arch":"AMD64"})", true},
           Case{R"({"app":"","platform":"","arch":""})", true},
           Case{R"({"platform":"windows"})", false},
           Case{R"({"arch":"arm64"})", false},
           Case{R"({"app":"other-app","force":true})", false},
       }) {
    admin("reset", "{}");
    admin("release", c.release);
    auto got = Json::parse(call("CheckUpdate").substr(3), nullptr, false);
    ASSERT_TRUE(got.is_object()) << c.release;
    EXPECT_EQ(got["has_update"], c.hasUpdate) << c.release;
  }
  // Force passes through although the other application's release is no update.
  auto other = Json::parse(call("CheckUpdate").substr(3));
  EXPECT_EQ(other["app"], "other-app");
  EXPECT_EQ(other["force"], true);
  EXPECT_TRUE(progress().empty());
}

TEST_F(UpdateSim, ManifestFailuresGiveTheirTexts) {
  bind([](UpdateOptions& o) { o.manifestTimeout = 1s; });
  struct Case {
    std::string fault, release, want;
  };
  // A fault changes the server's reply, a release entry changes fields of the manifest; the reset
  // before each case drops both. With version and url both empty the version is reported, so it is
  // checked first. StartUpdate must fail with the same text as CheckUpdate.
  for (const auto& c : {
           Case{R"({"status":502})", "", "err request latest manifest failed: status 502"},
           Case{R"({"status":404,"html":true})", "", "err request latest manifest failed: status 404"},
           Case{R"({"body":"<html>busy</html>","content_type":"text/html"})", "",
                "err decode latest manifest: invalid JSON at byte 1"},
           Case{R"({"body":"{\"version\":109}"})", "", "err decode latest manifest: \"version\" must be a string"},
           Case{"", R"({"version":"  "})", "err latest manifest missing version"},
           Case{"", R"({"version":"","url":""})", "err latest manifest missing version"},
           Case{"", R"({"url":" "})", "err latest manifest missing url"},
       }) {
    admin("reset", "{}");
    if (!c.fault.empty()) admin("faults/release.manifest", c.fault);
    if (!c.release.empty()) admin("release", c.release);
    EXPECT_EQ(call("CheckUpdate"), c.want) << c.fault << c.release;
    EXPECT_EQ(call("StartUpdate", "{}"), c.want) << c.fault << c.release;
  }
  admin("reset", "{}");
  // The reply comes after 3 s, well past the 1 s limit set above. Only the start of the text is
  // compared, as the rest is the transport's wording.
  admin("faults/release.manifest", R"({"delay_ms":3000})");
  EXPECT_TRUE(call("CheckUpdate").starts_with("err request latest manifest: ")) << "past the time limit";

  EXPECT_TRUE(progress().empty()) << "no progress before a download";
  EXPECT_FALSE(fs::exists(dir + "/updates"));
}

TEST_F(UpdateSim, AnUntrustedCertificateIsRefused) {
  // OSTREL_EXTRA_CA_FILE is still set at this point, so the refusal shows that the bound options
  // decide. Looking for "certificate" in the text keeps some other connection failure from
  // passing.
  bind([](UpdateOptions& o) { o.extraCAFile.clear(); });
  const std::string got = call("CheckUpdate");
  EXPECT_TRUE(got.starts_with("err request latest manifest: ")) << got;
  EXPECT_NE(got.find("certificate"), std::string::npos) << got;
}

TEST_F(UpdateSim, DownloadsInOrderAndHandsOffToTheUpdater) {
  const std::string body = randomBytes(200000);
  // 200000 bytes in chunks of 16384 make 13 chunks, the last one of 3392 bytes, so several
  // progress events can be expected.
  installer(body, R"(,"chunk_size":16384,"slow_ms":20)");
  installUpdater();
  // A descriptor this process leaves open across exec must not reach the updater.
  const int leak = ::fcntl(::open("/dev/null", O_RDONLY), F_DUPFD, 200);
  // F_DUPFD returns the lowest free number from 200 up, without close-on-exec. The high number
  // keeps clear of descriptors the shell script opens itself, which would look like a leak. A
  // failed open() ends up here as -1.
  ASSERT_GE(leak, 200);
  setenv("UPDATE_TEST_LEAK_FD", std::to_string(leak).c_str(), 1);
  bind([](UpdateOptions& o) { o.progressInterval = 0ms; });

  const std::string url = manifestURL();
  // The blanks around the address check that it is trimmed before it is compared with the
  // manifest's.
  EXPECT_EQ(call("StartUpdate", Json{{"url", " " + url + " "}}.dump()), "ok null");
  ASSERT_TRUE(waitFor([this] { return quits->load() == 1; })) << "the shell was not asked to quit";
  ::close(leak);

  const std::string target = dir + "/updates/ostrel-desktop-1.0.9-installer.run";
  EXPECT_EQ(updatesFiles(), std::vector<std::string>{"ostrel-desktop-1.0.9-installer.run"});
  EXPECT_TRUE(readFile(target) == body) << "the installer arrived whole";
  EXPECT_NE(fs::status(target).permissions() & fs::perms::owner_exec, fs::perms::none);

  const auto ev = progress();
  // At least preparing, one downloading, downloaded and handoff. The checks below index from the
  // end, and with fewer events ev.size() - 2 could wrap around.
  ASSERT_GE(ev.size(), 4u);
  EXPECT_EQ(ev.front(), Json::parse(R"({"stage":"preparing","percent":0.0})"));
  int64_t last = 0;
  // Leaves out the first event and the last two. Byte counts must rise strictly, and the
  // percentage follows from them: 50000 of 200000 is 25.0.
  for (size_t i = 1; i + 2 < ev.size(); ++i) {
    EXPECT_EQ(ev[i]["stage"], "downloading");
    const int64_t n = ev[i]["downloaded"];
    EXPECT_GT(n, last);
    last = n;
    EXPECT_EQ(ev[i]["total"], 200000);
    EXPECT_DOUBLE_EQ(ev[i]["percent"].get<double>(), n * 100.0 / 200000);
  }
  EXPECT_EQ(ev[ev.size() - 2], Json::parse(R"({"stage":"downloaded","downloaded":200000,"total":200000,"percent":100.0})"));
  EXPECT_EQ(ev.back(), Json::parse(R"({"stage":"handoff","percent":0.0})"));

  EXPECT_EQ(logMessages(), (std::vector<std::string>{
                               "start update current=1.0.8 exe=" + exe,
                               "resolved update latest=1.0.9 url=" + url,
                               "download target=" + target,
                               "download completed target=" + target + " size=200000",
                               "launch updater ok installer=" + target,
                           }));

  const auto r = record();
  // The dispatcher runs inside the test, so the process the updater is told about is this one.
  EXPECT_EQ(args(r), (std::vector<std::string>{"--installer", target, "--app-pid", std::to_string(::getpid()),
                                            "--app-exe", exe}));
  EXPECT_EQ(one(r, "cwd"), dir);
  EXPECT_EQ(one(r, "marker"), "kept") << "the environment is handed on";
  EXPECT_EQ(one(r, "stdin"), "/dev/null");
  EXPECT_EQ(one(r, "stdout"), "/dev/null");
  EXPECT_EQ(one(r, "stderr"), "/dev/null");
  EXPECT_EQ(one(r, "sid"), one(r, "pid")) << "detached in a session of its own";
  EXPECT_EQ(one(r, "leak"), "no");
}

TEST_F(UpdateSim, WithoutContentLengthProgressHasNoTotalAndStaysThrottled) {
  const std::string body = randomBytes(160 * 1024);
  installer(body, R"(,"no_content_length":true,"chunk_size":16384,"slow_ms":100)");
  installUpdater();
  bind();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(call("StartUpdate", "{}"), "ok null");
  const auto elapsedMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_TRUE(readFile(dir + "/updates/ostrel-desktop-1.0.9-installer.run") == body);

  int downloading = 0;
  for (const auto& e : progress()) {
    if (e["stage"] != "downloading" && e["stage"] != "downloaded") continue;
    downloading += e["stage"] == "downloading";
    // Without a length the total is -1 and the percentage stays 0.0, in the final "downloaded"
    // event as well.
    EXPECT_EQ(e["total"], -1) << e.dump();
    EXPECT_EQ(e["percent"], 0.0) << e.dump();
  }
  EXPECT_EQ(progress()[progress().size() - 2]["downloaded"], 160 * 1024);
  // Ten chunks a tenth of a second apart, reported at most every quarter second.
  EXPECT_GE(downloading, 1);
  // The bound grows with the measured time, so a slow machine does not break it: 1100 ms allow
  // 1100 / 250 + 1 = 5 events.
  EXPECT_LE(downloading, elapsedMs / 250 + 1) << elapsedMs << " ms";
  EXPECT_TRUE(waitFor([this] { return quits->load() == 1; }));
}

TEST_F(UpdateSim, FailedDownloadsLeaveNoInstaller) {
  installUpdater();
  bind();
  const std::string target = dir + "/updates/ostrel-desktop-1.0.9-installer.run";
  struct Case {
    std::string fault, release, want;
  };
  // The checksum text stops before the digest of the downloaded bytes, which is why replies are
  // compared by their beginning.
  for (const auto& c : {
           Case{"", R"({"body":""})", "downloaded installer is empty"},
           Case{R"({"status":404})", "", "download installer failed: status 404"},
           Case{R"({"status":500,"html":true})", "", "download installer failed: status 500"},
           Case{"", R"({"sha256":"0000000000000000000000000000000000000000000000000000000000000000"})",
                "installer checksum mismatch: manifest sha256 "
                "0000000000000000000000000000000000000000000000000000000000000000, downloaded "},
       }) {
    admin("reset", "{}");
    if (!c.fault.empty()) admin("faults/release.download", c.fault);
    if (!c.release.empty()) admin("release", c.release);
    clearEvents();
    // An installer left by an earlier run is removed as well.
    fs::create_directories(dir + "/updates");
    writeFile(target, "old", fs::perms(0755));

    const std::string got = call("StartUpdate", "{}");
    EXPECT_TRUE(got.starts_with("err " + c.want)) << got;
    EXPECT_EQ(updatesFiles(), std::vector<std::string>{}) << c.want;
    const auto ev = progress();
    ASSERT_GE(ev.size(), 2u) << c.want;
    EXPECT_EQ(ev.front()["stage"], "preparing");
    EXPECT_EQ(ev.back()["stage"], "error");
    // Reply, last event and last log line must carry the same message. Only the last log line is
    // looked at, because the log is not cleared between cases.
    EXPECT_EQ("err " + ev.back().value("message", ""), got);
    EXPECT_EQ(logMessages().back(), "download failed target=" + target + " error=" + got.substr(4));
  }
  EXPECT_FALSE(fs::exists(recordPath)) << "no updater is started after a failed download";
  EXPECT_EQ(quits->load(), 0);
}

TEST_F(UpdateSim, InterruptedDownloadsFailCleanly) {
  // 32 chunks of 8192 bytes, 100 ms apart, keep the download running for about three seconds, long
  // enough to step in while it is under way.
  installer(randomBytes(256 * 1024), R"(,"chunk_size":8192,"slow_ms":100)");
  installUpdater();
  bind();
  auto firstBlock = [this] {
    return waitFor([this] {
      for (const auto& e : progress()) {
        if (e["stage"] == "downloading") return true;
      }
      return false;
    });
  };

  // Cancelled through the shell's context while the body arrives; a second
  // start meanwhile is refused.
  Context shell = Context::withCancel(Context::background());
  d.setStartupContext(shell);
  std::string first;
  std::thread run([&] { first = call("StartUpdate", "{}"); });
  ASSERT_TRUE(firstBlock());
  EXPECT_EQ(call("StartUpdate", "{}"), "err update already in progress");
  shell.cancel();
  run.join();
  // The thread writes this string, so it is read only after join().
  EXPECT_EQ(first, "err download installer failed: context canceled");
  EXPECT_EQ(updatesFiles(), std::vector<std::string>{});
  EXPECT_EQ(progress().back(), Json::parse(R"({"stage":"error","percent":0.0,
                                                "message":"download installer failed: context canceled"})"));

  // The server goes away in the middle of the body.
  d.setStartupContext(Context::withCancel(Context::background()));
  // Without this, firstBlock() would find a "downloading" event of the cancelled run and return
  // before the second download has begun. The new context is needed because the old one stays
  // cancelled.
  clearEvents();
  std::thread run2([&] { first = call("StartUpdate", "{}"); });
  ASSERT_TRUE(firstBlock());
  sim.reset();
  run2.join();
  EXPECT_TRUE(first.starts_with("err download installer failed: ")) << first;
  EXPECT_EQ(updatesFiles(), std::vector<std::string>{});
  EXPECT_EQ(progress().back()["stage"], "error");
  EXPECT_FALSE(fs::exists(recordPath));
  EXPECT_EQ(quits->load(), 0);
}

TEST_F(UpdateSim, RefusedBeforeAnythingIsDownloaded) {
  installUpdater();
  bind();
  // There is no reset between the steps, so release settings add up. A null takes an override
  // back: the last step gets as far as creating the directory only because checksum and address
  // are usable again.
  admin("release", R"({"version":"1.0.8"})");
  EXPECT_EQ(call("StartUpdate", "{}"), "err already latest version (1.0.8)");

  // Nothing to check the download against: nothing is downloaded.
  admin("release", R"({"version":"1.0.9","sha256":" "})");
  EXPECT_EQ(call("StartUpdate", "{}"), "err latest manifest missing sha256");
  admin("release", R"({"sha256":null})");

  // The check still reports an http release; the update refuses it.
  admin("release", R"({"version":"1.0.9","url":"http://127.0.0.1:9/ostrel-desktop.sh"})");
  auto check = Json::parse(call("CheckUpdate").substr(3));
  EXPECT_EQ(check["has_update"], true);
  EXPECT_EQ(check["url"], "http://127.0.0.1:9/ostrel-desktop.sh");
  EXPECT_EQ(call("StartUpdate", "{}"), "err installer url must use https: scheme http is not https");

  // Only the release the manifest names is downloaded.
  admin("release", R"({"url":null})");
  EXPECT_EQ(call("StartUpdate", R"({"url":"https://127.0.0.1:9/other.sh"})"),
            "err installer url does not match the latest manifest");
  EXPECT_FALSE(fs::exists(dir + "/updates"));

  // "updates" cannot be created.
  writeFile(dir + "/updates", "", fs::perms(0644));
  // A plain file now takes the directory's name. The log is still written, since it lives in
  // "logs" beside it.
  const std::string why = "mkdir " + dir + "/updates: Not a directory";
  EXPECT_EQ(call("StartUpdate", "{}"), "err create updates directory: " + why);
  EXPECT_EQ(logMessages().back(), "create updates dir failed dir=" + dir + "/updates error=" + why);

  EXPECT_TRUE(progress().empty()) << "no progress before a download";
  EXPECT_FALSE(fs::exists(recordPath));
}

TEST_F(UpdateSim, MissingUpdaterKeepsTheProgramRunningAndARetryHandsOff) {
  // Browser mode hands its address on like this.
  bind([](UpdateOptions& o) { o.handoffEnvironment = [] { return std::vector<std::string>{"UPDATE_TEST_MARKER=set"}; }; });
  // An address ending in "/" gives the fallback name.
  admin("release", R"({"url":")" + sim->release() + "/ostrel/release/download/\"}");
  // The updater is looked for after the download, so this first attempt already leaves the
  // installer in place.
  const std::string target = dir + "/updates/ostrel-desktop-1.0.9-installer.run";
  const std::string why = "updater executable unavailable (" + dir + "/updater): stat " + dir +
                          "/updater: No such file or directory";
  EXPECT_EQ(call("StartUpdate", "{}"), "err " + why);
  EXPECT_EQ(progress().back(), (Json{{"stage", "error"}, {"percent", 0.0}, {"message", why}}));
  EXPECT_TRUE(fs::exists(target)) << "a complete download stays";
  EXPECT_EQ(logMessages().back(), "launch updater failed error=" + why);

  installUpdater();
  clearEvents();
  EXPECT_EQ(call("StartUpdate", "{}"), "ok null");
  EXPECT_EQ(progress().back()["stage"], "handoff");
  const auto r = record();
  // Three options with one value each; the size is checked first because the next line reads index
  // 1, the value of --installer.
  ASSERT_EQ(args(r).size(), 6u);
  EXPECT_EQ(args(r)[1], target);
  EXPECT_EQ(one(r, "marker"), "set") << "the hand-off's entries replace the inherited ones";
  // The counter covers both attempts, so the failed one must not have asked the program to quit.
  ASSERT_TRUE(waitFor([this] { return quits->load() == 1; }));
}

}  // namespace
}  // namespace ostrel::update
