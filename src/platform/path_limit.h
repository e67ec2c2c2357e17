// How long a path the system's file functions open.
#pragma once

#include <cstddef>

namespace zorbin {

// The longest path, in bytes of its narrow form, that the file functions open:
// on Windows MAX_PATH less its final zero (259), as the "A" functions the
// programs use take no longer one; 0 on POSIX, whose limit no game folder meets.
size_t LongestOpenablePath();

}  // namespace zorbin
