// UTF-8, read and written in one place: the host's names on POSIX, manifests,
// Wine's registry files and the captions of a contact sheet all go through
// these, so that every reader agrees on what is a character and what is not.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zorbin {

// One step through UTF-8 text.
struct Utf8Char {
  // The character; for a byte that begins no well-formed sequence, the value
  // of that byte, so that a reader that keeps such bytes as they are can.
  char32_t codePoint = 0;
  // Bytes taken: 1 for a byte that begins no well-formed sequence.
  size_t length = 1;
  // False for such a byte: a stray continuation byte, a lead byte C0, C1 or
  // F5 to FF, a sequence cut short by another byte or by the text's end, an
  // overlong form, a surrogate (U+D800 to U+DFFF) or a code point past
  // U+10FFFF.
  bool valid = true;
};

// The character at text[at]; `at` must be before the end.
Utf8Char DecodeUtf8(std::string_view text, size_t at);

// Appends the shortest form of `c` (no surrogate, at most U+10FFFF).
void AppendUtf8(std::string& out, char32_t c);

// True when the text is well-formed UTF-8 (ASCII is).
bool IsUtf8(std::string_view text);

}  // namespace zorbin
