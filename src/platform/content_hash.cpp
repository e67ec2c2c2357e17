/*
 * Identifies contents by length and 128-bit XXH3 hash, and turns that identity into text and back.
 * Buffers and files both go through ContentHasher, which feeds its state by way of a function
 * pointer chosen once for the processor. Reading text back is strict: whatever does not fit the
 * form gives std::nullopt.
 */
#include "platform/content_hash.h"

#include <cstring>

#define XXH_INLINE_ALL
#include <xxhash.h>

// Every CPU that runs the Windows program has SSE2, and the 32-bit build is
// compiled for it: without it XXH3 falls back to its scalar loop at a fifth
// of the speed, on every byte an install writes.
#if (defined(__i386__) || defined(_M_IX86)) && XXH_VECTOR == XXH_SCALAR
#error "the 32-bit build must be compiled with SSE2 (-msse2)"
#endif

#include "platform/error.h"
#include "text/hex_digits.h"
#include "platform/source_file.h"

namespace zorbin {

#if ZORBIN_XXH3_AVX2
namespace detail {
void Xxh3UpdateAvx2(XXH3_state_t* state, const void* bytes, size_t count);
}
#endif

namespace {

// The accumulators are the same whichever vector unit fills them, so one
// state may be fed by either.
using UpdateFn = void (*)(XXH3_state_t*, const void*, size_t);

void UpdatePortable(XXH3_state_t* state, const void* bytes, size_t count) {
  XXH3_128bits_update(state, bytes, count);
}

UpdateFn ChooseUpdate() {
#if ZORBIN_XXH3_AVX2
  // This runs during static initialisation, possibly before the compiler's runtime has gathered
  // the processor data that __builtin_cpu_supports reads.
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return detail::Xxh3UpdateAvx2;
#endif
  return UpdatePortable;
}

// Filled in by a run-time initialiser, so static initialisers in other source files must not count
// on hashing: their order relative to this one is unspecified.
const UpdateFn kUpdate = ChooseUpdate();

}  // namespace

struct ContentHasher::State {
  XXH3_state_t xxh;
};

ContentHasher::ContentHasher() : state_(std::make_unique<State>()) {
  XXH3_128bits_reset(&state_->xxh);
}
// Defined here, where State is complete, because unique_ptr needs the full type to delete it.
ContentHasher::~ContentHasher() = default;

void ContentHasher::Update(const void* bytes, size_t count) {
  if (count == 0) return;
  kUpdate(&state_->xxh, bytes, count);
  length_ += count;
}

// Taking the digest leaves the state unchanged, so more bytes may be added afterwards and Finish
// called again.
ContentId ContentHasher::Finish() const {
  ContentId id;
  id.length = length_;
  XXH128_canonical_t canonical;
  XXH128_canonicalFromHash(&canonical, XXH3_128bits_digest(&state_->xxh));
  std::memcpy(id.hash.data(), canonical.digest, id.hash.size());
  return id;
}

ContentId IdOfBytes(const void* bytes, size_t count) {
  ContentHasher h;
  h.Update(bytes, count);
  return h.Finish();
}

ContentId IdOfFile(const std::string& path, const HostContext& host) {
  const std::shared_ptr<SourceFile> file = SourceFile::Open(path, host);
  ContentHasher h;
  constexpr size_t kChunk = 1 << 20;
  auto buffer = std::make_unique_for_overwrite<uint8_t[]>(kChunk);
  for (uint64_t at = 0; at < file->size();) {
    const size_t n = file->ReadAt(at, buffer.get(), kChunk);
    // Without this, a file that shrank after it was opened would keep the loop going forever, as
    // `at` would stop advancing.
    if (n == 0) throw FileError(path, "cannot read: the file is shorter than it was");
    h.Update(buffer.get(), n);
    at += n;
  }
  return h.Finish();
}

std::string ContentId::ToText() const {
  std::string text = std::to_string(length) + ":";
  for (uint8_t b : hash) AppendHexByte(text, b, true);
  return text;
}

std::optional<ContentId> ContentId::FromText(const std::string& text) {
  const size_t colon = text.find(':');
  // UINT64_MAX has 20 digits, hence the limit on the length part. The exact total size keeps every
  // two-digit substr below within the text.
  if (colon == std::string::npos || colon == 0 || colon > 20 || text.size() != colon + 1 + 32)
    return std::nullopt;
  ContentId id;
  for (size_t i = 0; i < colon; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tests before multiplying, so nothing wraps: after 1844674407370955161 a digit 5 still fits
    // and gives UINT64_MAX, while a 6 lowers the limit to 1844674407370955160 and is refused.
    if (id.length > (UINT64_MAX - digit) / 10) return std::nullopt;
    id.length = id.length * 10 + digit;
  }
  for (size_t i = 0; i < 16; ++i) {
    const std::optional<uint8_t> byte =
        ParseHex<uint8_t>(std::string_view(text).substr(colon + 1 + 2 * i, 2));
    if (!byte) return std::nullopt;
    id.hash[i] = *byte;
  }
  return id;
}

std::string ContentId::Short() const {
  const std::string text = ToText();
  return text.substr(text.find(':') + 1, 12);
}

}  // namespace zorbin
