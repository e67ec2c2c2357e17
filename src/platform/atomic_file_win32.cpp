#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/error.h"
#include "platform/game_root.h"
#include "platform/fault.h"
#include "platform/host_path.h"
#include "platform/under_wine_win32.h"
#include "platform/wide_path_win32.h"

namespace zorbin {
namespace {

// WriteFile takes a 32-bit count; bigger requests go in pieces.
constexpr size_t kMaxWrite = 64u << 20;
// A virus scanner or indexer that has just opened the target usually lets go
// within a few dozen milliseconds; after about half a second it is a real lock.
constexpr int kRenameAttempts = 10;
constexpr DWORD kRenamePauseMs = 50;
// Names taken in turn when earlier ones are in the way (see the constructor).
constexpr int kTempNameAttempts = 100;

HANDLE AsHandle(intptr_t value) { return reinterpret_cast<HANDLE>(value); }

[[noreturn]] void Fail(const std::string& path, const char* doing, DWORD err) {
  int code = static_cast<int>(err);
  throw FileError(path, std::string(doing) + ": " + SystemErrorText(code), code);
}

void WriteAll(HANDLE handle, const uint8_t* p, size_t n, const std::string& path) {
  while (n > 0) {
    CheckFault(FileOp::kWrite, path);
    DWORD chunk = static_cast<DWORD>(std::min(n, kMaxWrite));
    DWORD written = 0;
    if (!WriteFile(handle, p, chunk, &written, nullptr)) Fail(path, "cannot write", GetLastError());
    if (written == 0) Fail(path, "cannot write", ERROR_WRITE_FAULT);
    p += written;
    n -= written;
  }
}

bool IsTransientLock(DWORD err) {
  return err == ERROR_SHARING_VIOLATION || err == ERROR_ACCESS_DENIED ||
         err == ERROR_LOCK_VIOLATION;
}

// The attributes a player or the game sees on the file, which the replace is
// to keep: a game installed from CD has read-only archives, and they stay so.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                  FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                  FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Windows refuses to replace a read-only file (Wine replaces it and drops the
// attribute): the target is made writable for the rename, and whatever it
// had is put on the new file afterwards, or back on the old one should the
// rename fail. Returns the attributes to put back (0: none).
DWORD MakeReplaceable(const std::string& target) {
  const DWORD attributes = GetFileAttributesW(WidePath(target).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return 0;
  const DWORD kept = attributes & kKeptAttributes;
  if ((kept & FILE_ATTRIBUTE_READONLY) != 0) {
    const DWORD writable = kept & ~FILE_ATTRIBUTE_READONLY;
    SetFileAttributesW(WidePath(target).c_str(), writable != 0 ? writable : FILE_ATTRIBUTE_NORMAL);
  }
  return kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL;
}

void PutBackAttributes(const std::string& target, DWORD attributes) {
  if (attributes == 0) return;
  // Usually the file has them already (a new file is marked for archiving):
  // asking is a look at the file, setting an open of it (under Wine, 5 us
  // against 160).
  const DWORD now = GetFileAttributesW(WidePath(target).c_str());
  const DWORD wanted = attributes == FILE_ATTRIBUTE_NORMAL ? 0 : attributes;
  if (now != INVALID_FILE_ATTRIBUTES && (now & kKeptAttributes) == wanted) return;
  SetFileAttributesW(WidePath(target).c_str(), attributes);
}

// Windows' MoveFileEx opens the file once more by its name, written through
// (MOVEFILE_WRITE_THROUGH), so that the rename is on disk when it returns.
// Wine's opens it without the write-through and renames it as rename(2)
// does, which a rename by the temp file's own handle (RenameByHandle) does
// too, without that open and its close: three of the four round trips
// through Wine's server a rename takes. Under Wine the handle is kept for it.
bool RenamesByHandle() { return UnderWine(); }

// Renames the open temp file over `target` by its own handle (it has delete
// access). NtSetInformationFile takes the NT form of the path. Returns false
// with `err` (a Win32 code) on failure; ERROR_CALL_NOT_IMPLEMENTED when ntdll
// lacks the calls.
bool RenameByHandle(HANDLE file, const std::wstring& target, DWORD& err) {
  struct NtPath {
    USHORT length;
    USHORT maximumLength;
    wchar_t* buffer;
  };
  struct IoStatus {
    union {
      LONG status;
      void* pointer;
    };
    ULONG_PTR information;
  };
  struct RenameInformation {
    BOOLEAN replaceIfExists;
    HANDLE rootDirectory;
    ULONG fileNameLength;
    wchar_t fileName[1];
  };
  using ToNtPath = BOOLEAN(WINAPI*)(const wchar_t*, NtPath*, wchar_t**, void*);
  using FreeNtPath = void(WINAPI*)(NtPath*);
  using SetInformation = LONG(WINAPI*)(HANDLE, IoStatus*, void*, ULONG, int);
  using ToWin32 = ULONG(WINAPI*)(LONG);
  struct Calls {
    ToNtPath toNtPath;
    FreeNtPath free;
    SetInformation set;
    ToWin32 toWin32;
  };
  static const Calls calls = [] {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    auto find = [ntdll](const char* name) {
      return ntdll == nullptr ? nullptr : reinterpret_cast<void*>(GetProcAddress(ntdll, name));
    };
    return Calls{reinterpret_cast<ToNtPath>(find("RtlDosPathNameToNtPathName_U")),
                 reinterpret_cast<FreeNtPath>(find("RtlFreeUnicodeString")),
                 reinterpret_cast<SetInformation>(find("NtSetInformationFile")),
                 reinterpret_cast<ToWin32>(find("RtlNtStatusToDosError"))};
  }();
  if (calls.toNtPath == nullptr || calls.free == nullptr || calls.set == nullptr || calls.toWin32 == nullptr) {
    err = ERROR_CALL_NOT_IMPLEMENTED;
    return false;
  }
  NtPath nt{};
  if (!calls.toNtPath(target.c_str(), &nt, nullptr, nullptr)) {
    err = ERROR_PATH_NOT_FOUND;
    return false;
  }
  constexpr int kFileRenameInformation = 10;
  std::vector<uint8_t> bytes(offsetof(RenameInformation, fileName) + nt.length + sizeof(wchar_t), 0);
  auto* rename = reinterpret_cast<RenameInformation*>(bytes.data());
  rename->replaceIfExists = TRUE;
  rename->rootDirectory = nullptr;
  rename->fileNameLength = nt.length;
  std::memcpy(rename->fileName, nt.buffer, nt.length);
  calls.free(&nt);
  IoStatus io{};
  const LONG status = calls.set(file, &io, rename, static_cast<ULONG>(bytes.size()), kFileRenameInformation);
  if (status >= 0) return true;
  err = calls.toWin32(status);
  return false;
}

}  // namespace

// Windows has no call that starts a file's disk writes without waiting for
// them (Linux: sync_file_range): a thread of the file's own waits instead,
// flushing the file each time a few more megabytes have been handed to the
// system and once more when it is sealed, so that the flush before the
// renames waits only for the last of it. (The full-size game under Wine:
// flushing each archive only once it was sealed left 13 ms of waiting
// before the renames; flushing every 8 MiB slows the writes by about half
// of that and leaves none.) Its failures are not looked at: the flush
// before the rename checks everything.
class BackgroundFlush {
 public:
  BackgroundFlush() = default;
  BackgroundFlush(const BackgroundFlush&) = delete;
  BackgroundFlush& operator=(const BackgroundFlush&) = delete;
  ~BackgroundFlush() { Wait(); }

