/*
 * Shows a native file chooser on the GTK thread while a worker blocks on a future for the chosen
 * path. OpenProgram posts openDialog; then the user's response, the end of the context or closeAll
 * settles the call and closes the dialog. The call and the list of open dialogs are shared
 * pointers, so posted work stays valid after OpenProgram has returned.
 */
#include "shell/window/gtk_file_dialog.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <vector>

#include "shell/window/gtk_main_thread.h"

namespace ostrel::shell::window {
namespace {

// One dialog and the call waiting for it. `dialog` and `answered` are
// touched on the GTK thread only.
struct DialogCall {
  std::promise<Result<std::string>> answer;
  bool answered = false;
  GtkFileChooserNative* dialog = nullptr;

  // Several paths can end one call, and the first wins: setting the promise twice would throw.
  void settle(Result<std::string> r) {
    if (answered) return;
    answered = true;
    answer.set_value(std::move(r));
  }
};

}  // namespace

struct GtkProgramDialog::Open {
  std::vector<std::shared_ptr<DialogCall>> calls;

  // May be called twice for one call: `dialog` is cleared before the destroy, so the second time
  // returns early. Destroying a native dialog does not drop the creator's reference, hence the
  // unref.
  void close(const std::shared_ptr<DialogCall>& call) {
    std::erase(calls, call);
    if (call->dialog == nullptr) return;
    GtkFileChooserNative* d = call->dialog;
    call->dialog = nullptr;
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(d));
    g_object_unref(d);
  }
};

namespace {

using Open = GtkProgramDialog::Open;

struct Link {
  std::shared_ptr<Open> open;
  std::shared_ptr<DialogCall> call;
};

GtkFileFilter* executablesFilter() {
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, "Executable Files");
  for (const char* type : {"application/x-executable", "application/x-sharedlib", "application/x-shellscript"}) {
    gtk_file_filter_add_mime_type(filter, type);
  }
  return filter;
}

void onResponse(GtkNativeDialog* dialog, gint response, gpointer data) {
  // A copy, because closing the dialog drops the signal connection that owns the Link.
  Link link = *static_cast<Link*>(data);
  std::string path;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (char* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)); file != nullptr) {
      path = file;
      g_free(file);
    }
  }
  // Any response other than accept leaves the path empty, which means cancelled.
  link.call->settle(std::move(path));
  link.open->close(link.call);
}

void openDialog(const Link& link, GtkWindow* parent) {
  if (parent == nullptr) {
    link.call->settle(Error("the window is closing"));
    return;
  }
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new("Select Program", parent, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), executablesFilter());
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  link.call->dialog = dialog;
  // Listed before it is shown, so closeAll can find it.
  link.open->calls.push_back(link.call);
  g_signal_connect_data(dialog, "response", G_CALLBACK(onResponse), new Link(link),
                        [](gpointer p, GClosure*) { delete static_cast<Link*>(p); }, GConnectFlags(0));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace

GtkProgramDialog::GtkProgramDialog(std::function<GtkWindow*()> parent)
    : parent_(std::move(parent)), open_(std::make_shared<Open>()) {}

// Must run off the GTK thread: blocking that thread would keep the posted dialog from ever
// opening.
Result<std::string> GtkProgramDialog::OpenProgram(const Context& ctx) {
  Link link{open_, std::make_shared<DialogCall>()};
  auto answer = link.call->answer.get_future();
  postToGtk([link, parent = parent_] { openDialog(link, parent()); });
  // The dialog waits for the user; the worker also watches its context, so a
  // closed window or an ended call does not leave it waiting.
  while (answer.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
    auto err = ctx.err();
    if (!err) continue;
    // An answer given before the context ended wins.
    if (answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready) break;
    // Posted after openDialog at the same priority, so it runs later and finds the dialog, if one
    // was opened. The worker returns without waiting for it.
    postToGtk([link, e = *err] {
      link.call->settle(e);
      link.open->close(link.call);
    });
    return *err;
  }
  return answer.get();
}

void GtkProgramDialog::closeAll() {
  // Iterates over a copy, since close() erases from the list.
  auto calls = open_->calls;
  for (const auto& call : calls) {
    call->settle(Error("the window is closing"));
    open_->close(call);
  }
}

}  // namespace ostrel::shell::window
