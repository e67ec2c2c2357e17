#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/error_advice.h"
#include "platform/host_path.h"

namespace zorbin {
namespace {

std::string UserName(uid_t uid) {
  if (const passwd* pw = ::getpwuid(uid); pw != nullptr && pw->pw_name != nullptr)
    return pw->pw_name;
  return "user " + std::to_string(uid);
}

// The folder the failed write was to make its file in: the nearest existing
// folder above the file's host path.
std::string HostFolderOf(const std::string& path, const HostContext& context) {
  std::string host;
  try {
    host = HostPath(path, context);
  } catch (const Error&) {
    host = path;
  }
  struct stat st;
  if (::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return host;
  while (!host.empty()) {
    const size_t slash = host.find_last_of('/');
    if (slash == std::string::npos) return ".";
    host.erase(slash == 0 ? 1 : slash);
    // A link to a folder this user cannot reach is where the way ends.
    if (::lstat(host.c_str(), &st) == 0 && (S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode))) return host;
    if (host == "/") break;
  }
  return host;
}

// Players read the folder best as the full host path.
std::string Absolute(const std::string& folder) {
  char* real = ::realpath(folder.c_str(), nullptr);
  if (real == nullptr) return folder;
  std::string text = real;
  std::free(real);
  return text;
}

// Whether a folder above `folder` belongs to `uid`.
bool InFolderOf(std::string folder, uid_t uid) {
  for (size_t slash = folder.find_last_of('/'); slash != std::string::npos && slash > 0;
       slash = folder.find_last_of('/')) {
    folder.erase(slash);
    struct stat st;
    if (::stat(folder.c_str(), &st) == 0 && st.st_uid == uid) return true;
  }
  return false;
}

}  // namespace

std::string HeldOpenAdvice() { return "another program has it open \u2014 close the game and try again"; }
// The messages it goes in are text of the game's code page: a plain dash is
// the one every code page holds.
std::string HeldOpenBefore(const std::string& holder) {
  return std::string("another program has it open (") + (holder.empty() ? "the game?" : holder) + ") -" +
         " close it and try again";
}

std::string AdviceFor(const Error& e, const HostContext& host) {
  switch (e.kind()) {
    case ErrorKind::kSharing:
      return HeldOpenAdvice();
    case ErrorKind::kReadOnly:
      return "the game's folder is on a read-only file system";
    case ErrorKind::kAccessDenied: {
      const std::string nearest = HostFolderOf(e.path(), host);
      struct stat st;
      if (::lstat(nearest.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char target[4096];
        const ssize_t n = ::readlink(nearest.c_str(), target, sizeof target - 1);
        // Absolute as the folder that holds it, not as what it leads to.
        const size_t slash = nearest.find_last_of('/');
        const std::string shown = slash == std::string::npos
                                      ? Absolute(".") + "/" + nearest
                                      : Absolute(slash == 0 ? "/" : nearest.substr(0, slash)) + nearest.substr(slash);
        return "the folder " + shown + " is a link" +
               (n > 0 ? " to " + std::string(target, static_cast<size_t>(n)) : std::string()) + ", where " +
               UserName(::geteuid()) + " may not write: make the folder it leads to writable for " +
               UserName(::geteuid()) + ", or replace the link by a folder";
      }
      const std::string folder = Absolute(nearest);
      if (::stat(folder.c_str(), &st) != 0) return {};
      const std::string me = UserName(::geteuid());
      // The player's own folder: whether its owner's write bit is off, or the
      // system refused for a reason the bits do not show.
      if (st.st_uid == ::geteuid()) {
        if ((st.st_mode & S_IWUSR) == 0)
          return "the folder " + folder + " belongs to " + me +
                 " but is not writable for it: give it write access (chmod u+w)";
        return "the folder " + folder + " belongs to " + me +
               ", who may write in it, yet the system refused (an immutable folder, an access list or a "
               "security module?): ask whoever set that up";
      }
      // Root's folder inside one of the player's: left by a command run as
      // root, and running one as root again would not help (zorbin run as
      // root works as the game folder's owner).
      if (st.st_uid == 0 && ::geteuid() != 0 && InFolderOf(folder, ::geteuid()))
        return "the folder " + folder + " belongs to root, inside a folder of " + me +
               "'s (a command run as root made it): give it to " + me + " with: sudo chown -R " + me + " '" +
               folder + "'";
      return "the folder " + folder + " belongs to " + UserName(st.st_uid) + " and " +
             UserName(::geteuid()) + " may not write in it: run the command as " +
             UserName(st.st_uid) + ", or give yourself write access to it";
    }
    default:
      return {};
  }
}

}  // namespace zorbin
