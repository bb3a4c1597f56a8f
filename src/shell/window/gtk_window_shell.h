#pragma once
// The window on GTK 3 + WebKitGTK 4.1. Everything that touches GTK or the web
// view runs on the GTK thread (the one that calls Run); bound calls run on the
// call pool and their answers are posted back.
#include <webkit2/webkit2.h>

#include <atomic>
#include <memory>

#include "shell/window/bridge_message.h"
#include "common/call_pool.h"
#include "shell/window/gtk_file_dialog.h"
#include "shell/window/window_shell.h"

namespace ostrel::shell::window {

class GtkWindowShell : public WindowShell {
 public:
  GtkWindowShell(backend::Dispatcher& dispatcher, backend::EventBus& events, AssetResolver resolve,
                 WindowOptions options);
  ~GtkWindowShell() override;

  Status Run() override;
  void requestQuit() override;

 private:
  // The last button press on the page, for moving the frameless window.
  struct Press {
    bool down = false;
    guint button = 0;
    double xRoot = 0, yRoot = 0;
    guint32 time = 0;
  };

  void createWindow();
  WebKitWebView* createWebView();
  void quitNow();

  // Bridge (gtk_bridge.cpp).
  static gboolean onScriptMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer self);
  void handleMessage(JSCValue* value, WebKitScriptMessageReply* reply);
  Status runtimeOp(const RuntimeMessage& msg);
  Status openExternal(const std::string& url);
  void beginMove();
  void deliverEvent(const std::string& name, const std::string& payload);

  // Window and view signals.
  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer self);
  static gboolean onPermission(WebKitWebView*, WebKitPermissionRequest* request, gpointer self);
  static gboolean onButtonPress(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean onButtonRelease(GtkWidget*, GdkEventButton* event, gpointer self);
  static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);
  static void onDestroy(GtkWidget*, gpointer self);

  bool showsOurPage() const;

  backend::Dispatcher& dispatcher_;
  backend::EventBus& events_;
  const AssetResolver resolve_;
  const WindowOptions options_;
  int subscription_ = 0;
  std::shared_ptr<GtkProgramDialog> programDialog_;

  // GTK thread only.
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GMainLoop* loop_ = nullptr;
  Press press_;
  bool loadedOnce_ = false;
  bool quitting_ = false;
  Context windowCtx_ = Context::background();
  // Posted callbacks that run after the shell is gone find this expired.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);

  std::atomic<bool> quitRequested_{false};
  CallPool calls_{16};
};

}  // namespace ostrel::shell::window
