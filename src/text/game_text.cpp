/*
 * Builds the whole quoted form in a string first, byte by byte: 0x20 to 0x7E stay and 0xF6 becomes
 * \xF6.
 */
#include "text/game_text.h"

#include <ostream>

#include "text/hex_digits.h"

namespace zorbin {

void PrintTo(const GameText& text, std::ostream* out) {
  std::string shown;
  for (char c : text.bytes()) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F) {
      shown += c;
    } else {
      AppendEscapedByte(shown, b);
    }
  }
  *out << "GameText(\"" << shown << "\")";
}

}  // namespace zorbin
