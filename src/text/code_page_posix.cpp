#include <iconv.h>

#include <cerrno>
#include <string>

#include "text/code_page.h"

namespace zorbin {
namespace {

// glibc knows the Windows code pages as "CP<number>".
std::string IconvName(int codePage) {
  return codePage == 65001 ? std::string("UTF-8") : "CP" + std::to_string(codePage);
}

bool IsAscii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Without //TRANSLIT glibc stops at the first character the target lacks
// instead of writing '?' for it.
std::optional<std::string> Convert(std::string_view text, const std::string& to,
                                   const std::string& from) {
  if (IsAscii(text)) return std::string(text);
  iconv_t cd = ::iconv_open(to.c_str(), from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out(text.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  char* outPos = out.data();
  size_t outLeft = out.size();
  size_t irreversible = ::iconv(cd, &in, &inLeft, &outPos, &outLeft);
  // A stateful code page ends with its shift back to the initial state.
  if (irreversible != static_cast<size_t>(-1))
    irreversible = ::iconv(cd, nullptr, nullptr, &outPos, &outLeft);
  ::iconv_close(cd);
  if (irreversible != 0 || inLeft != 0) return std::nullopt;
  out.resize(out.size() - outLeft);
  return out;
}

}  // namespace

std::optional<std::string> SystemUtf8FromCodePage(const GameText& narrow, int codePage) {
  return Convert(narrow.view(), "UTF-8", IconvName(codePage));
}

std::optional<GameText> SystemCodePageFromUtf8(std::string_view utf8, int codePage) {
  std::optional<std::string> narrow = Convert(utf8, IconvName(codePage), "UTF-8");
  if (!narrow) return std::nullopt;
  return GameText(std::move(*narrow));
}

bool SystemCodePageKnown(int codePage) {
  if (codePage <= 0) return false;
  iconv_t cd = ::iconv_open("UTF-8", IconvName(codePage).c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  ::iconv_close(cd);
  return true;
}

}  // namespace zorbin
