#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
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

std::optional<std::string> HeldOpenBy(const std::string& path, const HostContext& context) {
  return HeldOpenByEach({path}, context).front();
}

std::vector<std::optional<std::string>> HeldOpenByEach(const std::vector<std::string>& paths,
                                                       const HostContext& context) {
  std::vector<std::optional<std::string>> holders(paths.size());
#if defined(__linux__)
  struct Sought {
    dev_t dev;
    ino_t ino;
    size_t path;  // in `paths`
    bool server = false;   // its holder so far is Wine's server
    bool settled = false;  // held by a program: a later process says no more
  };
  std::vector<Sought> sought;
  for (size_t k = 0; k < paths.size(); ++k) {
    struct stat file;
    const HostPlace place(paths[k], HostPath(paths[k], context), context, HostPlace::Use::kRead);
    if (place.Stat(file) == 0 && S_ISREG(file.st_mode)) sought.push_back({file.st_dev, file.st_ino, k});
  }
  if (sought.empty()) return holders;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return holders;
  const std::string self = std::to_string(::getpid());
  size_t unsettled = sought.size();
  std::vector<bool> holds(sought.size());
  // Only this user's processes: another's fds are not ours to look at (and
  // the system would not show them).
  for (struct dirent* d; unsettled > 0 && (d = ::readdir(proc)) != nullptr;) {
    const std::string pid = d->d_name;
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos || pid == self) continue;
    struct stat owner;
    if (::stat(("/proc/" + pid).c_str(), &owner) != 0 || owner.st_uid != ::geteuid()) continue;
    const std::string fds = "/proc/" + pid + "/fd";
    DIR* open = ::opendir(fds.c_str());
    if (open == nullptr) continue;
    std::fill(holds.begin(), holds.end(), false);
    size_t held = 0;
    for (struct dirent* f; held < sought.size() && (f = ::readdir(open)) != nullptr;) {
      if (f->d_name[0] == '.') continue;
      struct stat st;
      if (::stat((fds + "/" + f->d_name).c_str(), &st) != 0) continue;
      for (size_t j = 0; j < sought.size(); ++j) {
        if (!holds[j] && st.st_dev == sought[j].dev && st.st_ino == sought[j].ino) {
          holds[j] = true;
          ++held;
        }
      }
    }
    ::closedir(open);
    if (held == 0) continue;
    // Wine's server holds every file its programs have open: the program
    // itself, when it holds it too, says more.
    const std::string name = ProcessName(pid);
    const bool server = name == "wineserver";
    for (size_t j = 0; j < sought.size(); ++j) {
      Sought& s = sought[j];
      if (!holds[j] || s.settled) continue;
      std::optional<std::string>& holder = holders[s.path];
      if (!holder || (s.server && !server)) {
        holder = name + ", process " + pid;
        s.server = server;
      }
      if (!server) {
        s.settled = true;
        --unsettled;
      }
    }
  }
  ::closedir(proc);
#else
  (void)paths;
  (void)context;
#endif
  return holders;
}

}  // namespace zorbin
