/*
 * Starts the sim as a child process, talks to it by running curl, and provides a small HTTP server
 * as a target for the gateway. The sim's first output line is JSON and is kept for the process
 * object. The request helpers build argument lists that end in curl(), which runs the command and
 * splits its output into body and status. Tests sign in first and hand the token to the later
 * calls. Both the child process and the server thread end with the objects that own them.
 */
#include "sim/sim_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace ostrel::simtest {

namespace {

// The pointers refer to the strings in `argv`, so that vector must outlive the result. The exec
// functions want a null pointer at the end and non-const pointers, hence the cast.
std::vector<char*> cArgs(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  for (const auto& a : argv) out.push_back(const_cast<char*>(a.c_str()));
  out.push_back(nullptr);
  return out;
}

// Reads one line from `fd` within `ms` milliseconds.
std::string readLine(int fd, int ms) {
  std::string line;
  char c = 0;
  while (true) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) break;
    // End of file, a read error and the newline all end the line. The newline itself isn't
    // returned.
    if (::read(fd, &c, 1) != 1 || c == '\n') break;
    line.push_back(c);
  }
  return line;
}

}  // namespace

SimProcess::SimProcess(std::vector<std::string> args) {
  int out[2];
  if (::pipe(out) != 0) throw std::runtime_error("pipe");
  // The program's path goes in front because execv takes argument 0 as the program's name; the
  // caller passes the options only.
  args.insert(args.begin(), OSTREL_SIM_PATH);
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::close(out[0]);
    ::close(out[1]);
    // Its request log would drown the test output; OSTREL_SIM_TEST_LOGS=1 keeps it.
    if (!::getenv("OSTREL_SIM_TEST_LOGS")) {
      const int devnull = ::open("/dev/null", O_WRONLY);
      ::dup2(devnull, STDERR_FILENO);
    }
    // The child works on its own copy of `args` after the fork, so the pointers stay valid until
    // execv replaces the process.
    auto a = cArgs(args);
    ::execv(a[0], a.data());
    ::_exit(127);
  }
  ::close(out[1]);
  // The constructor doesn't return until the sim has written its line. If execv fails, the child
  // exits with 127, the pipe closes and the line comes back empty.
  const std::string line = readLine(out[0], 10000);
  ::close(out[0]);
  first_ = Json::parse(line, nullptr, false);
  if (!first_.is_object()) throw std::runtime_error("ostrel-sim gave no first line: " + line);
}

SimProcess::~SimProcess() {
  // A failed fork leaves -1 here, and kill(-1) would signal every process the user is allowed to
  // signal.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    // Waiting after the signal collects the child, so no zombie stays behind.
    int st = 0;
    ::waitpid(pid_, &st, 0);
  }
}

Output run(const std::vector<std::string>& argv) {
  int out[2];
  if (::pipe(out) != 0) throw std::runtime_error("pipe");
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::close(out[0]);
    ::close(out[1]);
    auto a = cArgs(argv);
    ::execvp(a[0], a.data());
    ::_exit(127);
  }
  ::close(out[1]);
  // The output is read to its end before waitpid. The other order could hang: a child that fills
  // the pipe blocks on writing and never exits.
  Output o;
  char buf[4096];
  ssize_t n = 0;
  while ((n = ::read(out[0], buf, sizeof buf)) > 0) o.out.append(buf, static_cast<size_t>(n));
  ::close(out[0]);
  int st = 0;
  ::waitpid(pid, &st, 0);
  // A command that can't be started gives 127; one ended by a signal has no exit code and is
  // reported as -1.
  o.exitCode = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return o;
}

