// Compressing then decompressing gives back the input exactly, under any of
// the encoder's settings (taken from the first two bytes).
#include <cstring>

#include "big/refpack.h"
#include "big/refpack_compress.h"
#include "fuzz_support.h"

using namespace zorbin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  RefPackCompressOptions options;
  options.chainDepth = 1 + data[0] % 64;
  options.lazy = (data[1] & 1) != 0;
  options.niceLength = 3 + (data[1] >> 1) % 1100;
  std::span<const uint8_t> input(data + 2, size - 2);
  if (input.size() >= kRefPackInputLimit) return 0;

  std::vector<uint8_t> packed = RefPackCompress(input, options);
  FUZZ_CHECK(IsRefPack(packed.data(), packed.size()));
  FUZZ_CHECK(RefPackDeclaredSize(packed.data(), packed.size()) == input.size());
  // Never much worse than storing the bytes as literals.
  FUZZ_CHECK(packed.size() <= 5 + input.size() + input.size() / 4 + 8);

  std::vector<uint8_t> out(input.size());
  RefPackDecodeResult r = RefPackDecode(packed, out.data(), out.size());
  FUZZ_CHECK(!r.boundViolation());
  FUZZ_CHECK(r.produced == input.size());
  FUZZ_CHECK(r.consumed == packed.size());
  FUZZ_CHECK(input.empty() || std::memcmp(out.data(), input.data(), input.size()) == 0);

  int32_t len = static_cast<int32_t>(packed.size());
  std::vector<uint8_t> whole = RefPackDecompress(packed.data(), len);
  FUZZ_CHECK(whole.size() == input.size());
  FUZZ_CHECK(input.empty() || std::memcmp(whole.data(), input.data(), input.size()) == 0);
  return 0;
}
