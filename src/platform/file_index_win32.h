// What a handle's file is on its volume, asked cheaply.
//
// GetFileInformationByHandle (and FILE_ID_INFO) also ask for the volume's
// serial number, which Wine gets from its mount manager, another process: about
// half a millisecond a call, where the file's index and attributes alone take
// a microsecond. The checks of a path's folders ask for them dozens of times
// an install; they take the volume from the folder the file is in.
#pragma once

#include <windows.h>

#include <cstdint>

namespace zorbin {

// The index of the handle's file on its volume, and its attributes when
// `attributes` is given; false when the system does not say.
inline bool FileIndexOf(HANDLE handle, uint64_t& index, DWORD* attributes = nullptr) {
  struct IoStatus {
    union {
      LONG status;
      void* pointer;
    };
    ULONG_PTR information;
  };
  using Query = LONG(WINAPI*)(HANDLE, IoStatus*, void*, ULONG, int);
  constexpr int kFileInternalInformation = 6;
  static const Query query = [] {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll == nullptr ? nullptr
                            : reinterpret_cast<Query>(reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQueryInformationFile")));
  }();
  LARGE_INTEGER number{};
  IoStatus io{};
  if (query != nullptr && query(handle, &io, &number, sizeof number, kFileInternalInformation) >= 0) {
    index = static_cast<uint64_t>(number.QuadPart);
    if (attributes == nullptr) return true;
    FILE_BASIC_INFO basic{};
    if (GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) {
      *attributes = basic.FileAttributes;
      return true;
    }
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) return false;
  index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  if (attributes != nullptr) *attributes = info.dwFileAttributes;
  return true;
}

}  // namespace zorbin
