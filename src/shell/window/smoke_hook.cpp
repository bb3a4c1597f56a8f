/*
 * Runs a script file in the page and prints one line with its outcome. The file is read
 * synchronously, but the script runs asynchronously: the outcome arrives later in a callback on
 * the GTK main loop, so that loop must keep running. Without the build option, the function is
 * empty.
 */
#include "shell/window/smoke_hook.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace ostrel::shell::window {

#ifdef OSTREL_SMOKE_HOOK

namespace {

void printOutcome(GObject* view, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value == nullptr) {
    std::printf("smoke-error: %s\n", error->message);
    g_error_free(error);
  } else {
    // Undefined has no JSON form, so it is printed as null. The literal is duplicated because
    // g_free below releases either string.
    char* json = jsc_value_is_undefined(value) ? g_strdup("null") : jsc_value_to_json(value, 0);
    std::printf("smoke: %s\n", json != nullptr ? json : "null");
    g_free(json);
    g_object_unref(value);
  }
  // Piped output is block-buffered, so without a flush the line could stay unseen until exit.
  std::fflush(stdout);
}

}  // namespace

void runSmokeScript(WebKitWebView* view) {
  const char* path = std::getenv("OSTREL_SMOKE_SCRIPT");
  // An empty variable counts as unset.
  if (path == nullptr || *path == '\0') return;
  char* body = nullptr;
  gsize length = 0;
  GError* error = nullptr;
  if (!g_file_get_contents(path, &body, &length, &error)) {
    std::printf("smoke-error: %s\n", error->message);
    std::fflush(stdout);
    g_error_free(error);
    return;
  }
  // The view reports a load as finished while module scripts may still be
  // pending; the page's own code has run once "load" has fired.
  std::string script =
      "if (document.readyState !== 'complete') await new Promise((r) => addEventListener('load', r, { once: true }));\n";
  script.append(body, length);
  g_free(body);
  webkit_web_view_call_async_javascript_function(view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                                 nullptr, nullptr, nullptr, printOutcome, nullptr);
}

#else

void runSmokeScript(WebKitWebView*) {}

#endif

}  // namespace ostrel::shell::window
