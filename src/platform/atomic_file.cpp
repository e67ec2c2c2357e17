#include <atomic>
#include <cstdio>
#include <cctype>
#include <string_view>

#include "platform/atomic_file.h"

#include "platform/error.h"

namespace zorbin {

namespace {
constexpr std::string_view kTempMarker = ".zorbin-tmp-";
}

std::string AtomicTempSuffix(unsigned long processId) {
  static std::atomic<unsigned> counter{0};
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%lx-%u", processId, counter++);
  return std::string(kTempMarker) + buffer;
}

bool IsTempFileName(const std::string& fileName) {
  auto pos = fileName.rfind(kTempMarker);
  if (pos == std::string::npos || pos == 0) return false;
  std::string_view rest = std::string_view(fileName).substr(pos + kTempMarker.size());
  auto dash = rest.find('-');
  if (dash == std::string_view::npos || dash == 0 || dash + 1 == rest.size()) return false;
  for (size_t i = 0; i < rest.size(); ++i) {
    if (i == dash) continue;
    if (!std::isxdigit(static_cast<unsigned char>(rest[i]))) return false;
  }
  return true;
}

void AtomicFile::FlushBuffer() {
  if (buffer_.empty()) return;
  WriteRaw(reinterpret_cast<const uint8_t*>(buffer_.data()), buffer_.size());
  buffer_.clear();
}

void AtomicFile::Write(const void* bytes, size_t count) {
  if (done_) throw FileError(target_, "write after the file was finished");
  const auto* p = static_cast<const uint8_t*>(bytes);
  if (buffer_.size() + count > kBufferSize) {
    FlushBuffer();
    // Large pieces skip the buffer rather than pass through it in slices.
    if (count >= kBufferSize) {
      WriteRaw(p, count);
      written_ += count;
      return;
    }
  }
  buffer_.append(reinterpret_cast<const char*>(p), count);
  written_ += count;
}

void WriteFileAtomically(const std::string& path, const void* bytes, size_t count) {
  AtomicFile file(path);
  file.Write(bytes, count);
  file.Commit();
}

}  // namespace zorbin
