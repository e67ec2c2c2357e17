// XXH3 compiled for AVX2, which hashes about twice as fast as the SSE2 code
// every x86 processor runs; content_hash.cpp calls it only where the processor
// has AVX2. The file holds nothing but xxHash's own static functions, so no
// code built for AVX2 can be shared with (and run by) the rest of the program.
#if defined(__AVX2__)
#include <stddef.h>

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace zorbin::detail {

void Xxh3UpdateAvx2(XXH3_state_t* state, const void* bytes, size_t count) {
  XXH3_128bits_update(state, bytes, count);
}

}  // namespace zorbin::detail
#endif
