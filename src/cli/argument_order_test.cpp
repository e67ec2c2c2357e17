/*
 * Runs the check on misordered commands against a table of command lines and compares what it
 * returns and prints. Each case goes through one helper that builds an argv, captures standard
 * error around the call and hands back both results. A folder made for the test stands in for the
 * game, so nothing installed is needed.
 */
#include "cli/argument_order.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/install_host.h"
#include "testsupport/temp_dir.h"

namespace zorbin::cli {
namespace {

// What ReportArgumentOrder answers for these words after the program's name:
// whether it took them, and what it printed.
std::pair<bool, std::string> Answered(std::vector<std::string> words) {
  words.insert(words.begin(), kProgramName);
  // These pointers lead into the strings of words, so words must not grow or change until the call
  // is over.
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  testing::internal::CaptureStderr();
  const bool taken = ReportArgumentOrder(static_cast<int>(argv.size()), argv.data());
  return {taken, testing::internal::GetCapturedStderr()};
}

TEST(ArgumentOrder, AnswersTheOrdersPlayersTypeWithTheOneThatWorks) {
  const test::TempDir dir;
  const std::string game = dir.Path("game");
  dir.Write("game/data/zdata_01.big", "BIGF");
  const std::string program = kProgramName;
  struct Case {
    std::vector<std::string> words;
    // Both orders of game and p.data expect the same answer, so the folder must be recognised
    // wherever it stands.
    std::string said;  // "" when the words are left to the parser
  } cases[] = {
      {{"install"}, ""},
      {{"install", "--game", game}, ""},
      {{"--game", game, "install"}, program + " install --game " + game},
      {{"install", game, "p.data"}, program + " install p.data --game " + game},
      {{"install", "p.data", game}, program + " install p.data --game " + game},
      {{"verify", game}, program + " verify --game " + game},
      {{"where"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    const auto [taken, printed] = Answered(c.words);
    EXPECT_EQ(taken, !c.said.empty()) << printed;
    if (!c.said.empty()) {
      EXPECT_NE(printed.find(c.said), std::string::npos) << printed;
    }
  }
}

}  // namespace
}  // namespace zorbin::cli
