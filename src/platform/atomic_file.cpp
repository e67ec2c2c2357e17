#include <atomic>
#include <cstdio>
#include <cctype>
#include <string_view>

#include "platform/atomic_file.h"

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

void WriteFileAtomically(const std::string& path, const void* bytes, size_t count) {
  AtomicFile file(path);
  file.Write(bytes, count);
  file.Commit();
}

}  // namespace zorbin
