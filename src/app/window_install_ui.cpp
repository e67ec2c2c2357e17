#include "app/window_install_ui.h"

#include <cstdlib>

#include "app/resource.h"

namespace zorbin::app {

WindowInstallUi::WindowInstallUi(HWND owner, std::string title) : owner_(owner), title_(std::move(title)) {
#if defined(ZORBIN_TEST_HOOKS)
  char value[32] = {};
  DWORD length = GetEnvironmentVariableA("ZORBIN_TEST_PAUSE_MS", value, sizeof value);
  if (length > 0 && length < sizeof value) pauseMs_ = static_cast<DWORD>(std::strtoul(value, nullptr, 10));
#endif
}

WindowInstallUi::~WindowInstallUi() = default;

void WindowInstallUi::ShowMessage(const std::string& text, const std::optional<std::string>& caption,
                                  MessageIcon icon) {
  UINT type = MB_OK;
  if (icon == MessageIcon::kInformation) type |= MB_ICONINFORMATION;
  if (icon == MessageIcon::kStop) type |= MB_ICONSTOP;
  uiThread_.Call([&] { MessageBoxA(owner_, text.c_str(), caption ? caption->c_str() : title_.c_str(), type); });
}

bool WindowInstallUi::AskYesNo(const std::string& text) {
  bool yes = false;
  uiThread_.Call([&] { yes = MessageBoxA(owner_, text.c_str(), title_.c_str(), MB_YESNO | MB_ICONQUESTION) == IDYES; });
  return yes;
}

void WindowInstallUi::OpenProgress() {
  uiThread_.Call([&] {
    waitDlg_ = std::make_unique<CWaitDlg>();
    waitDlg_->Create(owner_);
    if (waitDlg_->Window()) ShowWindow(waitDlg_->Window(), SW_SHOWNORMAL);
  });
}

void WindowInstallUi::SetStatusText(const std::string& text) {
  uiThread_.Call([&] {
    if (waitDlg_ && waitDlg_->Window()) SetDlgItemTextA(waitDlg_->Window(), IDC_STATUS, text.c_str());
  });
}

void WindowInstallUi::RedrawProgress() {
  uiThread_.Call([&] {
    if (waitDlg_ && waitDlg_->Window()) UpdateWindow(waitDlg_->Window());
  });
  TestPause();
}

void WindowInstallUi::SetProgressRange(int upper) {
  uiThread_.Call([&] {
    if (waitDlg_) waitDlg_->progressBar.SetRange(0, upper);
  });
}

void WindowInstallUi::SetProgressStep(int step) {
  uiThread_.Call([&] {
    if (waitDlg_) waitDlg_->progressBar.SetStep(step);
  });
}

void WindowInstallUi::StepProgress() {
  uiThread_.Call([&] {
    if (waitDlg_) waitDlg_->progressBar.StepIt();
  });
  TestPause();
}

void WindowInstallUi::SetProgressPos(int pos) {
  uiThread_.Call([&] {
    if (waitDlg_) waitDlg_->progressBar.SetPos(pos);
  });
  TestPause();
}

void WindowInstallUi::CloseProgress() {
  uiThread_.Call([&] { waitDlg_.reset(); });
}

// On the thread that asked for the change: the window's thread goes on
// answering meanwhile.
void WindowInstallUi::TestPause() const {
  if (pauseMs_ != 0) Sleep(pauseMs_);
}

}  // namespace zorbin::app
