/*
 * A global object takes its title from the program file; WinMain then runs either the undo or the
 * dialog.
 */
#include "app/zorbin_app.h"

#include <commctrl.h>
#include <shlwapi.h>

#include "app/undo_flow.h"
#include "app/zorbin_dlg.h"

namespace zorbin::app {

WinApp::WinApp() {
  char path[MAX_PATH] = {};
  DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  // A length of MAX_PATH means a truncated path; the title then stays empty.
  if (length == 0 || length >= MAX_PATH) return;
  char* name = PathFindFileNameA(path);
  PathRemoveExtensionA(name);
  title_ = name;
}

bool CzorbinApp::InitInstance() {
  InitCommonControls();
  if (AsksForUndo(GetCommandLineA())) {
    RunUndo(Title());
    return false;
  }
  CzorbinDlg dialog(Title());
  SetMainWindow(&dialog);
  dialog.DoModal(nullptr);  // the dialog's result does not matter
  // The dialog is a local, so the pointer must not outlive it.
  SetMainWindow(nullptr);
  return false;
}

}  // namespace zorbin::app

namespace {

zorbin::app::CzorbinApp theApp;

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  theApp.InitInstance();
  return 0;
}
