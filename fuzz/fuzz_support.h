// Shared by the fuzz targets: a scratch folder of the process's own, and small
// file helpers. Kept header-only so every target is one .cpp plus this.
#pragma once

#include <unistd.h>
#if defined(__linux__)
#include <sys/inotify.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <system_error>
#include <vector>

// A broken property stops the run with a message and a trap, which both
// libFuzzer and the replay test report as a crash of that input.
#define FUZZ_CHECK(condition)                                                        \
  do {                                                                               \
    if (!(condition)) {                                                              \
      std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #condition); \
      __builtin_trap();                                                              \
    }                                                                                \
  } while (0)

namespace zorbin::fuzz {

namespace fs = std::filesystem;

// One folder per process, on tmpfs when there is one: the targets write and
// fsync files on every input, which on a disk would dominate the run time.
inline const fs::path& ScratchFolder() {
  // Never destroyed, so the exit handler can still use it.
  static const fs::path* folder = [] {
    std::error_code ec;
    fs::path base = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern = (base / "zorbin-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    auto* made = new fs::path(pattern);
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(ScratchFolder(), ignored);
    });
    return made;
  }();
  return *folder;
}

inline void WriteBytes(const fs::path& file, const uint8_t* data, size_t size) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out) std::abort();
}

inline void WriteBytes(const fs::path& file, const std::vector<uint8_t>& bytes) {
  WriteBytes(file, bytes.data(), bytes.size());
}

inline std::vector<uint8_t> ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// {path relative to folder: contents} of every file below `folder`, skipping
// the subfolder `skip` (relative) when given.
inline std::map<std::string, std::vector<uint8_t>> Snapshot(const fs::path& folder,
                                                           const fs::path& skip = {}) {
  std::map<std::string, std::vector<uint8_t>> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    fs::path relative = it->path().lexically_relative(folder);
    if (!skip.empty() && relative == skip) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file(ec)) files[relative.generic_string()] = ReadBytes(it->path());
    else files[relative.generic_string() + "/"] = {};
  }
  return files;
}

// Sees files made (and, with `changes`, written) directly inside the folders
// given, even for a moment: a temp file created and removed again leaves no
// trace in a snapshot taken afterwards. Sees nothing where there is no inotify.
class FolderWatch {
 public:
  explicit FolderWatch(const std::vector<fs::path>& folders, bool changes = false) {
#if defined(__linux__)
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    const uint32_t mask = IN_CREATE | IN_MOVED_TO | (changes ? IN_MODIFY : 0u);
    for (const auto& folder : folders) {
      if (fd_ >= 0) inotify_add_watch(fd_, folder.c_str(), mask);
    }
#else
    (void)folders;
    (void)changes;
#endif
  }
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;
  ~FolderWatch() {
#if defined(__linux__)
    if (fd_ >= 0) close(fd_);
#endif
  }
  // The name of something seen since the watch began ("?" when unnamed), or ""
  // for nothing.
  std::string Seen() {
#if defined(__linux__)
    alignas(inotify_event) char buffer[4096];
    ssize_t n = fd_ >= 0 ? read(fd_, buffer, sizeof buffer) : -1;
    if (n > 0) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer);
      return event->len > 0 ? event->name : "?";
    }
#endif
    return "";
  }

 private:
  int fd_ = -1;
};

// Reads an input front to back; past the end every read gives zeros, so any
// byte string decodes to something.
class InputReader {
 public:
  InputReader(const uint8_t* data, size_t size) : p_(data), n_(size) {}
  bool empty() const { return pos_ >= n_; }
  uint8_t Byte() { return pos_ < n_ ? p_[pos_++] : 0; }
  std::string Bytes(size_t count) {
    size_t take = std::min(count, n_ - std::min(pos_, n_));
    std::string s(reinterpret_cast<const char*>(p_ + pos_), take);
    pos_ += take;
    return s;
  }
  std::string Rest() { return Bytes(n_); }

 private:
  const uint8_t* p_;
  size_t n_;
  size_t pos_ = 0;
};

}  // namespace zorbin::fuzz
