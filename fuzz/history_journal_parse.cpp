// Any bytes as an install history journal. ParseJournal never crashes and
// raises nothing but HistoryError; what it accepts formats to a journal that
// parses to the same entry, and formatting that again gives the same text.
//
// Input: a first byte with bit 0 set makes the rest the journal as it is. Else
// the rest is the journal's body and its "check" line is appended, so that the
// fuzzer gets past the check into the fields (a journal the program wrote
// itself always has a right one).
#include <string>

#include "fuzz_support.h"
#include "history/history.h"
#include "platform/content_hash.h"

using namespace zorbin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  if ((data[0] & 1) == 0) {
    const std::string id = IdOfBytes(text.data(), text.size()).ToText();
    text += "check " + id.substr(id.find(':') + 1) + "\n";
  }
  HistoryEntry entry;
  try {
    entry = ParseJournal(text, "0001");
  } catch (const HistoryError&) {
    return 0;
  }
  const std::string formatted = FormatJournal(entry);
  HistoryEntry again;
  bool reparsed = true;
  try {
    again = ParseJournal(formatted, "0001");
  } catch (const HistoryError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    reparsed = false;
  }
  FUZZ_CHECK(reparsed);
  FUZZ_CHECK(FormatJournal(again) == formatted);
  FUZZ_CHECK(again.files.size() == entry.files.size());
  for (const HistoryFile& f : again.files) FUZZ_CHECK(!f.relative.empty());
  return 0;
}
