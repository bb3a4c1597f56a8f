// ostrel-kv: look into and repair the program's store files
// ("settings.db", "program_proxy.db") by hand.
//
//   ostrel-kv dump FILE | get FILE BUCKET KEY | put FILE BUCKET KEY VALUE | check FILE
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "commands.h"
#include "platform/broken_pipe.h"
#include "platform/standard_output.h"

namespace {

constexpr std::string_view kUsage =
    "usage: ostrel-kv dump FILE\n"
    "       ostrel-kv get FILE BUCKET KEY\n"
    "       ostrel-kv put FILE BUCKET KEY VALUE\n"
    "       ostrel-kv check FILE\n"
    "\n"
    "Reads and writes the key/value store files of ostrel-desktop (settings.db and\n"
    "program_proxy.db in the configuration directory).\n"
    "  dump   every bucket (nested ones indented), key and value; text in double\n"
    "         quotes when it is UTF-8, else 0x and hex; a damaged file is not\n"
    "         dumped, its problems are listed as check lists them\n"
    "  get    the value of KEY in the top-level bucket BUCKET, as stored\n"
    "  put    stores VALUE under KEY in BUCKET (created when missing)\n"
    "  check  consistency of the file: every page reachable once, free pages not\n"
    "         reachable, keys in order, page numbers below the high-water mark\n"
    "Exit status: 0 done, 1 failed or problems found, 2 usage error. Close the\n"
    "program first: a file it has open stays locked.\n";

// Reports on standard error, so that text meant for a command's result never mixes with it;
// callers return its 2 as the exit status.
int usageError(std::string_view why) {
  std::cerr << "ostrel-kv: " << why << "\n\n" << kUsage;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace ostrel;
  // Has to come before the first write: the flush test at the end can report a vanished reader
  // only if writing to it fails instead of ending the process.
  platform::ignoreBrokenPipe();
  // get prints a value as stored, bytes and all.
  platform::makeStandardOutputBinary();
  // The program's own name is left out, so args[0] is the command and the sizes tested below count
  // it: "get FILE BUCKET KEY" has size 4.
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usageError("no command");
  if (args[0] == "-h" || args[0] == "--help" || args[0] == "help") {
    std::cout << kUsage;
    return 0;
  }
  const std::string& cmd = args[0];
  // A placeholder that is never returned: each branch below either assigns a result or leaves
  // through usageError.
  Result<int> status = 2;
  if (cmd == "dump" && args.size() == 2) {
    status = kvtool::dump(args[1], std::cout);
  } else if (cmd == "get" && args.size() == 4) {
    status = kvtool::get(args[1], args[2], args[3], std::cout);
  } else if (cmd == "put" && args.size() == 5) {
    status = kvtool::put(args[1], args[2], args[3], args[4]);
  } else if (cmd == "check" && args.size() == 2) {
    status = kvtool::check(args[1], std::cout);
  } else if (cmd == "dump" || cmd == "get" || cmd == "put" || cmd == "check") {
    // The name is known here, so the count must be wrong: "get FILE BUCKET" has size 3 and fails
    // the test for 4.
    return usageError("wrong number of arguments for " + cmd);
  } else {
    return usageError("unknown command " + cmd);
  }
  // An error, such as a file that cannot be opened or a key that is not found, ends here. Problems
  // that dump or check listed are no error but a result holding 1, which passes on to the last
  // line.
  if (!status) {
    std::cerr << "ostrel-kv: " << status.error().message() << "\n";
    return 1;
  }
  // A reader that went away early (| head) leaves the output incomplete.
  if (!std::cout.flush()) {
    std::cerr << "ostrel-kv: write error on standard output\n";
    return 1;
  }
  return *status;
}
