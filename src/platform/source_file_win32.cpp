#include <windows.h>

#include <cstring>
#include <utility>

#include "platform/atomic_file.h"
#include "platform/error.h"
#include "platform/game_root.h"
#include "platform/source_file.h"
#include "platform/wide_path_win32.h"

namespace zorbin {
namespace {
HANDLE AsHandle(intptr_t value) { return reinterpret_cast<HANDLE>(value); }
}  // namespace

void SourceFile::OpenHandle(const std::string& hostPath) {
  CheckLinksOnTheWay(hostPath, host_, false);
  // Others may read the file meanwhile (the game, a virus scanner), but no one
  // may write to it under the records that refer to it. Delete sharing lets a
  // finished temp file open here be renamed over its target; a file open here
  // cannot be replaced, which is why writers Close first.
  const std::wstring wide = WidePath(hostPath);
  // A temp file's writer still holds it for writing: asking for the
  // sharing above first would only fail (a round trip through Wine's server).
  size_t name = hostPath.size();
  while (name > 0 && hostPath[name - 1] != '\\' && hostPath[name - 1] != '/') --name;
  HANDLE handle = INVALID_HANDLE_VALUE;
  if (!IsTempFileName(hostPath.substr(name)))
    handle = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    // The writer of a temp file still holds it for writing.
    handle = CreateFileW(wide.c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  if (handle == INVALID_HANDLE_VALUE) {
    int err = static_cast<int>(GetLastError());
    throw FileError(path_, "cannot open for reading: " + SystemErrorText(err), err);
  }
  LARGE_INTEGER size;
  if (!GetFileSizeEx(handle, &size)) {
    int err = static_cast<int>(GetLastError());
    CloseHandle(handle);
    throw FileError(path_, "cannot read: " + SystemErrorText(err), err);
  }
  handle_ = reinterpret_cast<intptr_t>(handle);
  size_ = static_cast<uint64_t>(size.QuadPart);
}

namespace {

// A read at an offset through ReadFile needs an OVERLAPPED, and ReadFile
// then names it as the completion value of the read: under Wine every such
// read ends in a round trip to its server to post that completion (about 40
// us, more than the read of a megabyte from the page cache). The same read
// asked of NtReadFile with no completion value and no event is one pread in
// the process. Returns false with `err` (a Win32 code) on failure; `got` 0 at
// the end of the file.
bool ReadAtOffset(HANDLE handle, uint64_t at, uint8_t* out, DWORD want, DWORD& got, int& err) {
  struct IoStatus {
    union {
      LONG status;
      void* pointer;
    };
    ULONG_PTR information;
  };
  using Read = LONG(WINAPI*)(HANDLE, HANDLE, void*, void*, IoStatus*, void*, ULONG, LARGE_INTEGER*, ULONG*);
  using ToWin32 = ULONG(WINAPI*)(LONG);
  static const auto [read, toWin32] = [] {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    auto find = [ntdll](const char* name) {
      return ntdll == nullptr ? nullptr : reinterpret_cast<void*>(GetProcAddress(ntdll, name));
    };
    return std::pair{reinterpret_cast<Read>(find("NtReadFile")), reinterpret_cast<ToWin32>(find("RtlNtStatusToDosError"))};
  }();
  if (read != nullptr && toWin32 != nullptr) {
    constexpr LONG kEndOfFile = static_cast<LONG>(0xC0000011);
    IoStatus io{};
    LARGE_INTEGER where;
    where.QuadPart = static_cast<LONGLONG>(at);
    const LONG status = read(handle, nullptr, nullptr, nullptr, &io, out, want, &where, nullptr);
    got = status >= 0 ? static_cast<DWORD>(io.information) : 0;
    if (status >= 0 || status == kEndOfFile) return true;
    err = static_cast<int>(toWin32(status));
    return false;
  }
  OVERLAPPED position = {};
  position.Offset = static_cast<DWORD>(at);
  position.OffsetHigh = static_cast<DWORD>(at >> 32);
  got = 0;
  if (ReadFile(handle, out, want, &got, &position)) return true;
  err = static_cast<int>(GetLastError());
  if (err != ERROR_HANDLE_EOF) return false;
  got = 0;
  return true;
}

}  // namespace

size_t SourceFile::ReadAt(uint64_t offset, uint8_t* out, size_t count) const {
  if (!is_open()) throw FileError(path_, "cannot read: the file was closed");
  if (offset >= size_) return 0;
  if (count > size_ - offset) count = static_cast<size_t>(size_ - offset);
  size_t done = 0;
  while (done < count) {
    const DWORD want = static_cast<DWORD>(count - done > 0x40000000 ? 0x40000000 : count - done);
    DWORD got = 0;
    int err = 0;
    if (!ReadAtOffset(AsHandle(handle_), offset + done, out + done, want, got, err))
      throw FileError(path_, "cannot read: " + SystemErrorText(err), err);
    if (got == 0) break;
    done += got;
  }
  return done;
}

void SourceFile::ReadPieces(std::vector<Piece>& pieces) const {
  if (!is_open()) throw FileError(path_, "cannot read: the file was closed");
  // As on POSIX, one read per neighbourhood: a read at an offset costs a
  // system call and no more (ReadAtOffset), about as much as copying 8 KiB of
  // the page cache. (Through a mapped view of the file instead, as this did
  // while every such read was a round trip to Wine's server, the full-size
  // game's file table took three times as long under Wine: each view is a
  // round trip to map and another to unmap, and each page of it a fault.)
  constexpr uint64_t kGap = 8 << 10;
  constexpr uint64_t kExtent = 64 << 10;
  std::vector<uint8_t> block;
  ForEachSpan(pieces, kGap, kExtent, [&](uint64_t start, uint64_t end, const Piece* first, size_t count) {
    block.resize(static_cast<size_t>(end - start));
    if (ReadAt(start, block.data(), block.size()) != block.size())
      throw FileError(path_, "cannot read: the file is shorter than it was");
    for (size_t i = 0; i < count; ++i)
      std::memcpy(first[i].out, block.data() + (first[i].offset - start), first[i].length);
  });
}

void SourceFile::Close() {
  if (handle_ != -1) CloseHandle(AsHandle(handle_));
  handle_ = -1;
}

bool OpenFileBlocksReplace() { return true; }

}  // namespace zorbin
