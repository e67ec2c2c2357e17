// A small stand-in for the dialog class of a Windows dialog framework: a
// dialog built from a template resource, with one static dialog procedure that
// finds the C++ object through DWLP_USER and forwards every message to the
// virtual HandleMessage, whose switch plays the part of a message map.
#pragma once

#include <windows.h>

namespace zorbin::app {

class Dialog {
 public:
  explicit Dialog(int templateId) : templateId_(templateId) {}
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;
  // A modeless dialog's window goes with its object.
  virtual ~Dialog();

  // Runs the dialog modally from its template; returns EndDialog's result, or
  // -1 when the window could not be created.
  INT_PTR DoModal(HWND owner);
  // Creates the dialog modeless from an in-memory template (not shown unless
  // the template says WS_VISIBLE). False when the window could not be created.
  bool CreateIndirect(const DLGTEMPLATE* dialogTemplate, HWND owner);

  HWND Window() const { return window_; }
  int TemplateId() const { return templateId_; }

 protected:
  // Called for WM_INITDIALOG; the return value is the dialog procedure's
  // (true: the system sets the focus to the first tab stop).
  virtual bool OnInitDialog();
  // Binds controls to members; runs at the start of OnInitDialog.
  virtual void DoDataExchange() {}
  // The message map. Return true when the message was handled, with *result
  // the value for the sender; false lets the system's dialog handling run.
  virtual bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

  void EndDialog(INT_PTR code);

 private:
  static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  int templateId_;
  HWND window_ = nullptr;
  bool modal_ = false;
};

// The module that holds the resources: the program itself.
HINSTANCE ResourceModule();

}  // namespace zorbin::app
