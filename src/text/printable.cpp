/*
 * Copies text byte by byte, escaping control characters and keeping code-page bytes.
 */
#include "text/printable.h"

#include "text/hex_digits.h"

namespace zorbin {

std::string Printable(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Unsigned, so that 0xDC is 220 and not a negative number below 0x20.
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f) {
      AppendEscapedByte(out, c);
    } else if (c == '\\' && i + 1 < text.size() && text[i + 1] == 'x') {
      out += "\\\\";
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace zorbin
