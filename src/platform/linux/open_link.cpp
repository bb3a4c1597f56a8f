/*
 * Refuses anything but a web address, then passes it as one argument, with no shell between, to a
 * detached xdg-open.
 */
#include "platform/detached_process.h"
#include "platform/open_link.h"

namespace ostrel::platform {

Status openInDefaultBrowser(std::string_view url) {
  if (!isWebAddress(url)) return Error("not a web address");
  return startDetached({"/usr/bin/xdg-open", {std::string(url)}, "", {}});
}

}  // namespace ostrel::platform
