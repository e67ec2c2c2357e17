#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif

#include <cerrno>

#include "platform/atomic_file.h"
#include "platform/error.h"
#include "platform/fault.h"
#include "platform/file_system.h"
#include "platform/game_root.h"
#include "platform/host_path.h"

namespace zorbin {
namespace {

std::string Trimmed(std::string host) {
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  return host;
}

}  // namespace

void RemoveFileDurably(const std::string& path, const HostContext& context) {
  const HostPlace place(path, HostPath(path, context), context);
  CheckFault(FileOp::kRemove, path);
  if (place.Unlink() != 0) {
    if (errno == ENOENT) return;
    throw FileError(path, "cannot remove: " + SystemErrorText(errno), errno);
  }
  place.FlushFolder();
}

void MoveFileDurably(const std::string& from, const std::string& to, const HostContext& context) {
  const HostPlace source(from, HostPath(from, context), context);
  const HostPlace place(to, HostPath(to, context), context);
  CheckFault(FileOp::kRename, to);
  if (HostPlace::Rename(source, place) != 0) throw FileError(to, "cannot replace: " + SystemErrorText(errno), errno);
  place.FlushFolder();
}

void CreateFolderDurably(const std::string& path, const HostContext& context, bool onlyForOwner) {
  const HostPlace place(path, Trimmed(HostPath(path, context)), context);
  CheckFault(FileOp::kCreate, path);
  if (place.MakeFolder(onlyForOwner ? 0700 : 0777) != 0) {
    const int err = errno;
    struct stat st;
    if (err == EEXIST && place.Stat(st) == 0 && S_ISDIR(st.st_mode)) {
      // A folder an older zorbin made for everyone to read is narrowed to its
      // owner (when it is ours: another's is theirs to decide).
      if (onlyForOwner && (st.st_mode & 077) != 0 && st.st_uid == ::geteuid()) {
        const int fd = place.Open(O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
        if (fd >= 0) {
          (void)::fchmod(fd, st.st_mode & 0700);
          ::close(fd);
        }
      }
      return;
    }
    throw FileError(path, "cannot create the folder: " + SystemErrorText(err), err);
  }
  place.FlushFolder();
}

std::optional<uint64_t> FreeBytes(const std::string& folder, const HostContext& context) {
  if (const std::optional<uint64_t> fake = FakeFreeBytes()) return fake;
  struct statvfs st;
  const std::string host = HostPath(folder, context);
  if (::statvfs(host.empty() ? "." : host.c_str(), &st) != 0) return std::nullopt;
  return static_cast<uint64_t>(st.f_bavail) * static_cast<uint64_t>(st.f_frsize);
}

std::optional<std::string> FolderNotWritable(const std::string& folder, const HostContext& context) {
  // Asked of the system, with the ids the writes would have (ACLs, a
  // read-only mount and an immutable folder included): a probe file would
  // be a write in a game folder that a check must leave as it is.
  const HostPlace place(folder, Trimmed(HostPath(folder, context)), context, HostPlace::Use::kRead);
  if (place.Access(W_OK | X_OK) != 0) return SystemErrorText(errno);
  return std::nullopt;
}

bool IsUnreplaceableFile(const std::string& path, const HostContext& context) {
  struct stat st;
  const HostPlace place(path, HostPath(path, context), context, HostPlace::Use::kRead);
  if (place.Stat(st) != 0 || !S_ISREG(st.st_mode)) return false;
#if defined(__linux__)
  // Immutable or append-only (chattr +i, +a): not even root can replace it.
  const int fd = place.Open(O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  int flags = 0;
  const bool fixed = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
  ::close(fd);
  return fixed;
#else
  return false;
#endif
}

bool IsHeldOpen(const std::string&, const HostContext&) { return false; }

}  // namespace zorbin
