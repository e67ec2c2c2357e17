/*
 * Converts between code-page bytes and UTF-8 through the Windows API, with UTF-16 as the middle
 * step both ways. Wide reads bytes strictly and Narrow writes them exactly, so a byte or character
 * without a counterpart makes the whole conversion nullopt rather than a changed text.
 */
#include <windows.h>

#include <string>

#include "text/code_page.h"

namespace zorbin {
namespace {

std::optional<std::wstring> Wide(std::string_view text, UINT codePage) {
  // MultiByteToWideChar fails on a length of 0, which would make empty text look invalid.
  if (text.empty()) return std::wstring();
  const int length = static_cast<int>(text.size());
  int n = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
  if (n <= 0) return std::nullopt;
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), length, wide.data(), n);
  return wide;
}

// No best fit ("Ŝ" as "S") and no default character: either exact or nothing.
std::optional<std::string> Narrow(const std::wstring& wide, UINT codePage) {
  if (wide.empty()) return std::string();
  const int length = static_cast<int>(wide.size());
  const bool utf8 = codePage == CP_UTF8;
  BOOL usedDefault = FALSE;
  // For CP_UTF8 the call fails when given the no-best-fit flag or a used-default pointer, so both
  // are left out.
  DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
  BOOL* used = utf8 ? nullptr : &usedDefault;
  int n = WideCharToMultiByte(codePage, flags, wide.data(), length, nullptr, 0, nullptr, used);
  if (n <= 0 || usedDefault) return std::nullopt;
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(codePage, flags, wide.data(), length, out.data(), n, nullptr, used);
  if (usedDefault) return std::nullopt;
  return out;
}

}  // namespace

std::optional<std::string> SystemUtf8FromCodePage(const GameText& narrow, int codePage) {
  std::optional<std::wstring> wide = Wide(narrow.view(), static_cast<UINT>(codePage));
  if (!wide) return std::nullopt;
  return Narrow(*wide, CP_UTF8);
}

std::optional<GameText> SystemCodePageFromUtf8(std::string_view utf8, int codePage) {
  std::optional<std::wstring> wide = Wide(utf8, CP_UTF8);
  if (!wide) return std::nullopt;
  std::optional<std::string> narrow = Narrow(*wide, static_cast<UINT>(codePage));
  if (!narrow) return std::nullopt;
  return GameText(std::move(*narrow));
}

bool SystemCodePageKnown(int codePage) {
  // 0 is CP_ACP, the system's own choice of code page, and so no fixed one.
  return codePage > 0 && IsValidCodePage(static_cast<UINT>(codePage)) != 0;
}

}  // namespace zorbin
