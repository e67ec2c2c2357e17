// What the install run needs of its front end, in the run's own terms: it
// tells the player things (messages, notes), and it does one long piece of
// work (progress.h) that finishes, complete or not, with the message that
// ends the run. An undo's progress goes to the same front end, and its caller
// finishes it. The Windows program shows that with its progress dialog and
// message boxes, the command-line program on the terminal, tests with a
// recorder.
#pragma once

#include <optional>
#include <string>

#include "history/progress.h"

namespace zorbin {

enum class MessageIcon { kNone, kInformation, kStop };

// A message to the player: its words, its caption (none: the front end shows
// the application's title) and its icon.
struct UiMessage {
  std::string text;
  std::optional<std::string> caption;
  MessageIcon icon = MessageIcon::kNone;
};

class InstallUi : public Progress {
 public:
  virtual ~InstallUi() = default;

  // A message the player reads and acknowledges before the run goes on.
  virtual void ShowMessage(const std::string& text, const std::optional<std::string>& caption,
                           MessageIcon icon) = 0;
  // After a message whose words are fixed and say nothing of why (such as
  // "error opening big!!!"), or that name a failure without what to do about
  // it: the file, the cause and what to do. The Windows program keeps its
  // message boxes as they are and shows this in a second box.
  virtual void ExplainMessage(const std::string& /*fileAndCause*/) {}
  // One line on what the run did before it began (such as rolling back an
  // install that was cut off). The Windows program shows nothing.
  virtual void Note(const std::string& /*line*/) {}

  // The work (Progress::Begin, Advance) is over: `complete` when all of it
  // was done (the front end shows it full, whatever steps were taken), then
  // `message`, if any, as ShowMessage shows it.
  virtual void Finish(bool complete, const std::optional<UiMessage>& message) = 0;
};

}  // namespace zorbin
