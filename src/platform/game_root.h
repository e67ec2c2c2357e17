// The game folder, opened once, and every file zorbin touches inside it
// reached from there, so that no link can lead a write out of the game.
//
// Anyone who can write the game folder can put a link in it, and zorbin may
// run with more rights than that person (root, an elevated Windows program).
// So a path inside the game is never handed to the system whole: the file
// layer walks it from the open folder one component at a time and takes a
// link only when following it gives zorbin no more reach than the link's
// maker had. On POSIX that is a link owned by the effective user or by root
// (the front end has become the game folder's owner before anything is
// opened, see DropToGameOwner); on Windows, where the elevated programs run
// as an administrator, a link or junction owned by an administrator, SYSTEM
// or TrustedInstaller. Any other link is refused, naming it and what to do.
//
// On POSIX the root also remembers how it found each folder on the way (a
// plain folder or a link, and which folder it reached): a folder that is
// swapped for a link, or for another folder, while zorbin works is refused
// for every write, so the write that was planned for one folder never lands
// in another; reads go where the folder leads now, which redirects no write
// and lets a roll-back see that the files behind it need nothing. A file
// opened for writing keeps its folder open, and its rename into place goes
// through that open folder after the same check. On Windows the game folder
// is opened once too, and each folder below it is looked at by name, as
// itself and not as what a reparse point leads to, before each open: its
// owner when it is a link, its id the same way as on POSIX. A file made for
// writing is then checked by its handle's final path (the folder that holds
// it must be the one remembered), and its rename into place checks the way
// again right before.
//
// The root is carried by HostContext (host_path.h): the front end opens it
// when it has chosen the game (WithGameRoot), and every context copied from
// that one reaches the game through it. A context without one (tools, tests
// of single files) opens paths as the system resolves them.
#pragma once

#include <memory>
#include <string>

#include "platform/host_path.h"

namespace zorbin {

class GameRoot;

// Opens `gameFolder` (a system path in `host`, the folder the player chose:
// links on the way to it are the player's and are followed) and returns a
// copy of `host` that reaches the game through it. Raises FileError naming
// the folder when it cannot be opened.
HostContext WithGameRoot(const std::string& gameFolder, const HostContext& host);

// How the system was asked to resolve paths beneath the game folder, for
// tests and the benchmark's notes: "openat2" (the kernel resolves beneath the
// folder in one call), "walk" (one openat per component), "handles" (Windows).
const char* GameRootMethod();
// Tests: false walks a component at a time, as when the kernel refuses
// openat2; true tries openat2 again.
void UseOneCallResolveForTests(bool use);

#if defined(_WIN32)
}  // namespace zorbin
#include <cstdint>
namespace zorbin {

// Windows: every open of the file layer passes here first. Walks the folders
// of `path` below the game folder by name, each opened as itself (a reparse
// point as the link it is), and raises FileError naming `path` when the
// context's game root is that of an elevated program and a component is a
// link or junction whose owner is not an administrator, SYSTEM or
// TrustedInstaller. Each folder's id (volume and file index, and for a link
// the folder it leads to) is remembered the first time; with `write`, a
// folder that is now another one, or a link where it was none (or the other
// way round), or a game folder whose name now leads elsewhere, is refused.
// A temp file of AtomicFile is always checked as a write.
void CheckLinksOnTheWay(const std::string& path, const HostContext& host, bool write = true);
// Windows: after `file` (a HANDLE) was opened or made at `path` for writing,
// checks by the handle's final path that the folder holding it is the one
// remembered for that place, which no swap between the walk and the open can
// fool. Raises FileError naming `path` otherwise.
void CheckOpenedInPlace(intptr_t file, const std::string& path, const HostContext& host);
#else
}  // namespace zorbin
#include <sys/stat.h>
namespace zorbin {

// The one place a POSIX file operation on `hostPath` (a host name, as
// HostPath gives it) happens: `folder` is the open folder that holds it (or
// AT_FDCWD when the path is outside the context's game, or there is no game
// root) and `name` its last component, for the *at system calls. Raises
// FileError naming `path` (the system path, for messages) when the way to it
// holds a link that may not be followed or (for a write) a folder that
// changed since zorbin first passed it. A missing folder on the way is no error: the *at call then
// fails with ENOENT as the plain call would.
class HostPlace {
 public:
  // kWrite refuses a folder on the way that changed since it was first
  // passed; kRead goes where it leads now (through a link only where one may
  // be followed at all): what is read cannot redirect a write, and reading
  // lets a roll-back see that the files behind a swapped folder need nothing.
  // A temp file of AtomicFile is always read as kWrite.
  enum class Use { kRead, kWrite };
  HostPlace(const std::string& path, const std::string& hostPath, const HostContext& host,
            Use use = Use::kWrite);
  ~HostPlace();
  HostPlace(HostPlace&& other) noexcept;
  HostPlace(const HostPlace&) = delete;
  HostPlace& operator=(const HostPlace&) = delete;
  HostPlace& operator=(HostPlace&&) = delete;

  // Another name in the same open folder (a temp file beside its target).
  HostPlace Sibling(const std::string& name) const;
  // True when it lies in the game and is reached through the root.
  bool InGame() const { return root_ != nullptr; }

  // The system calls, on the name in its folder; each returns -1 with errno
  // set (ENOENT and the like when a folder on the way is missing).
  // Open: like openat(2). Without O_NOFOLLOW in `flags` (and unless it
  // creates a new file), a last component that is a link is followed only
  // when its owner may be trusted (see above); else it fails with ELOOP.
  int Open(int flags, unsigned mode = 0) const;
  // Stat: the file's status, through a trusted link; an untrusted link's own.
  int Stat(struct stat& st) const;
  int Unlink() const;
  int MakeFolder(unsigned mode) const;
  // faccessat with the effective ids: whether this process may, writing nothing.
  int Access(int mode) const;
  static int Rename(const HostPlace& from, const HostPlace& to);

  // Checks that the open folder is still the one at its place in the game
  // (what a rename into it relies on). Raises FileError naming `path`.
  void CheckStillInPlace(const std::string& path) const;
  // Flushes the folder's entries to disk (after a rename or a remove).
  void FlushFolder() const;

 private:
  HostPlace(const HostPlace& folderOf, const std::string& name);
  // The folder could not be opened: errno set to why.
  bool Failed() const;
  const GameRoot* root_ = nullptr;
  std::shared_ptr<const GameRoot> keep_;
  std::string relativeFolder_;  // below the game, "" for the game folder
  bool strict_ = true;          // Use::kWrite
  int folder_;                  // AT_FDCWD outside the game
  int error_ = 0;
  std::string name_;            // the whole host path outside the game
};

// Run as root on a game folder that belongs to another user: becomes that
// user for good (groups, then group, then user), so that everything the
// command does, the history and its lock included, is done with the owner's
// rights and leaves the owner's files. Call it once the game is chosen and
// before anything in it is opened. Returns the line that says so, or "" when
// nothing changed (not root, or root's own folder). Raises FileError naming
// the folder when it cannot be examined or the change is refused.
std::string DropToGameOwner(const std::string& gameFolder, const HostContext& host);

// The trust rule for a link on POSIX: its owner is the effective user or root.
bool TrustedLinkOwner(unsigned uid);
#endif

}  // namespace zorbin
