// The main window (dialog 102): the painted background, the Install button,
// and the state an install needs: the game folder found at start-up and the
// records of the current install script.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "app/dialog.h"
#include "app/picture_button.h"
#include "app/win_handles.h"
#include "app/window_install_ui.h"
#include "pack/install_script.h"
#include "platform/host_path.h"

namespace zorbin::app {

class CzorbinDlg : public Dialog {
 public:
  // `title` is the application's title: the caption of message boxes that
  // give none of their own.
  explicit CzorbinDlg(std::string title);
  ~CzorbinDlg() override;

  InstallRecordList installRecords;
  std::string gameFolder;  // empty (game not found) or ending in a backslash
  // What the game's paths resolve in: the game folder opened once
  // (platform/game_root.h), once it is found.
  HostContext host;
  // Shared icon from LoadIcon: the system frees it with the module, so it is
  // not destroyed here.
  HICON appIcon = nullptr;
  PictureButton installButton;

 protected:
  bool OnInitDialog() override;
  bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  virtual BOOL OnEraseBkgnd(HDC dc);

 private:
  bool OnPaint();
  HCURSOR OnQueryDragIcon() const;
  void RunInstall();
  // When the pack is the newest install already: asks whether to install it
  // again. True to go on.
  bool ConfirmRepeat(WindowInstallUi& ui) const;

  std::string title_;
  // The background picture, decoded once: the window is erased again each
  // time a window over it goes (the progress dialog, a box), at the end of a
  // run among others.
  UniqueBitmap background_;
  std::string whyNotFound_;  // gameFolder empty: why, as the command line says it
  bool installing_ = false;
  // The runs' windows' thread (ui_thread.h), started with the window rather
  // than at the click.
  std::unique_ptr<WindowThread> runWindows_;
  INT_PTR closeAsked_ = 0;  // IDOK or IDCANCEL asked for during an install
};

}  // namespace zorbin::app
