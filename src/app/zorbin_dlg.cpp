#include "app/zorbin_dlg.h"

#include <exception>

#include "app/resource.h"
#include "app/ui_thread.h"
#include "app/undo_flow.h"
#include "app/win_handles.h"
#include "app/window_install_ui.h"
#include "app/windows_host.h"
#include "plan/game_location.h"
#include "history/game_lock.h"
#include "install/install_run.h"
#include "text/printable.h"
#include "history/repeat_install.h"
#include "platform/error.h"
#include "platform/game_root.h"

namespace zorbin::app {

namespace {

constexpr int kWindowWidth = 400;
constexpr int kWindowHeight = 325;
constexpr POINT kButtonPosition{99, 206};
// The background picture is copied as a block of this size, whatever the
// size of the image or of the client area.
constexpr int kPictureWidth = 400;
constexpr int kPictureHeight = 300;

}  // namespace

CzorbinDlg::CzorbinDlg(std::string title) : Dialog(IDD_ZORBIN_DIALOG), title_(std::move(title)) {
  appIcon = LoadIconA(ResourceModule(), MAKEINTRESOURCEA(IDR_MAINFRAME));
}

// The records the last install left behind go first, then the other members.
CzorbinDlg::~CzorbinDlg() { installRecords.clear(); }

bool CzorbinDlg::OnInitDialog() {
  Dialog::OnInitDialog();
  HWND window = Window();
  SendMessageA(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(appIcon));
  SendMessageA(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(appIcon));

  background_.reset(static_cast<HBITMAP>(
      LoadImageA(ResourceModule(), MAKEINTRESOURCEA(IDB_BACKGROUND), IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR)));
  gameFolder = LookUpGameFolder(kWindowsHost, &whyNotFound_);
  host = gameFolder.empty() ? kWindowsHost : WithGameRoot(gameFolder, kWindowsHost);

  runWindows_ = std::make_unique<WindowThread>();
  WindowInstallUi::WarmUp(*runWindows_, window);
  installButton.SubclassDlgItem(IDC_INSTALL, window);
  installButton.SetColor(PictureButton::kBackgroundIn, RGB(0, 0, 0), true);
  installButton.SetBitmap(IDB_INSTALL, RGB(0, 0, 0));
  installButton.SizeToContent({0, 0});
  installButton.DrawBorder(false, false);

  SetWindowPos(window, nullptr, 0, 0, kWindowWidth, kWindowHeight, SWP_NOMOVE | SWP_NOOWNERZORDER);
  SetWindowPos(installButton.Window(), nullptr, kButtonPosition.x, kButtonPosition.y, 0, 0,
               SWP_NOSIZE | SWP_NOOWNERZORDER);
  return true;
}

bool CzorbinDlg::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  switch (message) {
    case WM_PAINT:
      return OnPaint();
    case WM_QUERYDRAGICON:
      *result = reinterpret_cast<LRESULT>(OnQueryDragIcon());
      return true;
    case WM_ERASEBKGND:
      *result = OnEraseBkgnd(reinterpret_cast<HDC>(wParam));
      return true;
    case WM_DRAWITEM:
      if (wParam == IDC_INSTALL) {
        installButton.DrawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        *result = TRUE;
        return true;
      }
      break;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDC_INSTALL && HIWORD(wParam) == BN_CLICKED) {
        // A click while an install runs (the window answers then) starts no
        // second one.
        if (!installing_) RunInstall();
        *result = 0;
        return true;
      }
      if (installing_ && HIWORD(wParam) == BN_CLICKED && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        // Closing the window would end the process in the middle of the
        // install: it closes when the install has ended.
        closeAsked_ = LOWORD(wParam);
        *result = 0;
        return true;
      }
      break;
    default:
      break;
  }
  return Dialog::HandleMessage(message, wParam, lParam, result);
}

BOOL CzorbinDlg::OnEraseBkgnd(HDC dc) {
  RECT client{};
  GetClientRect(Window(), &client);
  int width = client.right - client.left, height = client.bottom - client.top;

  UniqueMemoryDc pictureDc(CreateCompatibleDC(dc));
  UniqueMemoryDc composed(CreateCompatibleDC(dc));
  UniqueBitmap surface(CreateCompatibleBitmap(dc, width, height));
  {
    SelectScope surfaceSelected(composed.get(), surface.get());
    SelectScope pictureSelected(pictureDc.get(), background_.get());
    // The target's background colour: white unless someone changed it.
    UniqueBrush fill(CreateSolidBrush(GetBkColor(dc)));
    FillRect(composed.get(), &client, fill.get());
    BitBlt(composed.get(), 0, 0, kPictureWidth, kPictureHeight, pictureDc.get(), 0, 0, SRCCOPY);
    BitBlt(dc, 0, 0, width, height, composed.get(), 0, 0, SRCCOPY);
  }
  return FALSE;
}

bool CzorbinDlg::OnPaint() {
  if (!IsIconic(Window())) return false;  // the system's own dialog painting
  PaintScope paint(Window());
  SendMessageA(Window(), WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(paint.get()), 0);
  int iconWidth = GetSystemMetrics(SM_CXICON);
  int iconHeight = GetSystemMetrics(SM_CYICON);
  RECT client{};
  GetClientRect(Window(), &client);
  int x = (client.right - client.left - iconWidth + 1) / 2;
  int y = (client.bottom - client.top - iconHeight + 1) / 2;
  DrawIcon(paint.get(), x, y, appIcon);
  return true;
}

HCURSOR CzorbinDlg::OnQueryDragIcon() const { return static_cast<HCURSOR>(appIcon); }

namespace {

// The pack the window installs: files.data in the current folder.
constexpr const char* kPackPath = "files.data";

}  // namespace

bool CzorbinDlg::ConfirmRepeat(WindowInstallUi& ui) const {
  std::optional<RepeatedInstall> repeated;
  try {
    // The lock for the look only: the question may stay open for long, and
    // the install takes the lock again.
    std::shared_ptr<GameLock> lock = GameLock::Take(gameFolder, host, GameLock::Mode::kIfPresent);
    if (lock) repeated = FindRepeatedInstall(gameFolder, host, kPackPath);
  } catch (const Error&) {
    return true;  // the install says what stops it
  }
  if (!repeated) return true;
  return ui.AskYesNo("This pack (" + Printable(kPackPath) + ") is already the newest install in " + gameFolder +
                     " (#" + std::to_string(repeated->number) + ", made on " + ReadableInstallTime(repeated->time) +
                     ").\n\nInstalling it again: " + WhatWouldBeDoubled(*repeated) + ".\n\nInstall it again?");
}

void CzorbinDlg::RunInstall() {
  installing_ = true;
  WindowInstallUi ui(Window(), title_, runWindows_.get());
  ui.ExpectMessage(InstallCompleteMessage());
  try {
    // The window goes on answering while the run works, and while its
    // windows open and close (ui_thread.h).
    RunOnWorker(
        [&] {
          if (!gameFolder.empty() && !ConfirmRepeat(ui)) return;  // No: nothing changes
          zorbin::RunInstall(gameFolder, host, installRecords, ui, kPackPath);
          if (gameFolder.empty()) ui.ExplainMessage(whyNotFound_);
        },
        Window());
  } catch (const std::exception& error) {
    // Nothing may unwind through the system's window procedures. The run
    // reports its own failures; this is for what it did not foresee.
    ui.CloseProgress();
    ui.ShowMessage(error.what(), std::nullopt, MessageIcon::kStop);
  }
  installing_ = false;
  if (closeAsked_) EndDialog(closeAsked_);
}

}  // namespace zorbin::app
