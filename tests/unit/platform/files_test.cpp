// Files the program writes for itself (the update's installer and log): the
// installer's file, appends, the replace in one step, folders, and the
// running program's own path.
#include "platform/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <thread>

#include "platform/path_text.h"
#include "platform/this_process.h"

namespace ostrel::platform {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps Windows from translating line ends. A file that cannot be opened reads as
// empty.
std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A fresh folder whose name goes beyond ASCII, as a user's profile may.
class FilesTest : public ::testing::Test {
 protected:
  // The random number keeps runs that share the temp folder apart. \xc3\xbc is ü in UTF-8, which
  // pathFromUtf8 turns into a native path.
  void SetUp() override {
    dir_ = fs::temp_directory_path() / pathFromUtf8("ostrel-files-\xc3\xbc-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
  }
  // The overload with an error code does not throw, so a file that cannot be removed does not fail
  // the test.
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // Returns UTF-8 text because the functions under test take and report paths in that form.
  std::string at(std::string_view name) const { return utf8Of(dir_ / pathFromUtf8(name)); }

  fs::path dir_;
};

TEST_F(FilesTest, ProgramFileReplacesWhatWasThere) {
  // The old file has 100000 bytes and the new one 70003, so a create that did not truncate would
  // leave a tail of old bytes.
  std::ofstream(pathFromUtf8(at("setup.exe")), std::ios::binary) << std::string(100000, 'o');  // older and longer
  ProgramFile f;
  ASSERT_TRUE(f.create(at("setup.exe")));
  ASSERT_TRUE(f.write("new"));
  ASSERT_TRUE(f.write(std::string(70000, 'x')));
  ASSERT_TRUE(f.syncAndClose());
  const std::string got = readAll(pathFromUtf8(at("setup.exe")));
  // Compared inside EXPECT_TRUE so that a failure prints the size and not 70 KB of text.
  EXPECT_TRUE(got == "new" + std::string(70000, 'x')) << "the older file is left at " << got.size() << " bytes";

  auto st = ProgramFile().create(at("no such folder/setup.exe"));
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().message().starts_with("open " + at("no such folder/setup.exe") + ": "))
      << st.error().message();
}

// Following the link would overwrite the file it points to, so create must fail and "elsewhere"
// must keep its content.
TEST_F(FilesTest, ProgramFileRefusesALinkInItsPlace) {
  std::ofstream(pathFromUtf8(at("elsewhere")), std::ios::binary) << "kept";
  std::error_code ec;
  fs::create_symlink(pathFromUtf8(at("elsewhere")), pathFromUtf8(at("setup.exe")), ec);
  // NOTE: mingw's C++ library makes no symbolic links on Windows, and wine's
  // links are not reparse points that can be opened as such, so the refusal
  // of a link is shown on Linux only.
  if (ec) GTEST_SKIP() << "no symbolic link can be made here: " << ec.message();
  ProgramFile f;
  auto st = f.create(at("setup.exe"));
  ASSERT_FALSE(st) << "a link must not be followed";
  EXPECT_TRUE(st.error().message().starts_with("open " + at("setup.exe") + ": ")) << st.error().message();
  EXPECT_EQ(readAll(pathFromUtf8(at("elsewhere"))), "kept");
}

// Four writers append 50 lines of 3000 equal letters each, one letter per writer. A line with two
// letters or the wrong length therefore shows that appends were split or interleaved.
TEST_F(FilesTest, AppendsOfConcurrentWritersStayWhole) {
  const std::string log = at("update.log");
  constexpr int kWriters = 4, kLines = 50, kWidth = 3000;
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; i < kLines; ++i) {
        // The newline goes in the same call as the text; in a call of its own, another writer's
        // line could come between them.
        EXPECT_TRUE(appendToFile(log, std::string(kWidth, static_cast<char>('a' + w)) + "\n"));
      }
    });
  }
  for (auto& t : writers) t.join();
  std::ifstream in(pathFromUtf8(log), std::ios::binary);
  std::map<char, int> lines;
  for (std::string l; std::getline(in, l);) {
    ASSERT_EQ(l, std::string(kWidth, l[0])) << "a line was cut or mixed";
    ++lines[l[0]];
  }
  // Checks that no line was lost, as would happen if one writer overwrote another's.
  EXPECT_EQ(lines, (std::map<char, int>{{'a', kLines}, {'b', kLines}, {'c', kLines}, {'d', kLines}}));
}

TEST_F(FilesTest, ReplaceTakesThePlaceOfAnExistingFile) {
  std::ofstream(pathFromUtf8(at("setup.exe.part")), std::ios::binary) << "new";
  std::ofstream(pathFromUtf8(at("setup.exe")), std::ios::binary) << "old";
  ASSERT_TRUE(replaceFile(at("setup.exe.part"), at("setup.exe")));
  EXPECT_EQ(readAll(pathFromUtf8(at("setup.exe"))), "new");
  EXPECT_FALSE(fs::exists(pathFromUtf8(at("setup.exe.part"))));

  // The source is gone after the first replace, so this one must fail, and the target must still
  // hold "new" afterwards.
  auto st = replaceFile(at("setup.exe.part"), at("setup.exe"));
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().message().starts_with("rename " + at("setup.exe.part") + " " + at("setup.exe") + ": "))
      << st.error().message();
  EXPECT_EQ(readAll(pathFromUtf8(at("setup.exe"))), "new");
}

TEST_F(FilesTest, MakeDirectoryTakesAnExistingOneAndRefusesAFile) {
  ASSERT_TRUE(makeDirectory(at("updates")));
  EXPECT_TRUE(fs::is_directory(pathFromUtf8(at("updates"))));
  EXPECT_TRUE(makeDirectory(at("updates"))) << "already there";

  std::ofstream(pathFromUtf8(at("file")), std::ios::binary) << "";
  // A plain file in the way is an error, and so is a missing parent: only the last folder of the
  // path is created.
  for (const std::string& dir : {at("file"), at("missing/updates")}) {
    auto st = makeDirectory(dir);
    ASSERT_FALSE(st) << dir;
    EXPECT_TRUE(st.error().message().starts_with("mkdir " + dir + ": ")) << st.error().message();
  }
}

TEST(ThisProcess, ExecutablePathNamesThisTestProgram) {
  auto exe = currentExecutablePath();
  ASSERT_TRUE(exe) << exe.error().message();
  const fs::path p = pathFromUtf8(*exe);
  EXPECT_TRUE(p.is_absolute()) << *exe;
  EXPECT_TRUE(fs::is_regular_file(p)) << *exe;
  // stem() drops the .exe of Windows. The name is that of the test executable, so renaming that
  // target means changing it here as well.
  EXPECT_EQ(p.stem(), "platform_file_tests");
}

}  // namespace
}  // namespace ostrel::platform
