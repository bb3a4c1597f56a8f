/*
 * Plays a SOCKS5 server on loopback with one acceptor thread and a worker thread per connection.
 * The acceptor lists each socket in open_ and starts serve(), which takes greeting, optional login
 * and CONNECT in turn, then acts as the target. Each return from serve() goes through finish(),
 * which files what the client sent. mu_ guards seen_, open_, drops_ and workers_, and changed_
 * announces ended connections and drops.
 */
#include "support/scripted_gateway.h"

#include <algorithm>
#include <stdexcept>

#include "support/socket_ops.h"

namespace ostrel::testing {

namespace {

// On failure the bytes that did arrive stay in `out`, so a record cut short still shows them. An n
// of 0 succeeds without a receive.
bool readN(sock::Handle h, std::string& out, size_t n) {
  size_t start = out.size();
  out.resize(start + n);
  size_t got = 0;
  while (got < n) {
    const long r = sock::receiveSome(h, out.data() + start + got, n - got);
    if (r <= 0) {
      out.resize(start + got);
      return false;
    }
    got += static_cast<size_t>(r);
  }
  return true;
}

}  // namespace

ScriptedGateway::ScriptedGateway(Script script, bool ipv6) : script_(std::move(script)), ipv6_(ipv6) {
  listener_ = sock::listenOnLoopback(ipv6, port_);
  if (listener_ == sock::kNone) throw std::runtime_error("listen");
  acceptor_ = std::thread([this] { acceptLoop(); });
}

ScriptedGateway::~ScriptedGateway() {
  stopping_ = true;
  // A connection of our own wakes the acceptor the same way on every system
  // (neither a shutdown nor a close of the listener does on both).
  sock::closeHandle(sock::connectTo(ipv6_ ? "::1" : "127.0.0.1", port_));
  acceptor_.join();
  sock::closeHandle(listener_);
  // Only after the join: with no acceptor left to add connections, this reaches all open ones, and
  // its notify wakes Hold workers to see stopping_.
  dropAll();
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mu_);
    // Joined outside the lock, because each worker needs mu_ in finish() before it can end.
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
  // Shut down, not closed: the worker still uses the handle and closes it itself in finish().
  for (auto h : open_) sock::shutdownBoth(h);
  ++drops_;
  changed_.notify_all();
}

void ScriptedGateway::acceptLoop() {
  for (;;) {
    const sock::Handle h = sock::acceptFrom(listener_);
    if (stopping_) {
      sock::closeHandle(h);
      return;
    }
    if (h == sock::kNone) continue;
    ++accepted_;
    // One lock covers listing the handle and reading drops_, so a dropAll() either comes earlier
    // and is already counted, or finds the handle and changes the count.
    std::lock_guard lock(mu_);
    open_.push_back(h);
    workers_.emplace_back([this, h, drops = drops_] { serve(h, drops); });
  }
}

void ScriptedGateway::serve(sock::Handle fd, uint64_t dropsAtAccept) {
  Seen seen;
  // Delisting and closing share one lock, so dropAll() cannot shut down a handle number that was
  // closed and reused.
  auto finish = [&] {
    std::lock_guard lock(mu_);
    seen_.push_back(seen);
    changed_.notify_all();
    open_.erase(std::remove(open_.begin(), open_.end(), fd), open_.end());
    sock::closeHandle(fd);
  };
  std::string scratch;
  // What arrives goes to scratch, so this connection's Seen stays empty.
  if (script_.silentAfterAccept) {
    while (readN(fd, scratch, 1)) {
    }
    return finish();
  }
  if (!readN(fd, seen.greeting, 2) || !readN(fd, seen.greeting, static_cast<uint8_t>(seen.greeting[1]))) return finish();
  sock::sendAll(fd, script_.methodReply);
  if (script_.methodReply.size() < 2 || (script_.methodReply[1] != 0x02 && script_.methodReply[1] != 0x00)) return finish();
  if (script_.methodReply[1] == 0x02) {
    // The bytes 1, 4, "user", 4, "pass" are read as 2, 4, 1 and 4 bytes; back() is the password
    // length just received.
    if (!readN(fd, seen.auth, 2) || !readN(fd, seen.auth, static_cast<uint8_t>(seen.auth[1])) ||
        !readN(fd, seen.auth, 1) || !readN(fd, seen.auth, static_cast<uint8_t>(seen.auth.back()))) {
      return finish();
    }
    sock::sendAll(fd, script_.authReply);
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
  // The 2 extra bytes are the port. An IPv4 request totals 4 + 4 + 2 = 10 bytes; a 6-character
  // host name gives 4 + 1 + 6 + 2 = 13.
  if (!readN(fd, seen.connect, addr + 2)) return finish();
  if (script_.connectReply.empty()) {
    while (readN(fd, seen.afterConnect, 1)) {
    }
    return finish();
  }
  sock::sendAll(fd, script_.connectReply);
  if (script_.connectReply.size() < 2 || script_.connectReply[1] != 0x00) return finish();

  char buf[4096];
  switch (script_.target) {
    case Target::Echo:
      for (;;) {
        const long r = sock::receiveSome(fd, buf, sizeof buf, &seen.resetByPeer);
        if (r <= 0) break;
        seen.afterConnect.append(buf, static_cast<size_t>(r));
        sock::sendAll(fd, std::string_view(buf, static_cast<size_t>(r)));
      }
      break;
    case Target::HttpResponse:
      while (seen.afterConnect.find("\r\n\r\n") == std::string::npos) {
        const long r = sock::receiveSome(fd, buf, sizeof buf);
        if (r <= 0) break;
        seen.afterConnect.append(buf, static_cast<size_t>(r));
      }
      sock::sendAll(fd, script_.httpResponse);
      // Ends only the sending side, so the client sees the response end while its remaining bytes
      // are still read.
      sock::shutdownSend(fd);
      // Take whatever else arrives (a request body) until the client ends.
      for (;;) {
        const long r = sock::receiveSome(fd, buf, sizeof buf);
        if (r <= 0) break;
        seen.afterConnect.append(buf, static_cast<size_t>(r));
      }
      break;
    case Target::Close:
      break;
    case Target::SendThenReset: {
      while (script_.readHeadFirst && seen.afterConnect.find("\r\n\r\n") == std::string::npos) {
        const long r = sock::receiveSome(fd, buf, sizeof buf);
        if (r <= 0) break;
        seen.afterConnect.append(buf, static_cast<size_t>(r));
      }
      sock::sendAll(fd, script_.payload);
      sock::lingerZero(fd);
      break;
    }
    case Target::Hold: {
      while (readN(fd, seen.afterConnect, 1)) {
      }
      // The count also catches a drop that happened during the reads above. The braces release the
      // lock before finish() takes mu_ again.
      std::unique_lock lock(mu_);
      changed_.wait(lock, [&] { return stopping_ || drops_ != dropsAtAccept; });
      break;
    }
    case Target::Drip:
      for (char c : script_.payload) {
        std::this_thread::sleep_for(script_.dripGap);
        sock::sendAll(fd, std::string_view(&c, 1));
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
