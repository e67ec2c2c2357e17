/*
 * Gives 0 on POSIX in place of a length limit.
 */
#include "platform/path_limit.h"

namespace zorbin {

size_t LongestOpenablePath() { return 0; }

}  // namespace zorbin
