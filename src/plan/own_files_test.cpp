/*
 * Builds game folders of exact lengths on both sides of each limit and looks for the expected
 * limit in the text GameFolderLengthProblem returns.
 */
#include "plan/own_files.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/path_limit.h"

namespace zorbin {
namespace {

// `characters` leaves out the final separator, so 200 gives a string of 201. A backslash at every
// 50th position keeps each folder name under 50 characters.
std::string FolderOf(size_t characters) {
  std::string folder = "C:\\";
  while (folder.size() < characters) folder += (folder.size() % 50 == 0 ? '\\' : 'g');
  return folder + "\\";
}

TEST(OwnFilesTest, TheLongestOwnNameIsTheJournalBeingWritten) {
  EXPECT_EQ(LongestOwnFileName(),
            std::string("zorbin-history\\0001.journal.zorbin-tmp-ffffffff-4294967295").size());
}

// Windows opens paths of 259 characters: its limit for a game folder is far
// below the game's own 254; elsewhere only the game's counts.
TEST(OwnFilesTest, AGameFolderTooLongIsToldWithTheLimit) {
  const bool windows = LongestOpenablePath() != 0;
  // The longest own name is 58 characters. On Windows a folder of 200 needs 201 + 58 = 259 and
  // just fits, while 201 needs 260. At 255 the game's limit answers on every system, because it is
  // tested first.
  struct Case {
    size_t characters;
    std::string problem;  // "" when it fits
  } cases[] = {
      {200, ""},
      {201, windows ? "at most 200 characters" : ""},
      {240, windows ? "need up to 59 more, and Windows opens no path longer than 259" : ""},
      {254, windows ? "at most 200 characters" : ""},
      {255, "the game takes a folder of at most 254"},
  };
  for (const Case& c : cases) {
    const std::string folder = FolderOf(c.characters);
    ASSERT_EQ(folder.size(), c.characters + 1);
    const std::string problem = GameFolderLengthProblem(folder);
    if (c.problem.empty()) {
      EXPECT_EQ(problem, "") << c.characters;
    } else {
      EXPECT_NE(problem.find(c.problem), std::string::npos) << c.characters << ": " << problem;
      EXPECT_NE(problem.find(" is " + std::to_string(c.characters) + " characters long"),
                std::string::npos)
          << problem;
    }
  }
}

}  // namespace
}  // namespace zorbin
