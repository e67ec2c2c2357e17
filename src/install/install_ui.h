// What the install run needs of its front end: message boxes and the progress
// dialog. The Windows program implements it with real windows, the command-line
// program with the terminal, tests with a recorder.
#pragma once

#include <optional>
#include <string>

namespace zorbin {

enum class MessageIcon { kNone, kInformation, kStop };

class InstallUi {
 public:
  virtual ~InstallUi() = default;

  // A blocking message box with one OK button, owned by the main window.
  // No caption: the front end shows the application's title.
  virtual void ShowMessage(const std::string& text, const std::optional<std::string>& caption,
                           MessageIcon icon) = 0;
  // After a message whose words are fixed and say nothing of why (such as
  // "error opening big!!!"): the file and the cause. The Windows program keeps
  // its message boxes as they are and shows nothing more.
  virtual void ExplainMessage(const std::string& /*fileAndCause*/) {}
  // One line on what the run did before it began (such as rolling back an
  // install that was cut off). The Windows program shows nothing.
  virtual void Note(const std::string& /*line*/) {}

  // The progress dialog, in the order the run uses it.
  virtual void OpenProgress() = 0;                        // construct, create modeless, show
  virtual void SetStatusText(const std::string& text) = 0;  // control 1002
  virtual void RedrawProgress() = 0;                      // UpdateWindow
  virtual void SetProgressRange(int upper) = 0;           // 0 .. upper
  virtual void SetProgressStep(int step) = 0;
  virtual void StepProgress() = 0;
  virtual void SetProgressPos(int pos) = 0;
  virtual void CloseProgress() = 0;
};

}  // namespace zorbin
