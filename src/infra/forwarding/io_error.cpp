#include "infra/forwarding/io_error.h"

#include <boost/asio/error.hpp>
#include <boost/system/errc.hpp>
#include <utility>

#include "common/strings.h"

namespace ostrel::infra::forwarding {
namespace {

// The socket failures a user meets, worded the same on every system (Linux's
// words), so that logs and messages do not depend on where the program runs
// or on which message tables the system has.
constexpr std::pair<boost::system::errc::errc_t, const char*> kWorded[] = {
    {boost::system::errc::address_in_use, "address already in use"},
    {boost::system::errc::address_not_available, "cannot assign requested address"},
    {boost::system::errc::permission_denied, "permission denied"},
    {boost::system::errc::connection_refused, "connection refused"},
    {boost::system::errc::connection_reset, "connection reset by peer"},
    {boost::system::errc::connection_aborted, "software caused connection abort"},
    {boost::system::errc::broken_pipe, "broken pipe"},
    {boost::system::errc::network_unreachable, "network is unreachable"},
    {boost::system::errc::network_down, "network is down"},
    {boost::system::errc::host_unreachable, "no route to host"},
    {boost::system::errc::timed_out, "connection timed out"},
    {boost::system::errc::not_connected, "transport endpoint is not connected"},
};

}  // namespace

Error ioError(const boost::system::error_code& ec) {
  if (ec == boost::asio::error::eof) return Error("EOF");
  for (const auto& [code, text] : kWorded) {
    if (ec == boost::system::errc::make_error_condition(code)) return Error(text);
  }
  std::string text = ec.message();
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return Error(std::move(text));
}

}  // namespace ostrel::infra::forwarding
