// How far a long piece of work of the engine has got (an install, an undo),
// for a front end to show: the work begins once with what it is and how many
// steps it counts in all, then advances one step at a time. It may end before
// it has taken them all (a refusal, a failure); whoever started it ends the
// display (InstallUi::Finish), as only the caller knows the message to end it.
#pragma once

#include <string>

namespace zorbin {

class Progress {
 public:
  virtual ~Progress() = default;

  // The work: what it is ("Wait, installing...") and its total of steps.
  virtual void Begin(const std::string& what, int total) = 0;
  // One step further.
  virtual void Advance() = 0;
};

}  // namespace zorbin
