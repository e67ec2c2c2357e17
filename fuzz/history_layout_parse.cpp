// Any bytes as the restore layout of an archive ("K\layout" in an entry's
// restore data). ParseLayout never crashes and raises nothing but
// HistoryError; what it accepts covers the old file exactly (segments of
// non-zero length adding up to its old length) and formats back to the very
// same bytes.
#include <vector>

#include "fuzz_support.h"
#include "history/history.h"

using namespace zorbin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RestoreLayout layout;
  try {
    layout = ParseLayout(data, size, "0001\\0\\layout");
  } catch (const HistoryError&) {
    return 0;
  }
  uint64_t total = 0;
  for (const RestoreSegment& s : layout.segments) {
    FUZZ_CHECK(s.length > 0);
    total += s.length;
  }
  FUZZ_CHECK(total == layout.oldLength);
  FUZZ_CHECK(layout.KeptBytes() <= layout.oldLength);
  const std::vector<uint8_t> formatted = FormatLayout(layout);
  FUZZ_CHECK(formatted == std::vector<uint8_t>(data, data + size));
  return 0;
}
