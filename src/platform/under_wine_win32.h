// Windows: whether the program runs under Wine, whose ntdll exports
// wine_get_version and Windows' does not. Asked where Wine behaves unlike
// Windows in a way zorbin must allow for; each such place says why.
#pragma once

namespace zorbin {

bool UnderWine();

}  // namespace zorbin
