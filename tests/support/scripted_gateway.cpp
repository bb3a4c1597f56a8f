#include "support/scripted_gateway.h"

#include <arpa/inet.h>
#include <poll.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace ostrel::testing {

namespace {

bool readN(int fd, std::string& out, size_t n) {
  size_t start = out.size();
  out.resize(start + n);
  size_t got = 0;
  while (got < n) {
    ssize_t r = ::recv(fd, out.data() + start + got, n - got, 0);
    if (r <= 0) {
      out.resize(start + got);
      return false;
    }
    got += static_cast<size_t>(r);
  }
  return true;
}

void sendAll(int fd, const std::string& s) {
  size_t off = 0;
  while (off < s.size()) {
    ssize_t r = ::send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
    if (r <= 0) return;
    off += static_cast<size_t>(r);
  }
}

}  // namespace

ScriptedGateway::ScriptedGateway(Script script, bool ipv6) : script_(std::move(script)), ipv6_(ipv6) {
  listenFd_ = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (ipv6) {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("bind");
    socklen_t len = sizeof a;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin6_port);
  } else {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("bind");
    socklen_t len = sizeof a;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ::listen(listenFd_, 128);
  acceptor_ = std::thread([this] { acceptLoop(); });
}

ScriptedGateway::~ScriptedGateway() {
  stopping_ = true;
  ::shutdown(listenFd_, SHUT_RDWR);
  acceptor_.join();
  ::close(listenFd_);
  dropAll();
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mu_);
    workers.swap(workers_);
  }
  for (auto& t : workers) t.join();
}

std::string ScriptedGateway::address() const {
  return (ipv6_ ? "[::1]:" : "127.0.0.1:") + std::to_string(port_);
}

std::vector<ScriptedGateway::Seen> ScriptedGateway::seen() const {
  std::lock_guard lock(mu_);
  return seen_;
}

std::vector<ScriptedGateway::Seen> ScriptedGateway::waitSeen(size_t n) const {
  std::unique_lock lock(mu_);
  changed_.wait_for(lock, std::chrono::seconds(5), [&] { return seen_.size() >= n; });
  return seen_;
}

void ScriptedGateway::dropAll() {
  std::lock_guard lock(mu_);
  for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
}

void ScriptedGateway::acceptLoop() {
  for (;;) {
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (stopping_) return;
      continue;
    }
    ++accepted_;
    std::lock_guard lock(mu_);
    open_.push_back(fd);
    workers_.emplace_back([this, fd] { serve(fd); });
  }
}

void ScriptedGateway::serve(int fd) {
  Seen seen;
  auto finish = [&] {
    std::lock_guard lock(mu_);
    seen_.push_back(seen);
    changed_.notify_all();
    open_.erase(std::remove(open_.begin(), open_.end(), fd), open_.end());
    ::close(fd);
  };
  std::string scratch;
  if (script_.silentAfterAccept) {
    while (readN(fd, scratch, 1)) {
    }
    return finish();
  }
  if (!readN(fd, seen.greeting, 2) || !readN(fd, seen.greeting, static_cast<uint8_t>(seen.greeting[1]))) return finish();
  sendAll(fd, script_.methodReply);
  if (script_.methodReply.size() < 2 || (script_.methodReply[1] != 0x02 && script_.methodReply[1] != 0x00)) return finish();
  if (script_.methodReply[1] == 0x02) {
    if (!readN(fd, seen.auth, 2) || !readN(fd, seen.auth, static_cast<uint8_t>(seen.auth[1])) ||
        !readN(fd, seen.auth, 1) || !readN(fd, seen.auth, static_cast<uint8_t>(seen.auth.back()))) {
      return finish();
    }
    sendAll(fd, script_.authReply);
    if (script_.authReply.size() < 2 || script_.authReply[1] != 0x00) return finish();
  }
  if (!readN(fd, seen.connect, 4)) return finish();
  size_t addr = 0;
  switch (seen.connect[3]) {
    case 0x01: addr = 4; break;
    case 0x04: addr = 16; break;
    case 0x03:
      if (!readN(fd, seen.connect, 1)) return finish();
      addr = static_cast<uint8_t>(seen.connect[4]);
      break;
    default: return finish();
  }
  if (!readN(fd, seen.connect, addr + 2)) return finish();
  if (script_.connectReply.empty()) {
    while (readN(fd, seen.afterConnect, 1)) {
    }
    return finish();
  }
  sendAll(fd, script_.connectReply);
  if (script_.connectReply.size() < 2 || script_.connectReply[1] != 0x00) return finish();

  char buf[4096];
  switch (script_.target) {
    case Target::Echo:
      for (;;) {
        ssize_t r = ::recv(fd, buf, sizeof buf, 0);
        if (r < 0 && errno == ECONNRESET) seen.resetByPeer = true;
        if (r <= 0) break;
        seen.afterConnect.append(buf, static_cast<size_t>(r));
        sendAll(fd, std::string(buf, static_cast<size_t>(r)));
      }
      break;
    case Target::HttpResponse:
      while (seen.afterConnect.find("\r\n\r\n") == std::string::npos) {
        ssize_t r = ::recv(fd, buf, sizeof buf, 0);
        if (r <= 0) break;
        seen.afterConnect.append(buf, static_cast<size_t>(r));
      }
      sendAll(fd, script_.httpResponse);
      ::shutdown(fd, SHUT_WR);
      // Take whatever else arrives (a request body) until the client ends.
      for (;;) {
        ssize_t r = ::recv(fd, buf, sizeof buf, 0);
        if (r <= 0) break;
        seen.afterConnect.append(buf, static_cast<size_t>(r));
      }
      break;
    case Target::Close:
      break;
    case Target::SendThenReset: {
      while (script_.readHeadFirst && seen.afterConnect.find("\r\n\r\n") == std::string::npos) {
        ssize_t r = ::recv(fd, buf, sizeof buf, 0);
        if (r <= 0) break;
        seen.afterConnect.append(buf, static_cast<size_t>(r));
      }
      sendAll(fd, script_.payload);
      linger hard{1, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
      break;
    }
    case Target::Hold: {
      while (readN(fd, seen.afterConnect, 1)) {
      }
      pollfd p{fd, 0, 0};  // POLLHUP once dropped
      while (!stopping_ && ::poll(&p, 1, 50) == 0) {
      }
      break;
    }
    case Target::Drip:
      for (char c : script_.payload) {
        std::this_thread::sleep_for(script_.dripGap);
        sendAll(fd, std::string(1, c));
      }
      break;
    case Target::Silent:
      while (readN(fd, seen.afterConnect, 1)) {
      }
      break;
  }
  finish();
}

}  // namespace ostrel::testing
