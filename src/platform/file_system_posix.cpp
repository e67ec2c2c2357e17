#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif

#include <dirent.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "text/ascii_case.h"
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

namespace {

// How a player knows process `pid`: a Wine process by the Windows program it
// runs (its first argument, "C:\\Games\\FIFA 2005\\fifa2005.exe"), any
// other by its command name.
std::string ProcessName(const std::string& pid) {
  std::string first;
  if (const int fd = ::open(("/proc/" + pid + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    if (n > 0) first.assign(buffer, strnlen(buffer, static_cast<size_t>(n)));
  }
  const size_t slash = first.find_last_of("\\/");
  std::string program = slash == std::string::npos ? first : first.substr(slash + 1);
  if (program.size() > 4 && EqualIgnoringAsciiCase(program.substr(program.size() - 4), ".exe")) return program;
  std::string comm;
  if (const int fd = ::open(("/proc/" + pid + "/comm").c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
    char buffer[64];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    if (n > 0) comm.assign(buffer, static_cast<size_t>(n));
  }
  while (!comm.empty() && (comm.back() == '\n' || comm.back() == '\0')) comm.pop_back();
  return comm.empty() ? program : comm;
}

}  // namespace

std::vector<std::optional<std::string>> HeldOpenByEach(const std::vector<std::string>& paths,
                                                      const HostContext& context) {
  std::vector<std::optional<std::string>> holders(paths.size());
#if defined(__linux__)
  // The files by device and inode: one pass over /proc answers for all of
  // them, each fd link stat'ed once (a busy desktop has thousands).
  std::map<std::pair<dev_t, ino_t>, std::vector<size_t>> wanted;
  for (size_t i = 0; i < paths.size(); ++i) {
    struct stat file;
    const HostPlace place(paths[i], HostPath(paths[i], context), context, HostPlace::Use::kRead);
    if (place.Stat(file) == 0 && S_ISREG(file.st_mode)) wanted[{file.st_dev, file.st_ino}].push_back(i);
  }
  if (wanted.empty()) return holders;
  size_t regular = 0;
  for (const auto& [key, which] : wanted) regular += which.size();
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return holders;
  const int procFd = ::dirfd(proc);
  const std::string self = std::to_string(::getpid());
  const uid_t user = ::geteuid();
  std::vector<bool> byServer(paths.size(), false);
  size_t settled = 0;  // files held by a process other than Wine's server
  std::vector<size_t> held;
  for (struct dirent* d; settled < regular && (d = ::readdir(proc)) != nullptr;) {
    const std::string pid = d->d_name;
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos || pid == self) continue;
    // Only this user's processes: another's fds are not ours to look at (and
    // the system would not show them).
    struct stat owner;
    if (::fstatat(procFd, pid.c_str(), &owner, 0) != 0 || owner.st_uid != user) continue;
    const int fdsFd = ::openat(procFd, (pid + "/fd").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fdsFd < 0) continue;
    DIR* open = ::fdopendir(fdsFd);
    if (open == nullptr) {
      ::close(fdsFd);
      continue;
    }
    held.clear();
    for (struct dirent* f; (f = ::readdir(open)) != nullptr;) {
      if (f->d_name[0] == '.') continue;
      struct stat st;
      if (::fstatat(fdsFd, f->d_name, &st, 0) != 0) continue;
      const auto it = wanted.find({st.st_dev, st.st_ino});
      if (it != wanted.end()) held.insert(held.end(), it->second.begin(), it->second.end());
    }
    ::closedir(open);
    if (held.empty()) continue;
    // Wine's server holds every file its programs have open: the program
    // itself, when it holds it too, says more.
    const std::string name = ProcessName(pid);
    const bool server = name == "wineserver";
    for (const size_t i : held) {
      if (holders[i] && !byServer[i]) continue;
      if (holders[i] && server) continue;
      holders[i] = name + ", process " + pid;
      byServer[i] = server;
      if (!server) ++settled;
    }
  }
  ::closedir(proc);
#else
  (void)paths;
  (void)context;
#endif
  return holders;
}

std::optional<std::string> HeldOpenBy(const std::string& path, const HostContext& context) {
  return HeldOpenByEach({path}, context)[0];
}

}  // namespace zorbin
