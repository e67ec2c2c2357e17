// The install run's front end on real windows (dialog_install_ui.h): message
// boxes owned by the main window and the progress dialog. With no owner (the
// undo, which has no main window) the message boxes and the progress dialog
// are top-level windows.
//
// It is made on the window's thread; the run calls it from a worker thread
// (ui_thread.h). The boxes and the progress dialog live on a WindowThread of
// their own, so that nothing they do (opening, closing, a box waiting for the
// player) ever holds up the main window's thread. A box returns when it is
// closed; the boxes are the program's own (message_box.h), and the one that
// ends a run is made, hidden, as soon as the progress dialog shows. The progress dialog's operations are posted: the run does not wait
// for them (it waits only for a box, which comes after them), and the dialog
// paints the newest position at most every 50 ms.
//
// For the GUI tests only (builds with ZORBIN_TEST_HOOKS): when the environment
// variable ZORBIN_TEST_PAUSE_MS is set to a number of milliseconds, every
// visible change of the progress dialog is held that long, so a test driver in
// another process can read the dialog and take a screenshot of it. The hold is
// on the run's thread; the windows answer as always meanwhile.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "app/dialog_install_ui.h"
#include "app/message_box.h"
#include "app/ui_thread.h"
#include "app/wait_dlg.h"

namespace zorbin::app {

class WindowInstallUi : public DialogInstallUi {
 public:
  // The run's windows live on `windows` (none: a thread of its own).
  WindowInstallUi(HWND owner, std::string title, WindowThread* windows = nullptr);
  ~WindowInstallUi() override;

  // The message the run most likely ends with: the box made ahead of it is
  // laid out for it, and only shows if it comes.
  void ExpectMessage(const UiMessage& message) { expected_ = message; }
  // Makes a progress dialog on `windows` and destroys it at once: its
  // template's font is then at hand when a run opens the dialog, and the
  // dialog shows sooner. Returns at once.
  static void WarmUp(WindowThread& windows, HWND owner);

  void ShowMessage(const std::string& text, const std::optional<std::string>& caption,
                   MessageIcon icon) override;
  // A second box after a message that says nothing of why: the cause and
  // what to do, as the command line's "why:" line says them.
  void ExplainMessage(const std::string& fileAndCause) override;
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
  // The position changed: painted now, or when 50 ms have passed since the
  // last paint.
  void PostPosition();
  void PaintPosition();  // on the window thread

  // First: a thread of its own goes after everything that works on it.
  std::unique_ptr<WindowThread> ownWindows_;
  WindowThread& windows_;
  HWND owner_;
  std::string title_;
  std::optional<UiMessage> expected_;
  std::unique_ptr<CWaitDlg> waitDlg_;  // on the window thread only
  // The box for the run's next message, made hidden while the run works
  // (message_box.h); on the window thread only.
  std::unique_ptr<OkMessageBox> nextBox_;
  DWORD pauseMs_ = 0;
  // The bar as the run last set it; the dialog shows it at its next paint.
  int step_ = 1;  // the run's thread only
  std::atomic<int> position_{0};
  std::atomic<bool> positionPosted_{false};
  // The run asked for the dialog to close: a position posted before is set
  // then, not painted, as the window goes at once.
  std::atomic<bool> closing_{false};
  DWORD lastPaint_ = 0;  // on the window thread
  bool paintWaiting_ = false;  // on the window thread
};

}  // namespace zorbin::app
