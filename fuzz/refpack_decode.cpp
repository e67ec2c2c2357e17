// Any bytes as a RefPack stream: the decoder stays inside its input and its
// output buffer, and the classic entry point returns exactly the declared size
// with the same bytes the bounded decoder produced.
#include <cstdio>
#include <cstring>

#include "big/refpack.h"
#include "fuzz_support.h"

using namespace zorbin;

namespace {
// Declared sizes go up to 16 MB; past 64 KB the input is only decoded into a
// smaller buffer, which keeps every run fast.
constexpr size_t kLargestWhole = 1 << 16;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The classic entry point prints its length warnings; they are expected here.
  static bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
  (void)quiet;
  std::span<const uint8_t> in(data, size);
  const uint32_t declared = RefPackDeclaredSize(data, size);

  // A buffer cut shorter than the declared size (from the last byte, so the
  // fuzzer steers it), exactly sized so any write past it is caught.
  {
    size_t cap = size == 0 ? 0 : data[size - 1];
    cap = std::min<size_t>(cap, declared);
    std::vector<uint8_t> out(cap);
    RefPackDecodeResult r = RefPackDecode(in, out.data(), out.size());
    FUZZ_CHECK(r.produced <= cap);
    FUZZ_CHECK(r.consumed <= size);
  }
  if (declared > kLargestWhole) return 0;

  std::vector<uint8_t> out(declared);
  RefPackDecodeResult r = RefPackDecode(in, out.data(), out.size());
  FUZZ_CHECK(r.produced <= declared);
  FUZZ_CHECK(r.consumed <= size);

  int32_t len = static_cast<int32_t>(size);
  std::vector<uint8_t> whole = RefPackDecompress(data, len);
  FUZZ_CHECK(whole.size() == declared);
  FUZZ_CHECK(len == static_cast<int32_t>(declared));
  FUZZ_CHECK(r.produced == 0 || std::memcmp(whole.data(), out.data(), r.produced) == 0);
  for (size_t i = r.produced; i < whole.size(); ++i) FUZZ_CHECK(whole[i] == 0);
  return 0;
}
