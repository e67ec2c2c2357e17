#include <windows.h>

#include "text/code_page.h"
#include "platform/host_name.h"
#include "platform/host_path.h"
#include "platform/wide_path_win32.h"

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

std::wstring WideOfUtf8(std::string_view text) {
  if (text.empty()) return std::wstring();
  const int length = static_cast<int>(text.size());
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(), n);
  return wide;
}

std::string Utf8OfWide(std::wstring_view wide) {
  return Utf8FromUtf16({reinterpret_cast<const char16_t*>(wide.data()), wide.size()}).value_or(std::string());
}

}  // namespace

int HostCodePage() { return AnsiCodePage(); }

std::wstring WidePath(const std::string& hostPath) {
  std::wstring wide;
  bool marked = false;
  size_t start = 0;
  for (size_t i = 0; i <= hostPath.size(); ++i) {
    if (i < hostPath.size() && hostPath[i] != kVerbatimHostMark) continue;
    const std::string_view part = std::string_view(hostPath).substr(start, i - start);
    if (marked) {
      wide += WideOfUtf8(part);
    } else if (std::optional<std::wstring> ansi = WideOfAnsi(part)) {
      wide += *ansi;
    } else {
      // A broken sequence of a multi-byte code page is left to fail where the
      // path is opened.
      for (char c : part) wide += static_cast<wchar_t>(static_cast<unsigned char>(c));
    }
    marked = !marked;
    start = i + 1;
  }
  return wide;
}

std::string HostPathOfWide(const std::wstring& wide) {
  std::string path;
  size_t start = 0;
  for (size_t i = 0; i <= wide.size(); ++i) {
    if (i < wide.size() && wide[i] != L'\\' && wide[i] != L'/') continue;
    const std::wstring_view name = std::wstring_view(wide).substr(start, i - start);
    // The ANSI code page's bytes are the host's narrow text.
    if (std::optional<GameText> ansi =
            CodePageFromUtf16({reinterpret_cast<const char16_t*>(name.data()), name.size()}, AnsiCodePage())) {
      path += ansi->bytes();
    } else {
      path += kVerbatimHostMark + Utf8OfWide(name) + kVerbatimHostMark;
    }
    if (i < wide.size()) path += static_cast<char>(wide[i]);
    start = i + 1;
  }
  return path;
}

std::filesystem::path FsPathOfHostPath(const std::string& hostPath) {
  return std::filesystem::path(WidePath(hostPath));
}

// The system's narrow text is the ANSI code page's bytes: what the code page
// functions make of Unicode, taken as system text.
std::optional<std::string> HostPathOfFsPath(const std::filesystem::path& path) {
  return HostPathOfWide(path.native());
}

std::optional<std::string> HostPathOfUtf8(std::string_view utf8) {
  // A manifest may name a file the ANSI code page cannot hold.
  return HostPathOfWide(WideOfUtf8(utf8));
}

std::optional<GameText> GameNameOfHostName(const std::filesystem::path& name, int codePage) {
  return CodePageFromUtf16(Units(name.native()), codePage);
}

std::optional<std::string> HostNameOfGameName(const GameText& name, int codePage) {
  const int ansi = AnsiCodePage();
  if (codePage == ansi) return name.bytes();
  std::optional<std::string> utf8 = Utf8FromCodePage(name, codePage);
  if (!utf8) return std::nullopt;
  std::optional<GameText> out = CodePageFromUtf8(*utf8, ansi);
  if (!out) return std::nullopt;
  return out->bytes();
}

// The ANSI code page's bytes are text of that code page, which is what the
// conversions read them as.
std::optional<GameText> GameTextOfArgument(std::string_view text, int codePage) {
  // A word the ANSI code page could not hold has its letters marked; the
  // game's code page may hold them all the same.
  if (text.find(kVerbatimHostMark) != std::string_view::npos) {
    const std::wstring wide = WidePath(std::string(text));
    return CodePageFromUtf16(Units(wide), codePage);
  }
  const int ansi = AnsiCodePage();
  GameText asAnsi{std::string(text)};
  if (codePage == ansi) return asAnsi;
  std::optional<std::string> utf8 = Utf8FromCodePage(asAnsi, ansi);
  if (!utf8) return std::nullopt;
  return CodePageFromUtf8(*utf8, codePage);
}

std::string PrintableGameText(const GameText& name, int codePage) {
  if (std::optional<std::string> ansi = HostNameOfGameName(name, codePage)) return *ansi;
  // The UTF-8 form with \xNN for what is no character, then as far as the ANSI
  // code page has it.
  const std::string shown = DisplayFromCodePage(name, codePage);
  if (std::optional<GameText> ansi = CodePageFromUtf8(shown, AnsiCodePage())) return ansi->bytes();
  std::string ascii;
  for (char c : shown) ascii += static_cast<unsigned char>(c) < 0x80 ? c : '?';
  return ascii;
}

}  // namespace zorbin
