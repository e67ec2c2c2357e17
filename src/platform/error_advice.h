// What a player can do about a failure to write a file: a line that goes after
// the message that names the file and the system's cause. Decided by the
// error's kind, never by its text.
#pragma once

#include <string>

#include "platform/error.h"
#include "platform/host_path.h"

namespace zorbin {

// "" when there is nothing to add. For a file another program holds open: to
// close the game and try again. For a folder this user may not write in: the
// host folder and whose it is (POSIX), or the administrator console (Windows).
// The error's path is a system path in `host`.
std::string AdviceFor(const Error& e, const HostContext& host);

// What to do about a file another program holds open, as AdviceFor says it:
// the one text for an install's failure, verify's problem and undo's refusal.
std::string HeldOpenAdvice();
// What an install or undo says, before it writes anything, of a file it would
// replace that `holder` has open (HeldOpenBy: "" when the system does not say
// who): "another program has it open (the game?) – close it and try again".
std::string HeldOpenBefore(const std::string& holder);

#if defined(_WIN32)
// What to do where only an administrator may write (the game under Program
// Files, its registry key): "access denied: run it from an administrator
// console". AdviceFor's for access denied, and the command line's for a key
// or a folder it finds it may only read.
std::string AdministratorAdvice();
#endif

// The error ("<path>: <cause>") followed by its advice, if any: one line for
// a message that does not say why.
std::string WithAdvice(const Error& e, const HostContext& host);

}  // namespace zorbin
