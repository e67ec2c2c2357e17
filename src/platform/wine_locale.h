// Wine makes a host file name of a Windows name through the Unix locale it was
// started in. In the C locale (no LANG or LC_ALL, as in a minimal container or
// under `env -i`) that locale has no letters beyond ASCII, and Wine does not
// fail on them: it drops their high bits ("Köln" becomes "KC6ln"), so files
// land under wrong names, and folders so named are not found again. A UTF-8
// locale (LANG=C.UTF-8) gives every name.
#pragma once

#include <string>

namespace zorbin {

// Under Wine started in a locale that cannot hold names beyond ASCII (the C
// locale, or one this system does not have, as Wine itself shows when asked
// for the host name of one): what to do about it, for a message. ""
// otherwise (and always on POSIX and on Windows itself). Decided once per
// process.
const std::string& WineLocaleProblem();

// Under Wine in a locale whose character set is not UTF-8 (a Latin-1 one, say,
// which holds some names beyond ASCII but not others): the advice to start it
// in a UTF-8 locale. "" otherwise.
const std::string& WineLocaleAdvice();

}  // namespace zorbin
