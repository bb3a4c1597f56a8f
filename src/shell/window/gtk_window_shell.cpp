/*
 * Builds the GTK window with its web view, runs the main loop and takes everything down again. Run
 * blocks in the loop until quitNow, reached through requestQuit or the window's destroy signal,
 * closes the dialogs, destroys the toplevels and ends it. Signal handlers get the shell as plain
 * user data; window_ and view_ turn null once the window goes. Events and quit requests arrive
 * through postToGtk and check alive_ before they touch the shell.
 */
#include "shell/window/gtk_window_shell.h"

#include <vector>

#include "common/log.h"
#include "shell/window/gtk_app_scheme.h"
#include "shell/window/gtk_file_dialog.h"
#include "shell/window/gtk_main_thread.h"
#include "shell/window/page_origin.h"
#include "shell/window/smoke_hook.h"

namespace ostrel::shell::window {
namespace {

// Kept per user, so the page's localStorage (language, remembered choices)
// outlives the run.
constexpr const char* kDataDirName = "ostrel-desktop";

// Scales the colour channels from 0..255 to GDK's 0..1 (51 becomes 0.2). Alpha is passed on
// unscaled, so it must already lie in 0..1.
GdkRGBA toGdk(const Rgba& c) { return GdkRGBA{c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha}; }

}  // namespace

GtkWindowShell::GtkWindowShell(backend::Dispatcher& dispatcher, backend::EventBus& events, AssetResolver resolve,
                               WindowOptions options)
    : dispatcher_(dispatcher), events_(events), resolve_(std::move(resolve)), options_(std::move(options)) {
  // A weak reference tells a callback whether the shell still exists without keeping it alive. The
  // lambdas below lock it on the GTK thread before they read a member.
  std::weak_ptr<int> alive = alive_;
  programDialog_ = std::make_shared<GtkProgramDialog>([this, alive]() -> GtkWindow* {
    return alive.lock() && window_ != nullptr ? GTK_WINDOW(window_) : nullptr;
  });
  dispatcher_.setFileDialog(programDialog_);
  // The listener runs on the emitting thread, possibly just after the shell
  // unsubscribed: it touches nothing but what it captured.
  subscription_ = events_.subscribe([this, alive](const std::string& name, const std::string& payload) {
    postToGtk([this, alive, name, payload] {
      if (alive.lock()) deliverEvent(name, payload);
    });
  });
}

// First cuts off the sources of new work, then drops alive_, so callbacks already posted but not
// yet run do nothing. The call queue is shut down last.
GtkWindowShell::~GtkWindowShell() {
  events_.unsubscribe(subscription_);
  dispatcher_.setFileDialog(nullptr);
  alive_.reset();
  calls_.shutdown();
}

Status GtkWindowShell::Run() {
  // A quit requested before the start ends the run without opening a display.
  if (quitRequested_) return ok();
  if (!gtk_init_check(nullptr, nullptr)) return Error("cannot open display");
  windowCtx_ = Context::withCancel(Context::background());
  // Stored before the page exists, so no call can come before it.
  dispatcher_.setStartupContext(windowCtx_);
  createWindow();
  loop_ = g_main_loop_new(nullptr, FALSE);
  // A request that came while the window was being built is served by the loop.
  if (quitRequested_) requestQuit();
  g_main_loop_run(loop_);
  g_main_loop_unref(loop_);
  loop_ = nullptr;
  // Cancelled on every way out of the loop, so work that watches this context learns that the
  // window has gone.
  windowCtx_.cancel();
  return ok();
}

// Posted even when called on the GTK thread: a signal handler or message handler that asks to quit
// returns before its window is destroyed. Until the loop runs, the request simply waits.
void GtkWindowShell::requestQuit() {
  quitRequested_ = true;
  std::weak_ptr<int> alive = alive_;
  postToGtk([this, alive] {
    if (alive.lock()) quitNow();
  });
}

void GtkWindowShell::quitNow() {
  if (quitting_) return;  // destroying the window comes back here
  quitting_ = true;
  // Must come before the toplevels go, so that workers waiting on a dialog get their answer and no
  // dialog outlives its parent.
  programDialog_->closeAll();
  // Every other toplevel goes too: a dialog's own loop would otherwise keep
  // the process alive. Popups (tooltips, menus) belong to GTK and go with
  // their owners.
  GList* toplevels = gtk_window_list_toplevels();
  // The list does not own its windows, and destroying one may destroy others further on. The extra
  // references keep each pointer valid until the list is freed.
  for (GList* l = toplevels; l != nullptr; l = l->next) g_object_ref(l->data);
  for (GList* l = toplevels; l != nullptr; l = l->next) {
    if (gtk_window_get_window_type(GTK_WINDOW(l->data)) == GTK_WINDOW_TOPLEVEL) gtk_widget_destroy(GTK_WIDGET(l->data));
  }
  g_list_free_full(toplevels, g_object_unref);
  window_ = nullptr;
  view_ = nullptr;
  // There is no loop yet when the window goes while Run is still building it.
  if (loop_ != nullptr) g_main_loop_quit(loop_);
}

void GtkWindowShell::createWindow() {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), options_.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), options_.width, options_.height);
  gtk_window_set_decorated(GTK_WINDOW(window_), options_.frameless ? FALSE : TRUE);
  // Connected before the web view is added, so a destroy at any later point clears both pointers.
  g_signal_connect(window_, "destroy", G_CALLBACK(onDestroy), this);

  view_ = createWebView();
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show_all(window_);
  // Loaded last: by now the scheme, the message handler and the signal handlers are in place, and
  // view_ is set for showsOurPage.
  webkit_web_view_load_uri(view_, std::string(kStartUrl).c_str());
}

