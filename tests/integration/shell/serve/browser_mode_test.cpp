// runBrowserMode: the one line it prints, and every way it ends.
#include "shell/serve/browser_mode.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <poll.h>
#include <signal.h>
#include <unistd.h>


#include "server_fixture.h"
#include "support/log_capture.h"
#include "support/fake_services.h"

namespace ostrel::shell::serve {
namespace {

using testing::HttpAnswer;
using testing::request;

// runBrowserMode on a thread of its own, its output read through a pipe.
class ModeRun {
 public:
  // The dispatcher and bus are captured by reference and must outlive the thread; opts is moved
  // into it. The thread owns the write end of the pipe: its fclose flushes the output and gives
  // line() an end of file, even when the mode fails before printing.
  ModeRun(backend::Dispatcher& d, backend::EventBus& bus, ServeOptions opts) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    readFd_ = fds[0];
    thread_ = std::thread([&d, &bus, opts = std::move(opts), w = fds[1], this] {
      std::FILE* out = ::fdopen(w, "w");
      status_ = runBrowserMode(d, bus, opts, out);
      std::fclose(out);
    });
  }
  // Joins first, since the thread still uses the pipe and status_. The join waits until the mode
  // ends, so a test has to make it quit before the object goes out of scope.
  ~ModeRun() {
    join();
    ::close(readFd_);
  }

  // Everything written until the first line end, or until the writer closed.
  std::string line() {
    std::string s;
    char c;
    pollfd p{readFd_, POLLIN, 0};
    // Reads byte by byte so that nothing after the line end is consumed. The 5 s limit applies to
    // each byte; a closed pipe wakes poll too, and read then returns 0, which ends the loop.
    while (::poll(&p, 1, 5000) == 1 && ::read(readFd_, &c, 1) == 1) {
      s += c;
      if (c == '\n') break;
    }
    return s;
  }
  int join() {
    if (thread_.joinable()) thread_.join();
    return status_;
  }
  bool ended() const { return status_.load() != -1; }

 private:
  int readFd_ = -1;
  std::thread thread_;
  // -1 means still running. Atomic because ended() reads it while the thread may be writing.
  std::atomic<int> status_{-1};
};

class BrowserMode : public ::testing::Test {
 protected:
  ServeOptions opts(uint16_t port = 0) { return ServeOptions{true, port, kToken}; }
  // The port of a "serving" line with our token, or 0.
  static uint16_t servedPort(const std::string& line) {
    const std::string head = "ostrel-desktop serving on http://127.0.0.1:", tail = "/#token=" + kToken + "\n";
    if (!line.starts_with(head) || !line.ends_with(tail)) return 0;
    const std::string port = line.substr(head.size(), line.size() - head.size() - tail.size());
    // With head and tail cut off, a line for port 8123 leaves "8123". The digits are checked first
    // because stoi would take "80x" as 80 and throw on plain text.
    if (port.empty() || port.find_first_not_of("0123456789") != std::string::npos) return 0;
    return static_cast<uint16_t>(std::stoi(port));
  }
  static HttpAnswer get(uint16_t port, const std::string& raw) {
    testing::HttpClient c(port);
    return c.exchange(raw);
  }

  backend::Dispatcher dispatcher{std::make_shared<backend::API>(ostrel::testing::withFakeServices())};
  backend::EventBus bus;
};

TEST_F(BrowserMode, ServesUntilThePageQuits) {
  ostrel::testing::LogCapture logs;
  ModeRun run(dispatcher, bus, opts());
  const std::string line = run.line();
  const uint16_t port = servedPort(line);
  ASSERT_NE(port, 0) << line;
  const std::string host = "127.0.0.1:" + std::to_string(port);

  EXPECT_EQ(get(port, request("GET", "/", host)).status, 200u);
  EXPECT_FALSE(dispatcher.requestContext().cancelled());
  EXPECT_FALSE(run.ended());
  // What the updater gets so that the restarted program serves here again.
  EXPECT_EQ(handoffEnvironment(), (std::vector<std::string>{"OSTREL_SERVE=1", "OSTREL_SERVE_PORT=" + std::to_string(port),
                                                            "OSTREL_SERVE_TOKEN=" + kToken}));
  HttpAnswer dialog = get(port, request("POST", "/api/ImportProgramByDialog", host, bearer()));
  EXPECT_EQ(dialog.body, "file dialog is not available in browser mode");

  HttpAnswer quit = get(port, request("POST", "/api/runtime/quit", host, bearer()));
  EXPECT_EQ(quit.status, 200u);
  EXPECT_EQ(quit.body, "null");
  // Joined first, so that the checks below see the state after shutdown: context cancelled, port
  // silent, handoff environment empty.
  EXPECT_EQ(run.join(), 0);
  EXPECT_TRUE(dispatcher.requestContext().cancelled());
  EXPECT_EQ(get(port, request("GET", "/", host)).status, 0u);
  EXPECT_TRUE(handoffEnvironment().empty());

  // Without any log lines the search for the token below would pass with nothing to search.
  EXPECT_FALSE(logs.lines().empty());
  EXPECT_EQ(logs.joined().find(kToken), std::string::npos) << logs.joined();
}

TEST_F(BrowserMode, EndsOnRequestQuitAndOnSigterm) {
  {
    ModeRun run(dispatcher, bus, opts());
    ASSERT_NE(servedPort(run.line()), 0);
    requestQuit();
    EXPECT_EQ(run.join(), 0);
  }
  {
    ModeRun run(dispatcher, bus, opts());
    // Waiting for the line means the mode is up before SIGTERM goes to the whole test process,
    // where the default action would end the test program.
    ASSERT_NE(servedPort(run.line()), 0);
    ::kill(::getpid(), SIGTERM);
    EXPECT_EQ(run.join(), 0);
  }
  // Asked before it started: it ends right after serving, and the request
  // does not linger to end the run after it.
  requestQuit();
  {
    ModeRun run(dispatcher, bus, opts());
    EXPECT_NE(servedPort(run.line()), 0);
    EXPECT_EQ(run.join(), 0);
  }
  {
    ModeRun run(dispatcher, bus, opts());
    const uint16_t port = servedPort(run.line());
    ASSERT_NE(port, 0);
    // Gives a leftover quit request time to act before the run is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(run.ended());
    EXPECT_EQ(get(port, request("GET", "/", "localhost:" + std::to_string(port))).status, 200u);
    requestQuit();
    EXPECT_EQ(run.join(), 0);
  }
}

TEST_F(BrowserMode, FixedPortFreeAndTaken) {
  boost::asio::io_context io;
  // Port 0 lets the system pick a free port, and the open acceptor keeps it taken.
  boost::asio::ip::tcp::acceptor taken(io, {boost::asio::ip::address_v4::loopback(), 0});
  const uint16_t busy = taken.local_endpoint().port();

  ::testing::internal::CaptureStderr();
  {
    ModeRun run(dispatcher, bus, opts(busy));
    EXPECT_EQ(run.line(), "");
    EXPECT_EQ(run.join(), 1);
  }
  // Read after the block above has joined the thread, so the whole message is captured.
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(err.starts_with("Error: listen tcp 127.0.0.1:" + std::to_string(busy) + ": ")) << err;
  EXPECT_EQ(err.find(kToken), std::string::npos);

  // Closing frees the port, and the second run must then serve on that same number.
  taken.close();
  ModeRun run(dispatcher, bus, opts(busy));
  EXPECT_EQ(servedPort(run.line()), busy);
  requestQuit();
  EXPECT_EQ(run.join(), 0);
}

}  // namespace
}  // namespace ostrel::shell::serve
