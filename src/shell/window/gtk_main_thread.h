#pragma once
// Handing work to the GTK thread. Only that thread touches widgets and the web
// view; workers and event emitters post to it.
#include <glib.h>

#include <functional>
#include <utility>

namespace ostrel::shell::window {

// Runs `fn` on the GTK thread at default priority. The function is destroyed
// there too, so what it captures (web view replies) is released on that thread.
inline void postToGtk(std::function<void()> fn) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)), [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

}  // namespace ostrel::shell::window
