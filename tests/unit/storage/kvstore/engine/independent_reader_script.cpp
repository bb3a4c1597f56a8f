/*
 * Runs the Python checker as a child process and turns its exit status and output into gtest
 * failures. Both expectations go through the one helper that builds the command line, and the
 * dump's lines are sorted before comparison, so the order the script prints them in does not
 * matter.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "independent_reader.h"
#include "kvcheck_script.h"
#include "support/child_process.h"

namespace ostrel::kvtest {

ScriptResult kvcheck(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"python3", KVCHECK_SCRIPT};
  argv.insert(argv.end(), args.begin(), args.end());
  auto r = testing::run(argv);
  return ScriptResult{r.status, r.out};
}

void expectIndependentCheck(const std::string& path, bool allowBadMeta) {
  std::vector<std::string> args{"check", path};
  if (allowBadMeta) args.emplace_back("--allow-bad-meta");
  auto r = kvcheck(args);
  EXPECT_EQ(r.status, 0) << "kvcheck.py: " << r.out;
  EXPECT_TRUE(r.out.starts_with("ok:")) << r.out;
}

void expectIndependentDump(const std::string& path, const std::vector<std::string>& want) {
  auto r = kvcheck({"dump", path});
  // A failed run stops here, so its error text is not compared as dump lines.
  ASSERT_EQ(r.status, 0) << r.out;
  std::vector<std::string> lines;
  for (size_t at = 0; at < r.out.size();) {
    size_t nl = r.out.find('\n', at);
    lines.push_back(r.out.substr(at, nl - at));
    at = nl + 1;
  }
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, want);
}

}  // namespace ostrel::kvtest
