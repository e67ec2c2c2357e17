// A front end for tests that only care how a run ended: it keeps the text of
// the last message and ignores the progress.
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
  void Begin(const std::string&, int) override {}
  void Advance() override {}
  void Finish(bool, const std::optional<UiMessage>& message) override {
    if (message) ShowMessage(message->text, message->caption, message->icon);
  }
};

}  // namespace zorbin::test
