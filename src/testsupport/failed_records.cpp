/*
 * Pairs failing install scripts with the step count and message line expected of each, so
 * different front ends can be checked against one table.
 */
#include "testsupport/failed_records.h"

namespace zorbin::test {

std::string MessageLine(const std::string& text, const std::optional<std::string>& caption, MessageIcon icon) {
  const char* icons[] = {"none", "information", "stop"};
  // The icon's value is the index, so the enum must keep this order, starting at 0.
  return "[" + (caption ? *caption : std::string("<title>")) + "|" + icons[static_cast<int>(icon)] + "] " + text;
}

std::vector<FailedRecordCase> FailedRecordCases(const std::string& pack, const std::string& game) {
  constexpr uint8_t kLoose = 0, kArchive = 1, kAdd = 0, kReplace = 1;
  const std::string& g = game;
  // The pack holds only in.pack, so a.txt and a.fsh are missing from it. IN.PACK differs from that
  // name only in case and expects another message, captioned with the archive's path.
  return {
      {{{"a.txt", "", kLoose, 0}}, 1, "[<title>|none] error #1\nFile no found in files.data!!!"},
      {{{"in.pack", "data\\none.big", kArchive, kAdd}}, 1, "[<title>|none] error opening big!!!"},
      {{{"a.fsh", "data\\z.big", kArchive, kAdd}}, 1,
       "[" + pack + "|none] " + g + "data\\z.big\nOperation: adda.fsh"},
      {{{"a.fsh", "data\\z.big", kArchive, kReplace}}, 1,
       "[<title>|none] " + g +
           "data\\z.big\nOperation: replace\n\t\t\t\t\t\t\tfile not exists in files.data\na.fsh"},
      {{{"IN.PACK", "data\\z.big", kArchive, kReplace}}, 1,
       "[" + g + "data\\z.big|none] " + g + "data\\z.big\nIN.PACK"},
      // The third of three records fails: two steps went before it.
      {{{"in.pack", "", kLoose, 0}, {"in.pack", "", kLoose, 0}, {"gone", "", kLoose, 0}}, 3,
       "[<title>|none] error #1\nFile no found in files.data!!!"},
  };
}

}  // namespace zorbin::test
