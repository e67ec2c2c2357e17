#include <windows.h>

#include <cstdint>
#include <utility>

#include "platform/error.h"
#include "platform/game_root.h"
#include "platform/host_path.h"
#include "platform/mapped_file.h"
#include "platform/wide_path_win32.h"

namespace zorbin {
namespace {

HANDLE AsHandle(intptr_t value) { return reinterpret_cast<HANDLE>(value); }
intptr_t AsValue(HANDLE handle) { return reinterpret_cast<intptr_t>(handle); }

}  // namespace

MappedFile MappedFile::Open(const std::string& path, const HostContext& context) {
  MappedFile file;
  file.path_ = path;
  std::string host = HostPath(path, context);
  CheckLinksOnTheWay(host, context, false);
  // Others may read the archive meanwhile (the game, a virus scanner), but no
  // one may change it under the mapping.
  HANDLE handle = CreateFileW(WidePath(host).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    int err = static_cast<int>(GetLastError());
    throw FileError(path, "cannot open for reading: " + SystemErrorText(err), err);
  }
  file.handle_ = AsValue(handle);  // closed by file's destructor from here on
  LARGE_INTEGER size;
  if (!GetFileSizeEx(handle, &size)) {
    int err = static_cast<int>(GetLastError());
    throw FileError(path, "cannot read: " + SystemErrorText(err), err);
  }
  if (static_cast<unsigned long long>(size.QuadPart) > SIZE_MAX) {
    throw FileError(path, "cannot map: " + SystemErrorText(ERROR_NOT_ENOUGH_MEMORY),
                    ERROR_NOT_ENOUGH_MEMORY);
  }
  file.size_ = static_cast<size_t>(size.QuadPart);
  // CreateFileMapping refuses empty files, and there is nothing to map anyway.
  if (file.size_ > 0) {
    HANDLE mapping = CreateFileMappingA(handle, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (mapping == nullptr) {
      int err = static_cast<int>(GetLastError());
      throw FileError(path, "cannot map: " + SystemErrorText(err), err);
    }
    file.mapping_ = AsValue(mapping);
    void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    if (view == nullptr) {
      int err = static_cast<int>(GetLastError());
      throw FileError(path, "cannot map: " + SystemErrorText(err), err);
    }
    file.data_ = static_cast<const uint8_t*>(view);
  }
  file.open_ = true;
  return file;
}

void MappedFile::Close() {
  if (data_ != nullptr) UnmapViewOfFile(data_);
  if (mapping_ != -1) CloseHandle(AsHandle(mapping_));
  if (handle_ != -1) CloseHandle(AsHandle(handle_));
  data_ = nullptr;
  size_ = 0;
  mapping_ = -1;
  handle_ = -1;
  open_ = false;
}

}  // namespace zorbin

namespace zorbin {
// Windows reads mapped files ahead on its own terms; there is nothing to ask.
void MappedFile::Prefetch(uint64_t, uint64_t) const {}
}  // namespace zorbin