// Returns a view with a floating reference, which the container takes over in createWindow.
WebKitWebView* GtkWindowShell::createWebView() {
  char* dataDir = g_build_filename(g_get_user_data_dir(), kDataDirName, nullptr);
  char* cacheDir = g_build_filename(g_get_user_cache_dir(), kDataDirName, nullptr);
  WebKitWebsiteDataManager* data =
      webkit_website_data_manager_new("base-data-directory", dataDir, "base-cache-directory", cacheDir, nullptr);
  g_free(dataDir);
  g_free(cacheDir);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  // WebKit keeps this address, so resolve_ must stay in place as long as the context lives.
  registerAppScheme(context, &resolve_);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Connected before the handler is registered, so that no message can arrive without a receiver.
  // The part after "::" must equal the registered name.
  g_signal_connect(content, "script-message-with-reply-received::ostrel", G_CALLBACK(onScriptMessage), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "ostrel", nullptr);

  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  // The view holds its own references to both.
  g_object_unref(context);
  g_object_unref(content);

  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  const GdkRGBA background = toGdk(options_.background);
  webkit_web_view_set_background_color(view, &background);
  if (!options_.contextMenu) {
    // Returning TRUE tells WebKit the menu was dealt with, so none appears. The plus sign turns
    // the lambda into the plain function pointer that G_CALLBACK can cast.
    g_signal_connect(view, "context-menu", G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                                          WebKitHitTestResult*, gpointer) -> gboolean {
                       return TRUE;
                     }),
                     nullptr);
  }
  g_signal_connect(view, "decide-policy", G_CALLBACK(onDecidePolicy), this);
  g_signal_connect(view, "permission-request", G_CALLBACK(onPermission), this);
  g_signal_connect(view, "button-press-event", G_CALLBACK(onButtonPress), this);
  g_signal_connect(view, "button-release-event", G_CALLBACK(onButtonRelease), this);
  g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), this);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), this);
  return view;
}

// Asks for the address each time instead of remembering it, since the view may have navigated in
// between. Messages, events and clipboard requests all depend on this answer.
bool GtkWindowShell::showsOurPage() const {
  if (view_ == nullptr) return false;
  const char* uri = webkit_web_view_get_uri(view_);
  return uri != nullptr && isAppPage(uri);
}

