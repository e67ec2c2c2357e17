#include "app/wait_dlg.h"

#include <commctrl.h>

#include <algorithm>

#include "app/resource.h"

namespace zorbin::app {

namespace {

// Narrows without wrapping: 70000 becomes 65535, where a bare cast would keep the low 16 bits,
// 4464.
WORD Clamp16(int value) { return static_cast<WORD>(std::clamp(value, 0, 65535)); }

}  // namespace

// The control invalidates what a change alters; what it has not painted
// itself by the time it returns is painted now. (Wine's paints on every new
// position, and invalidating it all again would paint it twice: about 3 ms a
// paint under Wine, with the run's writes waiting on the same server.)
void ProgressCtrl::PaintNow() const {
  if (window_) UpdateWindow(window_);
}

void ProgressCtrl::SetRange(int lower, int upper) {
  SendMessageA(window_, PBM_SETRANGE, 0, MAKELPARAM(Clamp16(lower), Clamp16(upper)));
  PaintNow();
}

void ProgressCtrl::SetStep(int step) {
  // No repaint here: the step alters nothing visible until StepIt.
  SendMessageA(window_, PBM_SETSTEP, static_cast<WPARAM>(step), 0);
}

void ProgressCtrl::StepIt() {
  SendMessageA(window_, PBM_STEPIT, 0, 0);
  PaintNow();
}

void ProgressCtrl::SetPos(int pos, bool paint) {
  // Wine's control paints a new position at once unless told not to.
  if (!paint) SendMessageA(window_, WM_SETREDRAW, FALSE, 0);
  SendMessageA(window_, PBM_SETPOS, static_cast<WPARAM>(pos), 0);
  if (paint) PaintNow();
}

bool CWaitDlg::Create(HWND owner) {
  HINSTANCE module = ResourceModule();
  HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(TemplateId()), RT_DIALOG);
  if (!found) return false;
  HGLOBAL loaded = LoadResource(module, found);  // resources are never freed
  if (!loaded) return false;
  auto* dialogTemplate = static_cast<const DLGTEMPLATE*>(LockResource(loaded));
  if (!dialogTemplate) return false;
  return CreateIndirect(dialogTemplate, owner);
}

void CWaitDlg::DoDataExchange() { progressBar.Attach(GetDlgItem(Window(), IDC_PROGRESS)); }

}  // namespace zorbin::app
