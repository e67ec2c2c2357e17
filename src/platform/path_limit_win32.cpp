/*
 * Derives the limit from MAX_PATH, which counts the terminating zero: 260 - 1 = 259.
 */
#include <windows.h>

#include "platform/path_limit.h"

namespace zorbin {

size_t LongestOpenablePath() { return MAX_PATH - 1; }

}  // namespace zorbin