gboolean GtkWindowShell::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                        gpointer self) {
  // FALSE leaves other decisions, such as those on responses, to WebKit's default handling.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  Navigation verdict = decideNavigation(uri != nullptr ? uri : "", webkit_navigation_action_is_user_gesture(action));
  // Our pages never open a second window.
  if (verdict == Navigation::Allow && type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    verdict = Navigation::Refuse;
  }
  if (verdict == Navigation::Allow) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Refused and externally opened links both stay out of this view; the latter then go to the
  // system's handler. TRUE below tells WebKit the decision has been made.
  webkit_policy_decision_ignore(decision);
  if (verdict == Navigation::OpenExternally) {
    if (Status st = static_cast<GtkWindowShell*>(self)->openExternal(uri); !st) log::line(st.error().message());
  }
  return TRUE;
}

gboolean GtkWindowShell::onPermission(WebKitWebView*, WebKitPermissionRequest* request, gpointer self) {
  // Our page may read the clipboard (pasting into its forms); nothing else is
  // granted, and no other page gets anything.
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request) && static_cast<GtkWindowShell*>(self)->showsOurPage()) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

gboolean GtkWindowShell::onButtonPress(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto* shell = static_cast<GtkWindowShell*>(self);
  // Double and triple clicks come as further events of other types and are left out. beginMove
  // needs the button, root position and time kept here, because the page's startDrag message
  // carries none of them.
  if (event->type == GDK_BUTTON_PRESS && event->button == GDK_BUTTON_PRIMARY) {
    shell->press_ = Press{true, event->button, event->x_root, event->y_root, event->time};
  }
  return FALSE;  // the page sees every press
}

gboolean GtkWindowShell::onButtonRelease(GtkWidget*, GdkEventButton* event, gpointer self) {
  // A startDrag that arrives after the release then finds `down` false and does nothing.
  if (event->button == GDK_BUTTON_PRIMARY) static_cast<GtkWindowShell*>(self)->press_.down = false;
  return FALSE;
}

void GtkWindowShell::onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  auto* shell = static_cast<GtkWindowShell*>(self);
  // Runs the script once per shell, after the first finished load of our own page; the reload
  // after a crash does not repeat it.
  if (event != WEBKIT_LOAD_FINISHED || shell->loadedOnce_ || !shell->showsOurPage()) return;
  shell->loadedOnce_ = true;
  runSmokeScript(view);
}

gboolean GtkWindowShell::onWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                                gpointer self) {
  // No reload when the process was ended through the API or the window is being taken down.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || static_cast<GtkWindowShell*>(self)->quitting_) return FALSE;
  // A crashed page would leave a blank window; start it again.
  log::printf("window: page process ended (reason {}), reloading", static_cast<int>(reason));
  webkit_web_view_load_uri(view, std::string(kStartUrl).c_str());
  return TRUE;
}

void GtkWindowShell::onDestroy(GtkWidget* widget, gpointer self) {
  auto* shell = static_cast<GtkWindowShell*>(self);
  // A widget may emit "destroy" more than once; by the second time window_ is null and no longer
  // matches.
  if (widget != shell->window_) return;
  shell->window_ = nullptr;
  shell->view_ = nullptr;
  // When the user closes the window, this starts the shutdown. When quitNow itself destroyed it,
  // `quitting_` makes this call return at once.
  shell->quitNow();
}

std::unique_ptr<WindowShell> makeWindowShell(backend::Dispatcher& dispatcher, backend::EventBus& events,
                                             AssetResolver resolve, WindowOptions options) {
  return std::make_unique<GtkWindowShell>(dispatcher, events, std::move(resolve), std::move(options));
}

// Each start opens a window of its own here (a second one then finds the
// stores taken and says so).
Result<bool> handedToRunningWindow() { return false; }

}  // namespace ostrel::shell::window
