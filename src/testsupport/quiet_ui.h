// A front end for tests that only care how a run ended: it keeps the text of
// the last message box and ignores the progress dialog.
#pragma once

#include <optional>
#include <string>

#include "install/install_ui.h"

namespace zorbin::test {

class QuietUi : public InstallUi {
 public:
  std::string last;
  void ShowMessage(const std::string& text, const std::optional<std::string>&, MessageIcon) override {
    last = text;
  }
  void OpenProgress() override {}
  void SetStatusText(const std::string&) override {}
  void RedrawProgress() override {}
  void SetProgressRange(int) override {}
  void SetProgressStep(int) override {}
  void StepProgress() override {}
  void SetProgressPos(int) override {}
  void CloseProgress() override {}
};

}  // namespace zorbin::test
