// The install records that fail, and the message box each run ends with: the
// same for the engine and for every front end that shows it.
#pragma once

#include <string>
#include <vector>

#include "testsupport/big_builder.h"

namespace zorbin::test {

struct FailedRecordCase {
  std::vector<ScriptRecord> script;
  int steps;  // progress steps taken, the failing record's included
  std::string message;  // "[caption|icon] text"; "<title>" is the program's title
};

// Each script run against a game (`game`, ending in a separator) whose
// data\z.big holds Kit.fsh, from the pack `pack` holding in.pack only.
std::vector<FailedRecordCase> FailedRecordCases(const std::string& pack, const std::string& game);

}  // namespace zorbin::test
