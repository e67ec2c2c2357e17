#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "platform/console_win32.h"
#include "platform/host_path.h"

namespace zorbin {
namespace {

// The C library writes standard output and error with WriteFile, which hands a
// console the bytes to show in its OEM code page. To show ANSI text right
// without touching every place that prints, the descriptors of the streams
// that are consoles are pointed at one pipe (one, so that what goes to stdout
// and stderr keeps its order), and a thread turns what comes out of it into
// UTF-16 for WriteConsoleW.
struct Redirect {
  bool active = false;
  bool isConsole[3] = {false, false, false};  // by descriptor, as found at start
  int saved[3] = {-1, -1, -1};                 // the console descriptors, to put back
  HANDLE console = nullptr;
  HANDLE reader = nullptr;
  HANDLE thread = nullptr;
};
Redirect redirect;

bool HandleIsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

void WriteWide(HANDLE console, const std::wstring& text) {
  size_t done = 0;
  while (done < text.size()) {
    // Old consoles refuse very long writes; a few thousand characters is safe.
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(text.size() - done, 8192));
    DWORD written = 0;
    if (!WriteConsoleW(console, text.data() + done, chunk, &written, nullptr) || written == 0) return;
    done += written;
  }
}

DWORD WINAPI Pump(void*) {
  std::vector<char> buffer(8192);
  AnsiDecoder decoder;
  for (;;) {
    DWORD got = 0;
    // Only a failed read (the pipe is broken: every writer is gone) ends it; a
    // read of no bytes is what a writer's write of no bytes gives.
    if (!ReadFile(redirect.reader, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr))
      break;
    if (got == 0) continue;
    WriteWide(redirect.console, decoder.Decode(buffer.data(), got));
  }
  return 0;
}

// NUL, where output is thrown away: a character device that is no console.
bool HandleIsNul(HANDLE handle) {
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_CHAR &&
         !HandleIsConsole(handle);
}

}  // namespace

ConsoleOutput::ConsoleOutput() {
  // The C library takes NUL for a terminal and writes to it a byte at a time
  // (under Wine, each a round trip through its server: a summary line costs
  // milliseconds); buffered, it goes in a few writes, and no one sees when.
  for (std::FILE* stream : {stdout, stderr}) {
    if (HandleIsNul(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)))))
      std::setvbuf(stream, nullptr, _IOFBF, 4096);
  }
  redirect.isConsole[1] = HandleIsConsole(GetStdHandle(STD_OUTPUT_HANDLE));
  redirect.isConsole[2] = HandleIsConsole(GetStdHandle(STD_ERROR_HANDLE));
  if (!redirect.isConsole[1] && !redirect.isConsole[2]) return;
  HANDLE reader = nullptr, writer = nullptr;
  if (!CreatePipe(&reader, &writer, nullptr, 0)) return;
  // Text mode, as the console descriptors were: "\n" goes out as "\r\n".
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(writer), _O_WRONLY | _O_TEXT);
  if (fd < 0) {
    CloseHandle(reader);
    CloseHandle(writer);
    return;
  }
  std::fflush(stdout);
  std::fflush(stderr);
  for (int stream : {1, 2}) {
    if (!redirect.isConsole[stream]) continue;
    redirect.saved[stream] = _dup(stream);
    _dup2(fd, stream);
  }
  _close(fd);
  // _dup2 closed the handle the descriptor had; its copy stays open until the end.
  redirect.console =
      reinterpret_cast<HANDLE>(_get_osfhandle(redirect.saved[redirect.isConsole[1] ? 1 : 2]));
  redirect.reader = reader;
  redirect.thread = CreateThread(nullptr, 0, Pump, nullptr, 0, nullptr);
  if (redirect.thread == nullptr) {
    // No thread to empty the pipe: put the console back as it was.
    for (int stream : {1, 2}) {
      if (redirect.saved[stream] < 0) continue;
      _dup2(redirect.saved[stream], stream);
      _close(redirect.saved[stream]);
      redirect.saved[stream] = -1;
    }
    CloseHandle(reader);
    redirect.reader = nullptr;
    return;
  }
  redirect.active = true;
}

ConsoleOutput::~ConsoleOutput() {
  if (!redirect.active) return;
  std::fflush(stdout);
  std::fflush(stderr);
  // Putting the console descriptors back closes the last ends of the pipe the
  // program writes to: the thread reads what is left, then the end of it. The
  // saved descriptors stay open until then: the thread writes through one.
  for (int stream : {1, 2})
    if (redirect.saved[stream] >= 0) _dup2(redirect.saved[stream], stream);
  WaitForSingleObject(redirect.thread, INFINITE);
  for (int stream : {1, 2}) {
    if (redirect.saved[stream] < 0) continue;
    _close(redirect.saved[stream]);
    redirect.saved[stream] = -1;
  }
  CloseHandle(redirect.thread);
  CloseHandle(redirect.reader);
  redirect.active = false;
}

namespace {

// How many bytes of `bytes` form whole characters: a lead byte of a
// double-byte code page, or the start of a UTF-8 sequence, that ends it waits.
size_t WholeCharacters(std::string_view bytes, unsigned codePage, bool utf8) {
  size_t whole = 0;
  while (whole < bytes.size()) {
    const auto b = static_cast<BYTE>(bytes[whole]);
    size_t step = 1;
    if (utf8) step = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    // Whether the last byte is a lead byte standing alone shows only when
    // walking the characters from the start: a trail byte can have a lead
    // byte's value.
    else if (IsDBCSLeadByteEx(codePage, b)) step = 2;
    if (whole + step > bytes.size()) break;
    whole += step;
  }
  return whole;
}

std::wstring Widen(std::string_view bytes, unsigned codePage) {
  if (bytes.empty()) return {};
  const int n = MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(), n);
  return wide;
}

}  // namespace

std::wstring AnsiDecoder::Decode(const char* data, size_t count) {
  const std::string bytes = pending_ + std::string(data, count);
  pending_.clear();
  std::wstring out;
  // A name the code page cannot hold comes as UTF-8 between two marks
  // (wide_path_win32.h); the marks themselves are not shown.
  size_t start = 0;
  for (;;) {
    const size_t mark = bytes.find(kVerbatimHostMark, start);
    const std::string_view piece = std::string_view(bytes).substr(start, mark == std::string::npos ? mark : mark - start);
    const unsigned codePage = inUtf8_ ? CP_UTF8 : codePage_;
    if (mark == std::string::npos) {
      const size_t whole = WholeCharacters(piece, codePage_, inUtf8_);
      pending_ = std::string(piece.substr(whole));
      return out + Widen(piece.substr(0, whole), codePage);
    }
    out += Widen(piece, codePage);
    inUtf8_ = !inUtf8_;
    start = mark + 1;
  }
}

bool IsTerminal(std::FILE* stream) {
  const int fd = _fileno(stream);
  if (redirect.active && fd >= 0 && fd < 3) return redirect.isConsole[fd];
  // _isatty also says yes for NUL and other character devices.
  return HandleIsConsole(reinterpret_cast<HANDLE>(_get_osfhandle(fd)));
}

}  // namespace zorbin
