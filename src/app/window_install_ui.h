// The install run's front end on real windows (dialog_install_ui.h): message
// boxes owned by the main window and the progress dialog. With no owner (the
// undo, which has no main window) the message boxes and the progress dialog
// are top-level windows.
//
// It is made on the window's thread; the run may call it from a worker thread
// (ui_thread.h): each operation is then carried out on the window's thread
// and the call returns when it is done, a message box when it is closed.
//
// For the GUI tests only (builds with ZORBIN_TEST_HOOKS): when the environment
// variable ZORBIN_TEST_PAUSE_MS is set to a number of milliseconds, every
// visible change of the progress dialog is held that long, so a test driver in
// another process can read the dialog and take a screenshot of it. The hold is
// on the run's thread; the window's thread answers as always meanwhile.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "app/dialog_install_ui.h"
#include "app/ui_thread.h"
#include "app/wait_dlg.h"

namespace zorbin::app {

class WindowInstallUi : public DialogInstallUi {
 public:
  WindowInstallUi(HWND owner, std::string title);
  ~WindowInstallUi() override;

  void ShowMessage(const std::string& text, const std::optional<std::string>& caption,
                   MessageIcon icon) override;
  void OpenProgress() override;
  void SetStatusText(const std::string& text) override;
  void RedrawProgress() override;
  void SetProgressRange(int upper) override;
  void SetProgressStep(int step) override;
  void StepProgress() override;
  void SetProgressPos(int pos) override;
  void CloseProgress() override;

  // A question with Yes and No buttons; true for Yes.
  bool AskYesNo(const std::string& text);

 private:
  void TestPause() const;

  UiThread uiThread_;
  HWND owner_;
  std::string title_;
  std::unique_ptr<CWaitDlg> waitDlg_;
  DWORD pauseMs_ = 0;
};

}  // namespace zorbin::app
