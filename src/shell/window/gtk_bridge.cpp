// The page's side of the window: the "ostrel" message handler, the runtime
// operations and the events.
#include <utility>

#include "common/log.h"
#include "shell/window/gtk_main_thread.h"
#include "shell/window/gtk_window_shell.h"
#include "shell/window/page_origin.h"

namespace ostrel::shell::window {
namespace {

// A message waiting for its answer. Created, answered and released on the GTK
// thread; workers only carry it.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* js)
      : reply_(webkit_script_message_reply_ref(reply)), js_(JSC_CONTEXT(g_object_ref(js))) {}
  ~PendingReply() {
    webkit_script_message_reply_unref(reply_);
    g_object_unref(js_);
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  // The value is JSON text, handed over as a string for the page to parse.
  void answer(const Result<std::string>& r) {
    if (!r) {
      webkit_script_message_reply_return_error_message(reply_, r.error().message().c_str());
      return;
    }
    JSCValue* value = jsc_value_new_string(js_, r->c_str());
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* js_;
};

}  // namespace

gboolean GtkWindowShell::onScriptMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                         gpointer self) {
  static_cast<GtkWindowShell*>(self)->handleMessage(value, reply);
  return TRUE;
}

void GtkWindowShell::handleMessage(JSCValue* value, WebKitScriptMessageReply* reply) {
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  if (!showsOurPage()) {
    pending->answer(Error("bridge not available to this page"));
    return;
  }
  if (!jsc_value_is_string(value)) {
    pending->answer(Error("invalid bridge message: not a string"));
    return;
  }
  char* text = jsc_value_to_string(value);
  auto msg = parseBridgeMessage(text);
  g_free(text);
  if (!msg) {
    pending->answer(msg.error());
    return;
  }
  if (auto* runtime = std::get_if<RuntimeMessage>(&*msg)) {
    Status st = runtimeOp(*runtime);
    pending->answer(st ? Result<std::string>("null") : Result<std::string>(st.error()));
    return;
  }
  auto call = std::get<CallMessage>(std::move(*msg));
  bool queued = calls_.submit([this, pending, call = std::move(call)]() mutable {
    Result<std::string> r = dispatcher_.Call(call.method, call.arg);
    // The reply is released on the GTK thread: the worker keeps no reference.
    postToGtk([p = std::move(pending), r = std::move(r)] { p->answer(r); });
  });
  if (!queued) pending->answer(Error("the window is closing"));
}

Status GtkWindowShell::runtimeOp(const RuntimeMessage& msg) {
  if (window_ == nullptr) return Error("the window is closing");
  switch (msg.op) {
    case RuntimeOp::Minimise:
      gtk_window_iconify(GTK_WINDOW(window_));
      break;
    case RuntimeOp::ToggleMaximise:
      if (gtk_window_is_maximized(GTK_WINDOW(window_))) {
        gtk_window_unmaximize(GTK_WINDOW(window_));
      } else {
        gtk_window_maximize(GTK_WINDOW(window_));
      }
      break;
    case RuntimeOp::Quit:
      // After the answer has gone out.
      requestQuit();
      break;
    case RuntimeOp::StartDrag:
      beginMove();
      break;
    case RuntimeOp::OpenExternal:
      return openExternal(msg.url);
  }
  return ok();
}

Status GtkWindowShell::openExternal(const std::string& url) {
  if (!isExternalLink(url)) return Error("open external failed: only http and https links are opened");
  GError* error = nullptr;
  if (!gtk_show_uri_on_window(window_ != nullptr ? GTK_WINDOW(window_) : nullptr, url.c_str(), GDK_CURRENT_TIME,
                              &error)) {
    Error e("open external failed: " + std::string(error->message));
    g_error_free(error);
    return e;
  }
  return ok();
}

void GtkWindowShell::beginMove() {
  // The page asks after its own mousedown handler ran; by then the button may
  // be up again, and a move begun then would stick to the pointer.
  if (!press_.down || window_ == nullptr) return;
  press_.down = false;
  GdkWindow* gdkWindow = gtk_widget_get_window(window_);
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(gdkWindow)));
  GdkModifierType state{};
  gdk_window_get_device_position(gdkWindow, pointer, nullptr, nullptr, &state);
  if ((state & GDK_BUTTON1_MASK) == 0) return;
  gtk_window_begin_move_drag(GTK_WINDOW(window_), static_cast<gint>(press_.button), static_cast<gint>(press_.xRoot),
                             static_cast<gint>(press_.yRoot), press_.time);
}

void GtkWindowShell::deliverEvent(const std::string& name, const std::string& payload) {
  if (!showsOurPage()) return;
  // Passed as arguments, not spliced into the script text. GVariant strings
  // must be UTF-8.
  char* safeName = g_utf8_make_valid(name.c_str(), static_cast<gssize>(name.size()));
  char* safePayload = g_utf8_make_valid(payload.c_str(), static_cast<gssize>(payload.size()));
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  g_variant_dict_insert(&args, "name", "s", safeName);
  g_variant_dict_insert(&args, "payload", "s", safePayload);
  g_free(safeName);
  g_free(safePayload);
  webkit_web_view_call_async_javascript_function(
      view_, "if (typeof window.__ostrelEmit === 'function') window.__ostrelEmit(name, payload);", -1,
      g_variant_dict_end(&args), nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace ostrel::shell::window
