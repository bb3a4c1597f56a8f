#pragma once
// The independent reader of the store format (tests/kvstore_format/kvcheck.py,
// written from the format description alone, in Python): where the build has
// it, every file the tests leave behind passes it too.
//
// The Windows build runs its tests under wine, without Python; there these do
// nothing, and the Windows build's files reach the reader through
// tests/kvstore_format/cross_platform_test.py instead (the Windows ostrel-kv
// writes, the reader on Linux checks).
#include <string>
#include <vector>

namespace ostrel::kvtest {

// kvcheck.py check on a closed file; failures are reported to gtest.
void expectIndependentCheck(const std::string& path, bool allowBadMeta);
// kvcheck.py dump's lines of the file, sorted, equal `want` (lines as
// engineDump gives them).
void expectIndependentDump(const std::string& path, const std::vector<std::string>& want);

}  // namespace ostrel::kvtest
