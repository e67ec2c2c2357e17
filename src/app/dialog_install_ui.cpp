/*
 * Maps the engine's three progress calls onto dialog operations, keeping the total from Begin so
 * that Finish can fill the bar.
 */
#include "app/dialog_install_ui.h"

namespace zorbin::app {

void DialogInstallUi::Begin(const std::string& what, int total) {
  total_ = total;
  OpenProgress();
  SetStatusText(what);
  RedrawProgress();
  SetProgressRange(total);
  SetProgressStep(1);
}

void DialogInstallUi::Advance() { StepProgress(); }

void DialogInstallUi::Finish(bool complete, const std::optional<UiMessage>& message) {
  // An install of 10 records has a range of 14 but steps only 10 times, so the bar is filled here.
  if (complete) SetProgressPos(total_);
  CloseProgress();
  if (message) ShowMessage(message->text, message->caption, message->icon);
}

}  // namespace zorbin::app
