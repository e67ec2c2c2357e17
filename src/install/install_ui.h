// What the install run needs of its front end, in the run's own terms: it
// tells the player things (messages, notes), and it does one long piece of
// work that begins with a total of steps, advances step by step and finishes,
// complete or not, with the message that ends the run. The Windows program
// shows that with its progress dialog and message boxes, the command-line
// program on the terminal, tests with a recorder.
#pragma once

#include <optional>
#include <string>

namespace zorbin {

enum class MessageIcon { kNone, kInformation, kStop };

// A message to the player: its words, its caption (none: the front end shows
// the application's title) and its icon.
struct UiMessage {
  std::string text;
  std::optional<std::string> caption;
  MessageIcon icon = MessageIcon::kNone;
};

class InstallUi {
 public:
  virtual ~InstallUi() = default;

  // A message the player reads and acknowledges before the run goes on.
  virtual void ShowMessage(const std::string& text, const std::optional<std::string>& caption,
                           MessageIcon icon) = 0;
  // After a message whose words are fixed and say nothing of why (such as
  // "error opening big!!!"): the file and the cause. The Windows program keeps
  // its message boxes as they are and shows nothing more.
  virtual void ExplainMessage(const std::string& /*fileAndCause*/) {}
  // One line on what the run did before it began (such as rolling back an
  // install that was cut off). The Windows program shows nothing.
  virtual void Note(const std::string& /*line*/) {}

  // The long work: what it is ("Wait, installing...") and how many steps it
  // counts in all; the work may end before it has taken them all.
  virtual void Begin(const std::string& what, int total) = 0;
  // One step further.
  virtual void Advance() = 0;
  // The work is over: `complete` when all of it was done (the front end shows
  // it full, whatever steps were taken), then `message`, if any, as
  // ShowMessage shows it.
  virtual void Finish(bool complete, const std::optional<UiMessage>& message) = 0;
};

}  // namespace zorbin
