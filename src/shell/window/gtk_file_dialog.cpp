#include "shell/window/gtk_file_dialog.h"

#include <chrono>
#include <future>
#include <memory>

#include "shell/window/gtk_main_thread.h"

namespace ostrel::shell {
namespace {

// One open dialog. `dialog` and `answered` are touched on the GTK thread only.
struct DialogCall {
  std::promise<Result<std::string>> answer;
  bool answered = false;
  GtkFileChooserNative* dialog = nullptr;

  void settle(Result<std::string> r) {
    if (answered) return;
    answered = true;
    answer.set_value(std::move(r));
  }
  void close() {
    if (dialog == nullptr) return;
    GtkFileChooserNative* d = dialog;
    dialog = nullptr;
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(d));
    g_object_unref(d);
  }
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
  auto call = *static_cast<std::shared_ptr<DialogCall>*>(data);
  std::string path;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (char* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)); file != nullptr) {
      path = file;
      g_free(file);
    }
  }
  call->settle(std::move(path));
  call->close();
}

void open(const std::shared_ptr<DialogCall>& call, GtkWindow* parent) {
  if (parent == nullptr) {
    call->settle(Error("file dialog failed: the window is closed"));
    return;
  }
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new("Select Program", parent, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), executablesFilter());
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  call->dialog = dialog;
  g_signal_connect_data(dialog, "response", G_CALLBACK(onResponse), new std::shared_ptr<DialogCall>(call),
                        [](gpointer p, GClosure*) { delete static_cast<std::shared_ptr<DialogCall>*>(p); },
                        GConnectFlags(0));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace

Result<std::string> GtkProgramDialog::OpenProgram(const Context& ctx) {
  auto call = std::make_shared<DialogCall>();
  auto answer = call->answer.get_future();
  postToGtk([call, parent = parent_] { open(call, parent()); });
  // The dialog waits for the user; the worker also watches its context, so a
  // closed window or an ended call does not leave it waiting.
  while (answer.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
    if (auto err = ctx.err()) {
      postToGtk([call, e = *err] {
        call->settle(e);
        call->close();
      });
      return *err;
    }
  }
  return answer.get();
}

}  // namespace ostrel::shell