  // Asks for a flush of `handle` (one under way flushes once more after it).
  void Start(HANDLE handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    wanted_ = true;
    if (thread_.joinable()) {
      asked_.notify_one();
      return;
    }
    stopping_ = false;
    try {
      thread_ = std::thread([this, handle] {
        std::unique_lock<std::mutex> held(mutex_);
        for (;;) {
          asked_.wait(held, [this] { return wanted_ || stopping_; });
          if (stopping_) return;
          wanted_ = false;
          held.unlock();
          FlushFileBuffers(handle);
          held.lock();
        }
      });
    } catch (const std::system_error&) {
      // No thread to be had: the flush before the rename does it all.
    }
  }
  // Before the handle is flushed for good or closed: a flush under way is
  // waited for, one only asked for is left to that last flush.
  void Wait() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      wanted_ = false;
    }
    asked_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable asked_;
  std::thread thread_;
  bool wanted_ = false;
  bool stopping_ = false;
};

// Windows names the temp file and the target by their paths; the context
// is kept for the check of the way right before the rename.
struct AtomicFile::Place {
  HostContext host;
  BackgroundFlush flusher;
};

AtomicFile::AtomicFile(const std::string& target, const HostContext& host) : target_(target) {
  target_host_ = HostPath(target, host);
  CheckLinksOnTheWay(target_host_, host);
  temp_host_ = target_host_ + AtomicTempSuffix(static_cast<unsigned long>(GetCurrentProcessId()));
  CheckFault(FileOp::kCreate, target_);
  // The name holds our process id, but a run that crashed long ago may have
  // had the same id and left this very name behind: then take the next one.
  HANDLE handle = INVALID_HANDLE_VALUE;
  for (int attempt = 1;; ++attempt) {
    // Readable meanwhile: the archive writer opens the finished file for reading
    // before it is renamed, so that its records can follow it there. Delete
    // access lets Abandon remove this very file, wherever its folder is now.
    handle = CreateFileW(WidePath(temp_host_).c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) break;
    DWORD err = GetLastError();
    if (err != ERROR_FILE_EXISTS || attempt == kTempNameAttempts) Fail(target_, "cannot create", err);
    temp_host_ = target_host_ + AtomicTempSuffix(static_cast<unsigned long>(GetCurrentProcessId()));
  }
  handle_ = reinterpret_cast<intptr_t>(handle);
  place_.reset(new Place{host, {}});
  try {
    // The walk above went by name: the handle says where the file was made.
    CheckOpenedInPlace(handle_, temp_host_, host);
  } catch (...) {
    Abandon();
    throw;
  }
}

AtomicFile::~AtomicFile() { Abandon(); }

AtomicFile::AtomicFile(TakeOver, AtomicFile& from) : place_(std::move(from.place_)) { TakeRest(from); }

void AtomicFile::WriteRaw(const uint8_t* p, size_t n) {
  WriteAll(AsHandle(handle_), p, n, target_);
  rawWritten_ += n;
  // As each few megabytes are handed to the system (see BackgroundFlush).
  constexpr uint64_t kWritebackStep = 8 << 20;
  if (flush_ && place_ && rawWritten_ - writebackStarted_ >= kWritebackStep) {
    place_->flusher.Start(AsHandle(handle_));
    writebackStarted_ = rawWritten_;
  }
}

void AtomicFile::StartWriteback() {
  // A small file's flush is quick, and a thread for it would cost about as
  // much (a pack of a thousand loose files).
  constexpr uint64_t kWorthAThread = 1 << 20;
  if (flush_ && place_ && handle_ != -1 && rawWritten_ >= kWorthAThread && rawWritten_ > writebackStarted_) {
    place_->flusher.Start(AsHandle(handle_));
    writebackStarted_ = rawWritten_;
  }
}

void AtomicFile::FinishRaw() {
  if (place_) place_->flusher.Wait();
  if (flush_) {
    CheckFault(FileOp::kFlush, target_);
    if (!FlushFileBuffers(AsHandle(handle_))) Fail(target_, "cannot flush to disk", GetLastError());
  }
  // Under Wine the handle stays open for the rename, closed after it.
  if (RenamesByHandle()) return;
  HANDLE handle = AsHandle(std::exchange(handle_, -1));
  if (!CloseHandle(handle)) Fail(target_, "cannot write", GetLastError());
}

// Written through (MOVEFILE_WRITE_THROUGH): nothing is left to flush.
void AtomicFile::FlushFolder() const {}

void AtomicFile::RenameIntoPlace() {
  if (done_) throw FileError(target_, "file already finished");
  try {
    CheckFault(FileOp::kRename, target_);
    // The rename goes by name: the folders on the way must still be the ones
    // the temp file was made in.
    if (place_) CheckLinksOnTheWay(target_host_, place_->host);
    const DWORD attributes = MakeReplaceable(target_host_);
    const std::wstring target = WidePath(target_host_);
    for (int attempt = 1;; ++attempt) {
      DWORD err = 0;
      if (handle_ != -1) {
        if (RenameByHandle(AsHandle(handle_), target, err)) break;
        if (err == ERROR_CALL_NOT_IMPLEMENTED) {
          CloseHandle(AsHandle(std::exchange(handle_, -1)));
          continue;
        }
      } else if (MoveFileExW(WidePath(temp_host_).c_str(), target.c_str(),
                             MOVEFILE_REPLACE_EXISTING | (flush_ ? MOVEFILE_WRITE_THROUGH : 0))) {
        break;
      } else {
        err = GetLastError();
      }
      if (!IsTransientLock(err) || attempt == kRenameAttempts) {
        PutBackAttributes(target_host_, attributes);
        Fail(target_, "cannot replace", err);
      }
      Sleep(kRenamePauseMs);
    }
    PutBackAttributes(target_host_, attributes);
  } catch (...) {
    Abandon();
    throw;
  }
  if (handle_ != -1) CloseHandle(AsHandle(std::exchange(handle_, -1)));
  done_ = true;
}

void AtomicFile::Abandon() {
  if (done_) return;
  done_ = true;
  if (place_) place_->flusher.Wait();
  if (handle_ != -1) {
    // By the handle, not the name: should the folder have been swapped for a
    // link meanwhile, the name leads elsewhere.
    FILE_DISPOSITION_INFO remove{};
    remove.DeleteFile = TRUE;
    const bool removed = SetFileInformationByHandle(AsHandle(handle_), FileDispositionInfo, &remove, sizeof remove);
    CloseHandle(AsHandle(handle_));
    handle_ = -1;
    if (removed) return;
  }
  DeleteFileW(WidePath(temp_host_).c_str());
}

}  // namespace zorbin
