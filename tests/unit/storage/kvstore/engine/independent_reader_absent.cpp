// The Windows build: no Python under wine (see independent_reader.h).
#include "independent_reader.h"

namespace ostrel::kvtest {

void expectIndependentCheck(const std::string&, bool) {}
void expectIndependentDump(const std::string&, const std::vector<std::string>&) {}

}  // namespace ostrel::kvtest
