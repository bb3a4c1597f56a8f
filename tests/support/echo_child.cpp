// The child that support_test starts:
//   args ARG...   prints each ARG in hex, one a line
//   env NAME      prints the value of NAME in hex, or "unset"
//   exit N        ends with status N
//   wait          prints "waiting" and waits to be killed
// Hex keeps every byte visible through any line-end translation.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

namespace {

void printHex(std::string_view bytes) {
  for (const char c : bytes) std::printf("%02x", static_cast<unsigned char>(c));
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "args") {
    for (int i = 2; i < argc; ++i) printHex(argv[i]);
  } else if (mode == "env" && argc == 3) {
    const char* value = std::getenv(argv[2]);
    value != nullptr ? printHex(value) : (void)std::printf("unset\n");
  } else if (mode == "exit" && argc == 3) {
    return std::atoi(argv[2]);
  } else if (mode == "wait") {
    std::printf("waiting\n");
    std::fflush(stdout);
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  } else {
    std::fprintf(stderr, "usage: support_echo_child args ARG... | env NAME | exit N | wait\n");
    return 2;
  }
  return 0;
}
