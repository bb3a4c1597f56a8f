#pragma once
// The open-file dialog behind ImportProgramByDialog. The dialog lives on the
// GTK thread; the calling worker waits for the answer or for its context to
// end.
#include <gtk/gtk.h>

#include <functional>
#include <memory>

#include "backend/dispatcher.h"

namespace ostrel::shell::window {

class GtkProgramDialog : public backend::FileDialog {
 public:
  // `parent` is read on the GTK thread when a dialog opens; null means the
  // window is gone and the dialog cannot open.
  explicit GtkProgramDialog(std::function<GtkWindow*()> parent);

  // Title "Select Program", one filter "Executable Files" on the MIME types of
  // executables, single selection, no default folder or name. "" when
  // cancelled; the context's error when it ends first (the dialog is closed).
  Result<std::string> OpenProgram(const Context& ctx) override;

  // GTK thread: closes every open dialog, whose calls fail with "the window
  // is closing". Done before the window goes, so no dialog outlives it.
  void closeAll();

  struct Open;

 private:
  std::function<GtkWindow*()> parent_;
  std::shared_ptr<Open> open_;  // touched on the GTK thread only
};

}  // namespace ostrel::shell::window
