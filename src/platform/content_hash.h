// How zorbin recognises a file's contents: its length and its XXH3 128-bit
// hash. Streaming, so a file can be hashed while it is being written.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/host_path.h"

namespace zorbin {

struct ContentId {
  uint64_t length = 0;
  std::array<uint8_t, 16> hash{};  // XXH3-128, canonical (big-endian) byte order

  bool operator==(const ContentId&) const = default;
  // "<length>:<32 hex digits>".
  std::string ToText() const;
  static std::optional<ContentId> FromText(const std::string& text);
  // The first 12 hex digits, for people.
  std::string Short() const;
};

class ContentHasher {
 public:
  ContentHasher();
  ~ContentHasher();
  ContentHasher(const ContentHasher&) = delete;
  ContentHasher& operator=(const ContentHasher&) = delete;

  void Update(const void* bytes, size_t count);
  ContentId Finish() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
  uint64_t length_ = 0;
};

ContentId IdOfBytes(const void* bytes, size_t count);
// Reads the file (a system path in `host`) with plain reads (no mapping).
// Raises FileError naming it.
ContentId IdOfFile(const std::string& path, const HostContext& host);

}  // namespace zorbin
