#include <windows.h>

#include "text/code_page.h"
#include "platform/host_name.h"

namespace zorbin {
namespace {

int AnsiCodePage() { return static_cast<int>(GetACP()); }

std::optional<std::wstring> WideOfAnsi(std::string_view text) {
  if (text.empty()) return std::wstring();
  const int length = static_cast<int>(text.size());
  const int n = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
  if (n <= 0) return std::nullopt;
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), length, wide.data(), n);
  return wide;
}

std::u16string_view Units(const std::wstring& wide) {
  return {reinterpret_cast<const char16_t*>(wide.data()), wide.size()};
}

// Text of one code page in another, exactly or not at all.
std::optional<std::string> Recode(std::string_view text, int from, int to) {
  if (from == to) return std::string(text);
  std::optional<std::string> utf8 = Utf8FromCodePage(text, from);
  if (!utf8) return std::nullopt;
  return CodePageFromUtf8(*utf8, to);
}

}  // namespace

int HostCodePage() { return AnsiCodePage(); }

std::filesystem::path FsPathOfHostPath(const std::string& hostPath) {
  // Every byte string is text of a single-byte code page; for a multi-byte one
  // a broken sequence is left to fail where the path is opened.
  if (std::optional<std::wstring> wide = WideOfAnsi(hostPath)) return std::filesystem::path(*wide);
  return std::filesystem::path(hostPath);
}

std::optional<std::string> HostPathOfFsPath(const std::filesystem::path& path) {
  return CodePageFromUtf16(Units(path.native()), AnsiCodePage());
}

std::optional<std::string> HostPathOfUtf8(std::string_view utf8) {
  return CodePageFromUtf8(utf8, AnsiCodePage());
}

std::optional<std::string> GameNameOfHostName(const std::filesystem::path& name, int codePage) {
  return CodePageFromUtf16(Units(name.native()), codePage);
}

std::optional<std::string> HostNameOfGameName(std::string_view name, int codePage) {
  return Recode(name, codePage, AnsiCodePage());
}

std::optional<std::string> GameTextOfArgument(std::string_view text, int codePage) {
  return Recode(text, AnsiCodePage(), codePage);
}

std::string PrintableGameText(std::string_view name, int codePage) {
  if (std::optional<std::string> ansi = Recode(name, codePage, AnsiCodePage())) return *ansi;
  // The UTF-8 form with \xNN for what is no character, then as far as the ANSI
  // code page has it.
  const std::string shown = DisplayFromCodePage(name, codePage);
  if (std::optional<std::string> ansi = CodePageFromUtf8(shown, AnsiCodePage())) return *ansi;
  std::string ascii;
  for (char c : shown) ascii += static_cast<unsigned char>(c) < 0x80 ? c : '?';
  return ascii;
}

}  // namespace zorbin