CurlReply curl(std::vector<std::string> args) {
  // curl writes this mark and the status after the body, so both arrive in one stream and can be
  // separated again.
  static const std::string kMark = "\n@@status=";
  std::vector<std::string> argv = {"curl", "-sS", "--max-time", "10", "-w", kMark + "%{http_code}"};
  // The caller's arguments follow the defaults, so a later `--max-time` replaces the 10 seconds.
  argv.insert(argv.end(), args.begin(), args.end());
  Output o = run(argv);
  CurlReply r;
  r.exitCode = o.exitCode;
  // Searching from the end finds curl's own mark even if the body contains the same text.
  const auto at = o.out.rfind(kMark);
  // Without the mark, for instance when curl couldn't be started, the output is kept as it is and
  // no status is set.
  if (at == std::string::npos) {
    r.body = o.out;
    return r;
  }
  r.body = o.out.substr(0, at);
  // For "ok\n@@status=200" the mark is at 2 and 10 characters long, so the body is "ok" and the
  // number is read from position 12. curl writes 000 if there was no HTTP reply, which becomes 0.
  r.status = std::stol(o.out.substr(at + kMark.size()));
  return r;
}

CurlReply apiGet(const SimProcess& sim, const std::string& pathAndQuery, const std::string& token) {
  std::vector<std::string> args;
  // An empty token means no header at all, which is how the tests send unauthenticated requests.
  if (!token.empty()) args = {"-H", "Authorization: Bearer " + token};
  args.push_back(sim.api() + pathAndQuery);
  return curl(args);
}

CurlReply apiPost(const SimProcess& sim, const std::string& path, const std::string& jsonBody,
                  const std::string& token) {
  // `--data-binary` makes the request a POST and keeps line breaks, which `-d` would strip when
  // reading from a file.
  std::vector<std::string> args = {"-H", "Content-Type: application/json", "--data-binary", jsonBody};
  if (!token.empty()) args.insert(args.end(), {"-H", "Authorization: Bearer " + token});
  args.push_back(sim.api() + path);
  return curl(args);
}

// `body` also selects the method: the word DELETE sends a DELETE, an empty string a GET, and other
// text a POST. A POST without content therefore passes "{}", as the reset does.
CurlReply admin(const SimProcess& sim, const std::string& what, const std::string& body) {
  if (body == "DELETE") return curl({"-X", "DELETE", sim.api() + "/__sim/" + what});
  if (body.empty()) return curl({sim.api() + "/__sim/" + what});
  return curl({"--data-binary", body, sim.api() + "/__sim/" + what});
}

std::string signIn(const SimProcess& sim) {
  auto r = apiPost(sim, "/auth/client/login/", R"({"target_url":0,"email":"demo@ostrel.test","passwd":"ostrel-demo"})");
  auto j = r.json();
  // A reply that isn't a JSON object, or has no token, yields an empty string. Later calls then
  // send no Authorization header and are answered with 401.
  return j.is_object() ? j.value("token", "") : "";
}

TargetServer::TargetServer(bool ipv6) {
  fd_ = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // The zeroed address leaves the port at 0, so the system picks a free one and tests running side
  // by side don't collide. getsockname reads it back after the bind.
  sockaddr_storage ss{};
  socklen_t len = 0;
  if (ipv6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
    a->sin6_family = AF_INET6;
    a->sin6_addr = in6addr_loopback;
    len = sizeof *a;
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&ss);
    a->sin_family = AF_INET;
    a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    len = sizeof *a;
  }
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&ss), len) != 0 || ::listen(fd_, 64) != 0) {
    throw std::runtime_error("target server: bind");
  }
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&ss), &len);
  port_ = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port : reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
  // The thread starts last, when the socket is listening and the port is known. Connections are
  // served one at a time.
  thread_ = std::thread([this] {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      // The 50 ms limit lets the loop look at `stop_` regularly, so the destructor isn't held up
      // when no client connects.
      if (::poll(&p, 1, 50) <= 0) continue;
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      char buf[2048];
      std::string head;
      // The request is read up to the blank line before replying, since closing a socket with
      // unread data can reset the connection and lose the reply.
      while (head.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        head.append(buf, static_cast<size_t>(n));
      }
      // Content-Length must match the text: "target-ok" has 9 characters.
      const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 9\r\nConnection: close\r\n\r\ntarget-ok";
      (void)::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
      ::close(c);
    }
  });
}

TargetServer::~TargetServer() {
  // The order matters: set the flag, wait for the thread, then close the socket. Closing it
  // earlier would leave the thread polling a descriptor that may already belong to something else.
  stop_ = true;
  thread_.join();
  ::close(fd_);
}

}  // namespace ostrel::simtest
