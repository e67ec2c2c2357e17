// XXH3-128 with its vector code turned off: what the 32-bit build would run
// if it were compiled for the i686 default, which has no SSE2.
#include <cstddef>
#include <cstdint>

#define XXH_INLINE_ALL
#define XXH_VECTOR XXH_SCALAR
#include <xxhash.h>

uint64_t HashScalar(const void* bytes, size_t count) { return XXH3_128bits(bytes, count).low64; }
