// Narrow text, as a Windows program sees it, is in the system's ANSI code page
// (1252 in Western Europe, 1251 for Cyrillic, 932 for Japanese, ...): registry
// strings read with the "A" functions, the names in an install script and in a
// pack. The host's file names on POSIX are UTF-8, so a narrow name goes through
// the code page on its way to disk, as it does under Wine.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "text/game_text.h"
#include "text/utf8.h"

namespace zorbin {

// What a Windows system without a configured code page (and Wine) uses.
inline constexpr int kDefaultCodePage = 1252;

// Conversions between game text (GameText, bytes of `codePage`) and Unicode,
// with no best fit and no replacement character: nullopt when a byte sequence
// is no character of the code page, or a character has no form in it (or the
// UTF-8 is not well-formed). ASCII passes unchanged in every code page.
std::optional<std::string> Utf8FromCodePage(const GameText& narrow, int codePage);
std::optional<GameText> CodePageFromUtf8(std::string_view utf8, int codePage);
std::optional<GameText> CodePageFromUtf16(std::u16string_view units, int codePage);

// UTF-8 of UTF-16 text; nullopt for an unpaired surrogate.
std::optional<std::string> Utf8FromUtf16(std::u16string_view units);

// True when the system can convert to and from `codePage`.
bool CodePageKnown(int codePage);

// The system's own conversions (iconv on POSIX, MultiByteToWideChar and
// WideCharToMultiByte on Windows), as above. The functions above use them only
// for code pages without a table of their own (code_page_tables.h): the
// multi-byte ones (932, 936, 949, 950) and any others a system may know.
std::optional<std::string> SystemUtf8FromCodePage(const GameText& narrow, int codePage);
std::optional<GameText> SystemCodePageFromUtf8(std::string_view utf8, int codePage);
bool SystemCodePageKnown(int codePage);

// `narrow` (in `codePage`) for showing to a person in UTF-8: bytes that are no
// character of the code page are shown as \xNN.
std::string DisplayFromCodePage(const GameText& narrow, int codePage);

}  // namespace zorbin
