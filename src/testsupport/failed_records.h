// The install records that fail, and the message box each run ends with: the
// same for the engine and for every front end that shows it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "install/install_ui.h"
#include "testsupport/big_builder.h"

namespace zorbin::test {

// A message box as a line: "[caption|icon] text", "<title>" standing for the
// program's own title (no caption given).
std::string MessageLine(const std::string& text, const std::optional<std::string>& caption, MessageIcon icon);

struct FailedRecordCase {
  std::vector<ScriptRecord> script;
  int steps;  // progress steps taken, the failing record's included
  std::string message;  // as MessageLine writes it
};

// Each script run against a game (`game`, ending in a separator) whose
// data\z.big holds Kit.fsh, from the pack `pack` holding in.pack only.
std::vector<FailedRecordCase> FailedRecordCases(const std::string& pack, const std::string& game);

}  // namespace zorbin::test
