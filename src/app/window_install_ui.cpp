#include "app/window_install_ui.h"

#include <algorithm>
#include <cstdlib>

#include "app/resource.h"
#include "platform/host_path.h"

namespace zorbin::app {

namespace {

// The bar is painted at most this often: each paint is a round of messages on
// the window thread, and a run may take thousands of steps a second.
constexpr DWORD kPaintIntervalMs = 50;

}  // namespace

WindowInstallUi::WindowInstallUi(HWND owner, std::string title, WindowThread* windows)
    : ownWindows_(windows ? nullptr : std::make_unique<WindowThread>()),
      windows_(windows ? *windows : *ownWindows_),
      owner_(owner),
      title_(std::move(title)) {
#if defined(ZORBIN_TEST_HOOKS)
  char value[32] = {};
  DWORD length = GetEnvironmentVariableA("ZORBIN_TEST_PAUSE_MS", value, sizeof value);
  if (length > 0 && length < sizeof value) pauseMs_ = static_cast<DWORD>(std::strtoul(value, nullptr, 10));
#endif
}

// A dialog still open (a run that threw past its end) goes now, and no call
// of this run is left on a thread that may outlive it.
WindowInstallUi::~WindowInstallUi() {
  windows_.Call([&] {
    windows_.CancelAfter();
    waitDlg_.reset();
    nextBox_.reset();
  });
}

void WindowInstallUi::WarmUp(WindowThread& windows, HWND owner) {
  windows.Post([owner] {
    CWaitDlg dialog;
    dialog.Create(owner);
  });
}

void WindowInstallUi::ShowMessage(const std::string& text, const std::optional<std::string>& caption,
                                  MessageIcon icon) {
  windows_.Call([&] {
    const std::string& shownCaption = caption ? *caption : title_;
    if (std::unique_ptr<OkMessageBox> box = std::move(nextBox_); box && box->Window()) {
      box->Run(text, shownCaption, icon);
    } else {
      ShowOkMessageBox(owner_, text, shownCaption, icon);
    }
  });
}

void WindowInstallUi::ExplainMessage(const std::string& fileAndCause) {
  std::string text = fileAndCause;
  std::erase(text, kVerbatimHostMark);
  if (text.empty()) return;
  ShowMessage(text, std::nullopt, MessageIcon::kInformation);
}

bool WindowInstallUi::AskYesNo(const std::string& text) {
  bool yes = false;
  windows_.Call([&] { yes = MessageBoxA(owner_, text.c_str(), title_.c_str(), MB_YESNO | MB_ICONQUESTION) == IDYES; });
  return yes;
}

// The progress dialog's operations are posted to the window thread, which
// carries them out in the order they were asked for: the run does not wait
// for a window to be made, painted or destroyed (under Wine each is a round of
// messages with the X server). Only a message box, which returns what the
// player did, is waited for; it is asked for after the operations before it,
// so it follows them on the thread.
void WindowInstallUi::OpenProgress() {
  position_ = 0;
  closing_ = false;
  windows_.Post([this] {
    waitDlg_ = std::make_unique<CWaitDlg>();
    waitDlg_->Create(owner_);
    if (waitDlg_->Window()) ShowWindow(waitDlg_->Window(), SW_SHOWNORMAL);
    lastPaint_ = GetTickCount() - kPaintIntervalMs;
  });
}

void WindowInstallUi::SetStatusText(const std::string& text) {
  windows_.Post([this, text] {
    if (waitDlg_ && waitDlg_->Window()) SetDlgItemTextA(waitDlg_->Window(), IDC_STATUS, text.c_str());
  });
}

void WindowInstallUi::RedrawProgress() {
  windows_.Post([this] {
    if (waitDlg_ && waitDlg_->Window()) UpdateWindow(waitDlg_->Window());
    // Once the dialog shows, the box that will end the run is made, hidden,
    // while the run works: the player does not wait for it at the end.
    if (!nextBox_) {
      nextBox_ = std::make_unique<OkMessageBox>();
      if (!nextBox_->Create(owner_)) nextBox_.reset();
      else if (expected_)
        nextBox_->Prepare(expected_->text, expected_->caption ? *expected_->caption : title_, expected_->icon);
    }
  });
  TestPause();
}

void WindowInstallUi::SetProgressRange(int upper) {
  windows_.Post([this, upper] {
    if (waitDlg_) waitDlg_->progressBar.SetRange(0, upper);
  });
}

void WindowInstallUi::SetProgressStep(int step) {
  step_ = step;
  windows_.Post([this, step] {
    if (waitDlg_) waitDlg_->progressBar.SetStep(step);
  });
}

void WindowInstallUi::StepProgress() {
  position_ += step_;
  PostPosition();
  TestPause();
}

void WindowInstallUi::SetProgressPos(int pos) {
  position_ = pos;
  PostPosition();
  TestPause();
}

void WindowInstallUi::PostPosition() {
  if (positionPosted_.exchange(true)) return;  // the posted paint shows this one too
  windows_.Post([this] {
    if (paintWaiting_ || closing_) return;
    const DWORD since = GetTickCount() - lastPaint_;
    if (since >= kPaintIntervalMs) {
      PaintPosition();
      return;
    }
    paintWaiting_ = true;
    windows_.After(kPaintIntervalMs - since, [this] { PaintPosition(); });
  });
}

void WindowInstallUi::PaintPosition() {
  paintWaiting_ = false;
  lastPaint_ = GetTickCount();
  // Cleared before the position is read: a change after this posts again.
  positionPosted_ = false;
  if (waitDlg_) waitDlg_->progressBar.SetPos(position_);
}

void WindowInstallUi::CloseProgress() {
  closing_ = true;
  windows_.Post([this] {
    // The last position first, as the run set it before the close; set, not
    // painted: the window goes at once. (Hiding it first would wait up to
    // 2 s under Wine without a window manager; destroying it does not.)
    if (waitDlg_ && (positionPosted_ || paintWaiting_)) {
      paintWaiting_ = false;
      positionPosted_ = false;
      waitDlg_->progressBar.SetPos(position_, false);
    }
    waitDlg_.reset();
  });
}

// On the thread that asked for the change: the windows answer meanwhile.
void WindowInstallUi::TestPause() const {
  if (pauseMs_ != 0) Sleep(pauseMs_);
}

}  // namespace zorbin::app
