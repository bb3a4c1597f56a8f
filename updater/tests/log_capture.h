#pragma once
// A real log file in a fresh directory, read back as messages.
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

#include "logger.h"

namespace updater::testing {

// Creates a new empty directory under the test's temporary directory, apart
// from other runs of the same tests.
inline std::filesystem::path freshDir(const std::string& name) {
#ifdef _WIN32
  const auto pid = std::to_string(_getpid());
#else
  const auto pid = std::to_string(::getpid());
#endif
  const auto dir = std::filesystem::path(::testing::TempDir()) / ("updater-" + name + "-" + pid);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// The messages of a log file. A line without the time stamp continues the
// message before it (an installer's output may span lines); the first line
// must have one.
inline std::vector<std::string> logMessages(const std::filesystem::path& file) {
  // Only the stamp goes through the pattern: std::regex recurses per
  // character and would overflow the stack on a long message.
  static const std::regex kStamp(R"(\[updater\] \d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\.\d{6} )");
  constexpr size_t kStampSize = 37;
  std::vector<std::string> out;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() < kStampSize || !std::regex_match(line.substr(0, kStampSize), kStamp)) {
      if (out.empty()) ADD_FAILURE() << "malformed log line: " << line;
      else out.back() += "\n" + line;
      continue;
    }
    out.push_back(line.substr(kStampSize));
  }
  return out;
}

}  // namespace updater::testing
