// The hand-off to the updater on Windows, through a stand-in updater
// (update_start_recorder.exe, built beside this test) that records how it was
// started. Linux's hand-off is checked in tests/integration/update.
#include "update/launch_updater.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>

#include "platform/detached_process.h"
#include "platform/environment.h"
#include "platform/path_text.h"
#include "platform/this_process.h"

namespace ostrel::update {
namespace {

namespace fs = std::filesystem;
using platform::pathFromUtf8;
using platform::utf8Of;

class LaunchUpdaterWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    auto self = platform::currentExecutablePath();
    ASSERT_TRUE(self) << self.error().message();
    const fs::path recorder = pathFromUtf8(*self).parent_path() / "update_start_recorder.exe";
    ASSERT_TRUE(fs::exists(recorder)) << utf8Of(recorder);
    // A space and letters beyond ASCII in every path: each reaches the
    // updater as given.
    dir_ = fs::temp_directory_path() / pathFromUtf8("ostrel launch \xc3\xbc " + std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
    updater_ = dir_ / "up dater.exe";
    fs::copy_file(recorder, updater_);
    record_ = dir_ / "record.txt";
  }
  void TearDown() override {
    for (const char* v : {"UPDATE_TEST_MARKER", "UPDATE_TEST_KEPT", "UPDATE_TEST_LEAK_HANDLE"}) {
      platform::unsetEnv(v);
    }
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Where the program writes its record. Handed over with the launch: this
  // process's own variables are set through the ANSI code page, which would
  // mangle the folder's name.
  std::string recordEntry() const { return "UPDATE_TEST_RECORD=" + utf8Of(record_); }

  // The record's lines once the program has written it; empty when it never
  // does (wine starts a program in well under a minute).
  std::vector<std::string> record() const {
    for (int i = 0; i < 6000 && !fs::exists(record_); ++i) ::Sleep(10);
    std::ifstream in(record_, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  static std::vector<std::string> with(const std::vector<std::string>& lines, std::string_view prefix) {
    std::vector<std::string> out;
    for (const auto& l : lines) {
      if (l.starts_with(prefix)) out.push_back(l.substr(prefix.size()));
    }
    return out;
  }

  fs::path dir_, updater_, record_;
};

TEST_F(LaunchUpdaterWindows, HandsOffDetachedWithOnlyItsStandardHandles) {
  // A console for this process, which a program started without detaching
  // would share. NOTE: wine without a display makes none (AllocConsole fails),
  // so under wine the "console=no" check below cannot tell; on Windows it can.
  const bool ownConsole = ::AllocConsole() != 0;
  // An inheritable handle of this process that the updater must not get.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE marker = ::CreateFileW((dir_ / "leak-marker").c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(marker, INVALID_HANDLE_VALUE);
  platform::setEnv("UPDATE_TEST_LEAK_HANDLE", std::to_string(reinterpret_cast<intptr_t>(marker)));
  platform::setEnv("UPDATE_TEST_MARKER", "kept");
  platform::setEnv("UPDATE_TEST_KEPT", "inherited");

  const std::string installer = utf8Of(dir_ / "updates" / "ostrel-desktop-1.0.9-installer.exe");
  const std::string exe = utf8Of(dir_ / "ostrel-desktop.exe");
  // Windows reads variable names in any case: the launch's entry replaces ours.
  auto st = launchUpdater({utf8Of(updater_), installer, exe, utf8Of(dir_), {"update_test_marker=set", recordEntry()}});
  ASSERT_TRUE(st) << st.error().message();
  const auto r = record();
  ::CloseHandle(marker);
  if (ownConsole) ::FreeConsole();
  ASSERT_FALSE(r.empty()) << "the updater never ran";

  EXPECT_EQ(with(r, "arg="), (std::vector<std::string>{"--installer", installer, "--app-pid",
                                                        std::to_string(::GetCurrentProcessId()), "--app-exe", exe}));
  EXPECT_EQ(with(r, "cwd="), std::vector<std::string>{utf8Of(dir_)});
  const auto env = with(r, "env=");
  EXPECT_EQ(std::count(env.begin(), env.end(), "update_test_marker=set"), 1);
  EXPECT_EQ(std::count(env.begin(), env.end(), "UPDATE_TEST_MARKER=kept"), 0);
  EXPECT_EQ(std::count(env.begin(), env.end(), "UPDATE_TEST_KEPT=inherited"), 1) << "the rest is handed on";
  for (const char* s : {"stdin=", "stdout=", "stderr="}) EXPECT_EQ(with(r, s), std::vector<std::string>{"nul"}) << s;
  EXPECT_EQ(with(r, "console="), std::vector<std::string>{"no"});
  EXPECT_EQ(with(r, "leak="), std::vector<std::string>{"no"});
}

TEST_F(LaunchUpdaterWindows, ArgumentsArriveAsGiven) {
  // Quotes, backslashes before quotes and at the end, blanks, empty and
  // non-ASCII arguments, as the program's own C runtime reads them back.
  const std::vector<std::string> args{"",          "plain",       "two words", "quote\"inside", "tail\\",
                                      "tail \\",   "\\\\\"",      "a\\\\\"b c", "\t",          "end\\\\",
                                      "\xc3\xbc \xe2\x9c\x93", "--x=\"C:\\Program Files\\\""};
  ASSERT_TRUE(platform::startDetached({utf8Of(updater_), args, utf8Of(dir_), {recordEntry()}}));
  EXPECT_EQ(with(record(), "arg="), args);
}

TEST_F(LaunchUpdaterWindows, FailuresNameThePathAndTheCause) {
  const std::string missing = utf8Of(dir_ / "missing.exe");
  auto st = launchUpdater({missing, "setup.exe", "app.exe", utf8Of(dir_), {}});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(),
            "updater executable unavailable (" + missing + "): stat " + missing + ": No such file or directory");

  // A file that is no program, and a working folder that is gone.
  const fs::path notAProgram = dir_ / "text.exe";
  std::ofstream(notAProgram) << "not a program\n";
  for (const auto& [exe, workDir] : {std::pair{notAProgram, dir_}, std::pair{updater_, dir_ / "gone"}}) {
    st = launchUpdater({utf8Of(exe), "setup.exe", "app.exe", utf8Of(workDir), {recordEntry()}});
    ASSERT_FALSE(st) << utf8Of(exe);
    EXPECT_TRUE(st.error().message().starts_with("start updater failed: ")) << st.error().message();
    EXPECT_GT(st.error().message().size(), std::string_view("start updater failed: ").size());
  }
  EXPECT_FALSE(fs::exists(record_)) << "nothing started";
}

}  // namespace
}  // namespace ostrel::update
