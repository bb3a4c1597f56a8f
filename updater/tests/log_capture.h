#pragma once
// A real log file in a fresh directory, read back as messages.
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "logger.h"

namespace updater::testing {

// Creates a new empty directory under the test's temporary directory.
inline std::filesystem::path freshDir(const std::string& name) {
  const auto dir = std::filesystem::path(::testing::TempDir()) / ("updater-" + name);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// The messages of a log file. A line without the time stamp continues the
// message before it (an installer's output may span lines); the first line
// must have one.
inline std::vector<std::string> logMessages(const std::filesystem::path& file) {
  static const std::regex kLine(R"(\[updater\] \d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\.\d{6} (.*))");
  std::vector<std::string> out;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    std::smatch m;
    if (!std::regex_match(line, m, kLine)) {
      if (out.empty()) ADD_FAILURE() << "malformed log line: " << line;
      else out.back() += "\n" + line;
      continue;
    }
    out.push_back(m[1]);
  }
  return out;
}

}  // namespace updater::testing
