#include "text/printable.h"

#include <gtest/gtest.h>

namespace zorbin {
namespace {

TEST(Printable, EscapesControlCharactersAndKeepsTheRest) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"kits.data", "kits.data"},
      {"a\x1b[2Jb\x07.data", "a\\x1B[2Jb\\x07.data"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"line\r\nbreak\x7f", "line\\x0D\\x0Abreak\\x7F"},
      {"data\\kits\\x.fsh", "data\\kits\\\\x.fsh"},  // not to be read as an escape
      {"Spiele \xdc", "Spiele \xdc"},                  // code-page letters stay
  };
  for (const auto& c : cases) EXPECT_EQ(Printable(c.in), c.out) << c.out;
}

}  // namespace
}  // namespace zorbin
