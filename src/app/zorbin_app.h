// Start-up: a stand-in for a dialog framework's application object. The
// program is one modal dialog; the process ends when it closes. With the
// argument /undo it takes back the newest install instead (undo_flow.h).
#pragma once

#include <windows.h>

#include <string>

#include "app/dialog.h"

namespace zorbin::app {

// What the program's application object needs of a framework's: its title and
// the start-up hook.
class WinApp {
 public:
  WinApp();
  virtual ~WinApp() = default;
  WinApp(const WinApp&) = delete;
  WinApp& operator=(const WinApp&) = delete;

  // False: there is no message loop of the application's own; the process
  // ends after this returns.
  virtual bool InitInstance() = 0;

  // The program file's name without its folder and extension; the caption of
  // every message box that gives none.
  const std::string& Title() const { return title_; }
  Dialog* MainWindow() const { return mainWindow_; }

 protected:
  void SetMainWindow(Dialog* window) { mainWindow_ = window; }

 private:
  std::string title_;
  Dialog* mainWindow_ = nullptr;
};

class CzorbinApp : public WinApp {
 public:
  bool InitInstance() override;
};

}  // namespace zorbin::app
