#pragma once
// The commands of ostrel-kv. Each prints its result on `out` and returns the
// process exit status; failures are returned as errors for main to print.
#include <ostream>
#include <string>

#include "common/result.h"

namespace ostrel::kvtool {

// Every bucket (nested ones indented), key and value. A file the checker
// finds damaged is not dumped: its problems are printed as check prints them,
// and the status is 1.
Result<int> dump(const std::string& file, std::ostream& out);
// The value as stored, followed by a newline.
Result<int> get(const std::string& file, const std::string& bucket, const std::string& key, std::ostream& out);
// Creates the bucket when it is missing.
Result<int> put(const std::string& file, const std::string& bucket, const std::string& key, const std::string& value);
// "ok: ..." with counts, or one line per problem and status 1.
Result<int> check(const std::string& file, std::ostream& out);

}  // namespace ostrel::kvtool
