// The run's message boxes: a text, a caption, no icon or the system's
// information or stop icon, one OK button, owned by the main window (or
// top-level), blocking until closed, laid out as the system's own message box
// lays out one with an OK button.
//
// It is the program's own dialog rather than MessageBox because a box can then
// be made ahead of time: the system's box builds a window and ten buttons,
// hides nine of them and measures its fonts when it is asked for, a round of
// messages with the X server for each under Wine, and the player waits for all
// of it after the last byte of an install is written. Made hidden while the
// run works, the box only takes its text and shows when it is needed; laid
// out ahead for the message a run most likely ends with, it only shows.
#pragma once

#include <windows.h>

#include <string>

#include "app/win_handles.h"
#include "install/install_ui.h"

namespace zorbin::app {

class OkMessageBox {
 public:
  OkMessageBox() = default;
  ~OkMessageBox();
  OkMessageBox(const OkMessageBox&) = delete;
  OkMessageBox& operator=(const OkMessageBox&) = delete;

  // Makes the window, hidden, owned by `owner` (null: a top-level window), on
  // the calling thread, which runs the box later. False when it cannot be made.
  bool Create(HWND owner);
  // Lays out the message, still hidden; Run with the same message then only
  // shows it.
  void Prepare(const std::string& text, const std::string& caption, MessageIcon icon);
  // Lays out `text` (unless it was prepared), shows the box and runs it until
  // it is closed (OK, Enter, Esc or the close box), the owner disabled
  // meanwhile as a modal box has it. Once: the window is gone afterwards.
  void Run(const std::string& text, const std::string& caption, MessageIcon icon);

  HWND Window() const { return window_; }

 private:
  static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void Layout(const std::string& text, bool withIcon);

  HWND window_ = nullptr;
  HWND owner_ = nullptr;
  UniqueFont font_;
  bool done_ = false;
  bool prepared_ = false;
  std::string preparedText_, preparedCaption_;
  MessageIcon preparedIcon_ = MessageIcon::kNone;
};

// The box for a run's message, made and run at once: MessageBox's place for a
// box nobody made ahead of time.
void ShowOkMessageBox(HWND owner, const std::string& text, const std::string& caption, MessageIcon icon);

}  // namespace zorbin::app
