// The engine's front end as the Windows program shows it: a progress dialog
// (dialog 131) and message boxes, for an install and for `/undo` (whose flow
// finishes the undo's progress with its own message). Begin, advance and
// finish become the dialog's operations in the order the program has always
// made them for an install:
//
//   Begin(what, total)  construct, create modeless, show; status text (control
//                       1002) := what; repaint now (UpdateWindow); range
//                       0 .. total; step 1
//   Advance()           advance one step (PBM_STEPIT)
//   Finish(complete, m) complete: position := total; close (the window goes
//                       with the object); then the message box m, if any
//
// The operations themselves are the derived class's: real windows in
// WindowInstallUi, a recorder in the tests. No Win32 here, so the order is
// tested on every platform.
#pragma once

#include <optional>
#include <string>

#include "install/install_ui.h"

namespace zorbin::app {

class DialogInstallUi : public InstallUi {
 public:
  void Begin(const std::string& what, int total) final;
  void Advance() final;
  void Finish(bool complete, const std::optional<UiMessage>& message) final;

  // The progress dialog's operations, each one call of the platform.
  virtual void OpenProgress() = 0;  // construct, create modeless, show
  virtual void SetStatusText(const std::string& text) = 0;
  virtual void RedrawProgress() = 0;
  virtual void SetProgressRange(int upper) = 0;  // 0 .. upper
  virtual void SetProgressStep(int step) = 0;
  virtual void StepProgress() = 0;
  virtual void SetProgressPos(int pos) = 0;
  virtual void CloseProgress() = 0;

 private:
  int total_ = 0;
};

}  // namespace zorbin::app
