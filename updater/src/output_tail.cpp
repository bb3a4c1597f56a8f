#include "output_tail.h"

namespace updater {

void OutputTail::append(std::string_view data) {
  if (data.size() >= limit_) {
    kept_.assign(data.substr(data.size() - limit_));
    cut_ = true;
    return;
  }
  kept_.append(data);
  // Dropping the front only now and then keeps appends cheap.
  if (kept_.size() > 2 * limit_) {
    kept_.erase(0, kept_.size() - limit_);
    cut_ = true;
  }
}

std::string OutputTail::take() {
  if (kept_.size() > limit_) {
    kept_.erase(0, kept_.size() - limit_);
    cut_ = true;
  }
  size_t from = 0;
  if (cut_) {
    // Continuation bytes (10xxxxxx) of a character whose lead byte was cut.
    while (from < kept_.size() && from < 3 && (static_cast<unsigned char>(kept_[from]) & 0xC0) == 0x80) ++from;
  }
  std::string out = kept_.substr(from);
  kept_.clear();
  cut_ = false;
  return out;
}

}  // namespace updater
