#include "app/dialog.h"

namespace zorbin::app {

HINSTANCE ResourceModule() { return GetModuleHandleA(nullptr); }

namespace {

// What a dialog framework does after WM_INITDIALOG: a top-level dialog that is
// still hidden, was not moved by its initialisation and has no enabled owner
// (a main window, or a modal dialog whose owner is disabled) is centred in the
// work area of its monitor.
void CentreIfUnplaced(HWND window, const RECT& before) {
  LONG style = GetWindowLongA(window, GWL_STYLE);
  if (style & (WS_VISIBLE | WS_CHILD)) return;
  RECT now{};
  GetWindowRect(window, &now);
  if (now.left != before.left || now.top != before.top) return;
  HWND owner = GetWindow(window, GW_OWNER);
  if (owner && IsWindowEnabled(owner)) return;
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (!GetMonitorInfoA(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor)) return;
  const RECT& work = monitor.rcWork;
  int width = now.right - now.left, height = now.bottom - now.top;
  int x = work.left + ((work.right - work.left) - width) / 2;
  int y = work.top + ((work.bottom - work.top) - height) / 2;
  // Kept inside the work area when the window is larger than it.
  if (x < work.left) x = work.left;
  if (y < work.top) y = work.top;
  SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

Dialog::~Dialog() {
  if (window_ && !modal_) {
    // The derived part of the object is gone already: no more forwarding.
    SetWindowLongPtrA(window_, DWLP_USER, 0);
    DestroyWindow(window_);
    window_ = nullptr;
  }
}

INT_PTR Dialog::DoModal(HWND owner) {
  modal_ = true;
  INT_PTR result = DialogBoxParamA(ResourceModule(), MAKEINTRESOURCEA(templateId_), owner,
                                   &Dialog::DialogProc, reinterpret_cast<LPARAM>(this));
  modal_ = false;
  return result;
}

bool Dialog::CreateIndirect(const DLGTEMPLATE* dialogTemplate, HWND owner) {
  modal_ = false;
  HWND window = CreateDialogIndirectParamA(ResourceModule(), dialogTemplate, owner,
                                           &Dialog::DialogProc, reinterpret_cast<LPARAM>(this));
  return window != nullptr;
}

bool Dialog::OnInitDialog() {
  DoDataExchange();
  return true;
}

bool Dialog::HandleMessage(UINT message, WPARAM wParam, LPARAM, LRESULT* result) {
  // The framework's defaults for a dialog without buttons of its own: Enter
  // and Esc (and the close box, which sends IDCANCEL) end a modal dialog.
  if (message == WM_COMMAND && modal_ && HIWORD(wParam) == BN_CLICKED &&
      (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
    EndDialog(LOWORD(wParam));
    *result = 0;
    return true;
  }
  return false;
}

void Dialog::EndDialog(INT_PTR code) {
  if (window_) ::EndDialog(window_, code);
}

INT_PTR CALLBACK Dialog::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Dialog* self = nullptr;
  if (message == WM_INITDIALOG) {
    self = reinterpret_cast<Dialog*>(lParam);
    SetWindowLongPtrA(window, DWLP_USER, reinterpret_cast<LONG_PTR>(self));
    self->window_ = window;
    RECT before{};
    GetWindowRect(window, &before);
    BOOL focus = self->OnInitDialog() ? TRUE : FALSE;
    CentreIfUnplaced(window, before);
    return focus;
  }
  self = reinterpret_cast<Dialog*>(GetWindowLongPtrA(window, DWLP_USER));
  if (!self) return FALSE;  // messages before WM_INITDIALOG (WM_SETFONT, ...)
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrA(window, DWLP_USER, 0);
    self->window_ = nullptr;
    return FALSE;
  }
  LRESULT result = 0;
  if (!self->HandleMessage(message, wParam, lParam, &result)) return FALSE;
  switch (message) {
    // These return their value from the dialog procedure itself.
    case WM_QUERYDRAGICON:
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
    case WM_COMPAREITEM:
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
      return static_cast<INT_PTR>(result);
    default:
      SetWindowLongPtrA(window, DWLP_MSGRESULT, static_cast<LONG_PTR>(result));
      return TRUE;
  }
}

}  // namespace zorbin::app
