/*
 * Wraps an error in new text while keeping it as the cause, and searches such chains by node
 * address or matches().
 */
#include "common/error.h"

namespace ostrel {

Error Error::wrap(std::string_view format) const {
  std::string text;
  text.reserve(format.size() + message().size());
  bool replaced = false;
  for (size_t i = 0; i < format.size(); ++i) {
    // Only the first "%w" is replaced; a later one, or a lone '%', is copied as it stands.
    if (!replaced && format[i] == '%' && i + 1 < format.size() && format[i + 1] == 'w') {
      text += message();
      replaced = true;
      ++i;
    } else {
      text += format[i];
    }
  }
  return Error(std::make_shared<ErrorNode>(std::move(text), node_));
}

bool is(const Error& err, const Error& target) {
  const ErrorNode* want = target.node();
  for (const ErrorNode* n = err.node(); n != nullptr; n = n->cause().get()) {
    if (n == want || n->matches(want)) return true;
  }
  return false;
}

}  // namespace ostrel
