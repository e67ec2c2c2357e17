// The progress dialog shown during an install (dialog 131): a status line and
// a progress bar. Every change of the bar is painted at once rather than at the
// next WM_PAINT, so the bar moves in step with the run however busy the
// window's thread is.
#pragma once

#include <windows.h>

#include "app/dialog.h"

namespace zorbin::app {

// A progress bar control (classic common control, 16-bit range).
class ProgressCtrl {
 public:
  void Attach(HWND window) { window_ = window; }
  HWND Window() const { return window_; }
  void SetRange(int lower, int upper);  // each clamped to 0 .. 65535
  void SetStep(int step);
  void StepIt();
  // `paint`: painted at once; else set, and the control paints nothing from
  // then on (for a dialog about to close).
  void SetPos(int pos, bool paint = true);

 private:
  void PaintNow() const;
  HWND window_ = nullptr;
};

class CWaitDlg : public Dialog {
 public:
  CWaitDlg() : Dialog(131) {}
  // Creates the window from template 131 of the resources, owned by `owner`.
  bool Create(HWND owner);

  ProgressCtrl progressBar;

 protected:
  void DoDataExchange() override;
};

}  // namespace zorbin::app
