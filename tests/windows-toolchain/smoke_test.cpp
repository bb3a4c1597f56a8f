// The Windows toolchain end to end, under wine64: Winsock through Boost.Asio
// coroutines on a std::thread (the posix thread model), header-only fmt and
// nlohmann json, and the cached static libcurl with Schannel.
#include <curl/curl.h>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <boost/asio.hpp>
#include <future>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using testing::HasSubstr;
using testing::UnorderedElementsAre;

tcp::endpoint loopbackAnyPort() { return {asio::ip::make_address_v4("127.0.0.1"), 0}; }

// Accepts one connection and writes back what it reads until the peer ends.
asio::awaitable<void> echoOnce(tcp::acceptor& acceptor) {
  tcp::socket peer = co_await acceptor.async_accept(asio::use_awaitable);
  std::array<char, 256> buf{};
  for (;;) {
    auto [ec, n] = co_await peer.async_read_some(asio::buffer(buf), asio::as_tuple(asio::use_awaitable));
    if (ec == asio::error::eof) co_return;
    if (ec) throw boost::system::system_error(ec);
    co_await asio::async_write(peer, asio::buffer(buf.data(), n), asio::use_awaitable);
  }
}

asio::awaitable<std::string> sendAndReceive(tcp::endpoint to, std::string text) {
  tcp::socket socket(co_await asio::this_coro::executor);
  co_await socket.async_connect(to, asio::use_awaitable);
  co_await asio::async_write(socket, asio::buffer(text), asio::use_awaitable);
  socket.shutdown(tcp::socket::shutdown_send);
  std::string reply(text.size(), '\0');
  co_await asio::async_read(socket, asio::buffer(reply), asio::use_awaitable);
  co_return reply;
}

// Answers one HTTP request with a fixed body once its head has arrived.
asio::awaitable<std::string> serveOneRequest(tcp::acceptor& acceptor, std::string body) {
  tcp::socket peer = co_await acceptor.async_accept(asio::use_awaitable);
  std::string head;
  co_await asio::async_read_until(peer, asio::dynamic_buffer(head), "\r\n\r\n", asio::use_awaitable);
  std::string reply = fmt::format("HTTP/1.1 200 OK\r\nContent-Length: {}\r\nConnection: close\r\n\r\n{}",
                                  body.size(), body);
  co_await asio::async_write(peer, asio::buffer(reply), asio::use_awaitable);
  co_return head;
}

TEST(WindowsToolchain, AsioEchoesOverLoopbackOnAWorkerThread) {
  asio::io_context io;
  tcp::acceptor acceptor(io, loopbackAnyPort());
  ASSERT_NE(acceptor.local_endpoint().port(), 0);
  std::future<void> served = asio::co_spawn(io, echoOnce(acceptor), asio::use_future);
  std::future<std::string> reply =
      asio::co_spawn(io, sendAndReceive(acceptor.local_endpoint(), "ping through winsock"), asio::use_future);
  std::thread runner([&io] { io.run(); });
  runner.join();
  EXPECT_EQ(reply.get(), "ping through winsock");
  served.get();
}

TEST(WindowsToolchain, HeaderOnlyFmtAndJson) {
  EXPECT_EQ(fmt::format("{:>6}|{:#x}|{}", 42, 255, "naïve"), "    42|0xff|naïve");
  std::string_view text = R"({"z":1,"a":[true,null],"s":"é"})";
  auto doc = nlohmann::ordered_json::parse(text);
  EXPECT_EQ(doc.dump(), text);
  EXPECT_EQ(doc["s"].get<std::string>(), "é");
}

struct CurlGlobal {
  CurlGlobal() { code = curl_global_init(CURL_GLOBAL_DEFAULT); }
  ~CurlGlobal() { curl_global_cleanup(); }
  CURLcode code;
};

TEST(WindowsToolchain, LibcurlUsesSchannelAndSpeaksOnlyHttpAndHttps) {
  CurlGlobal global;
  ASSERT_EQ(global.code, CURLE_OK);
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  ASSERT_NE(info->ssl_version, nullptr);
  EXPECT_THAT(info->ssl_version, HasSubstr("Schannel"));
  EXPECT_TRUE(info->features & CURL_VERSION_SSL);
  EXPECT_EQ(info->libz_version, nullptr);
  std::vector<std::string> protocols;
  for (const char* const* p = info->protocols; *p != nullptr; ++p) protocols.emplace_back(*p);
  EXPECT_THAT(protocols, UnorderedElementsAre("http", "https"));
}

size_t appendTo(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

CURLcode fetch(const std::string& url, std::string& body) {
  CURL* easy = curl_easy_init();
  if (easy == nullptr) return CURLE_FAILED_INIT;
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, appendTo);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
  CURLcode result = curl_easy_perform(easy);
  curl_easy_cleanup(easy);
  return result;
}

TEST(WindowsToolchain, LibcurlFetchesFromALoopbackServer) {
  CurlGlobal global;
  ASSERT_EQ(global.code, CURLE_OK);
  asio::io_context io;
  tcp::acceptor acceptor(io, loopbackAnyPort());
  std::future<std::string> head = asio::co_spawn(io, serveOneRequest(acceptor, "hello from asio"), asio::use_future);
  std::thread runner([&io] { io.run(); });
  std::string body;
  CURLcode result = fetch(fmt::format("http://127.0.0.1:{}/probe", acceptor.local_endpoint().port()), body);
  // A failed fetch leaves the server waiting for a request that never comes.
  if (result != CURLE_OK) io.stop();
  runner.join();

  ASSERT_EQ(result, CURLE_OK) << curl_easy_strerror(result);
  EXPECT_EQ(body, "hello from asio");
  EXPECT_THAT(head.get(), HasSubstr("GET /probe HTTP/1.1\r\n"));
}

}  // namespace
