#include "infra/forwarding/io_error.h"

#include <boost/asio/error.hpp>

#include "common/strings.h"

namespace ostrel::infra::forwarding {

Error ioError(const boost::system::error_code& ec) {
  if (ec == boost::asio::error::eof) return Error("EOF");
  std::string text = ec.message();
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return Error(std::move(text));
}

}  // namespace ostrel::infra::forwarding
