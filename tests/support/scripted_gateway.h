#pragma once
// A SOCKS5 gateway for tests, on plain threads so it shares nothing with the
// engine under test. Each connection gets the scripted answers; after a
// successful CONNECT it behaves as the target: echo, or answer one HTTP
// request with a fixed response, or stay silent, or send and then reset, or
// send slowly.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ostrel::testing {

class ScriptedGateway {
 public:
  enum class Target {
    Echo,
    HttpResponse,
    Silent,
    Close,
    SendThenReset,  // sends `payload`, then closes with a reset
    Drip,           // sends `payload` a byte at a time, `dripGap` apart, then ends
    Hold,           // reads to the end of the client's stream, then says nothing and stays until dropped
  };
  struct Script {
    std::string methodReply = std::string("\x05\x02", 2);  // answer to the greeting
    std::string authReply = std::string("\x01\x00", 2);    // sent after reading the auth request
    // Sent after reading the CONNECT request; empty: send nothing and hold.
    std::string connectReply = std::string("\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10);
    Target target = Target::Echo;
    std::string httpResponse = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    bool silentAfterAccept = false;  // read nothing, answer nothing
    std::string payload;               // SendThenReset, Drip
    bool readHeadFirst = false;        // SendThenReset: first read an HTTP request head
    std::chrono::milliseconds dripGap{10};
  };
  // What one connection sent.
  struct Seen {
    std::string greeting;     // method selection request
    std::string auth;         // sub-negotiation (empty when not reached)
    std::string connect;      // the CONNECT request bytes
    std::string afterConnect; // bytes received as the target (HttpResponse: the request)
    bool resetByPeer = false; // the connection ended with a reset from the other side
  };

  explicit ScriptedGateway(Script script, bool ipv6 = false);
  ~ScriptedGateway();

  uint16_t port() const { return port_; }
  std::string address() const;  // ip:port
  std::vector<Seen> seen() const;
  // Waits (up to 5 s) until `n` connections have ended, then returns them all.
  std::vector<Seen> waitSeen(size_t n) const;
  size_t accepted() const { return accepted_.load(); }
  // Closes every open connection (ends held and silent ones).
  void dropAll();

 private:
  void acceptLoop();
  void serve(std::intptr_t handle, uint64_t dropsAtAccept);

  Script script_;
  bool ipv6_;
  std::intptr_t listener_ = -1;  // see support/socket_ops.h
  uint16_t port_ = 0;
  std::thread acceptor_;
  std::atomic<bool> stopping_{false};
  std::atomic<size_t> accepted_{0};
  mutable std::mutex mu_;
  mutable std::condition_variable changed_;
  std::vector<Seen> seen_;
  std::vector<std::intptr_t> open_;
  uint64_t drops_ = 0;  // dropAll calls so far
  std::vector<std::thread> workers_;
};

}  // namespace ostrel::testing
