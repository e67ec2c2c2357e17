// The install run's front end in a terminal, and the undo's progress. A
// message box becomes its caption in square brackets on one line and its
// text, exactly, on the lines after it:
//
//   [ok]
//   Setup complete
//
// on standard output, or on standard error for the stop icon (failures the
// program words itself). The progress dialog becomes a one-line bar on
// standard error, drawn only when that is a terminal.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "install/install_ui.h"

namespace zorbin::cli {

class TerminalUi : public InstallUi {
 public:
  // `title` is the caption of messages that give none. Messages carry the
  // pack's and the game's names in `codePage` (0: host names already).
  TerminalUi(std::string title, bool drawProgress, int codePage);

  void ShowMessage(const std::string& text, const std::optional<std::string>& caption,
                   MessageIcon icon) override;
  // One more line on standard error: "why: <file>: <cause>".
  void ExplainMessage(const std::string& fileAndCause) override;
  // "note: <line>" on standard output.
  void Note(const std::string& line) override;
  // The bar: "<what> [#####.....] 3/10", redrawn in place.
  void Begin(const std::string& what, int total) override;
  void Advance() override;
  // Ends the bar's line, then the message.
  void Finish(bool complete, const std::optional<UiMessage>& message) override;

  // Message boxes shown so far.
  int messages() const { return messages_; }

 private:
  void Draw();
  // Engine text (game text of the code page) for the terminal.
  std::string Displayed(const std::string& text) const;
  std::string title_;
  bool draw_;
  int codePage_;
  bool open_ = false;
  std::string status_;
  int total_ = 0;
  int done_ = 0;
  int messages_ = 0;
  size_t drawn_ = 0;  // length of the bar's line as last drawn
};

// The application's title: the program file's name without folder and extension.
std::string ProgramTitle(const std::string& argv0);

}  // namespace zorbin::cli
