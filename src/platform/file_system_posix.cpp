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
#include "platform/host_path.h"

namespace zorbin {
namespace {

void FlushFolderOf(const std::string& host) {
  std::string folder = FolderOf(host);
  int dfd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

std::string Trimmed(std::string host) {
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  return host;
}

}  // namespace

void RemoveFileDurably(const std::string& path, const HostContext& context) {
  const std::string host = HostPath(path, context);
  CheckFault(FileOp::kRemove, path);
  if (::unlink(host.c_str()) != 0) {
    if (errno == ENOENT) return;
    throw FileError(path, "cannot remove: " + SystemErrorText(errno), errno);
  }
  FlushFolderOf(host);
}

void MoveFileDurably(const std::string& from, const std::string& to, const HostContext& context) {
  const std::string host = HostPath(to, context);
  CheckFault(FileOp::kRename, to);
  if (::rename(HostPath(from, context).c_str(), host.c_str()) != 0)
    throw FileError(to, "cannot replace: " + SystemErrorText(errno), errno);
  FlushFolderOf(host);
}

void CreateFolderDurably(const std::string& path, const HostContext& context) {
  const std::string host = Trimmed(HostPath(path, context));
  CheckFault(FileOp::kCreate, path);
  if (::mkdir(host.c_str(), 0777) != 0) {
    const int err = errno;
    // `host` is already the host's name: asking FolderExists would convert it again.
    struct stat st;
    if (err == EEXIST && ::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return;
    throw FileError(path, "cannot create the folder: " + SystemErrorText(err), err);
  }
  FlushFolderOf(host);
}

std::optional<uint64_t> FreeBytes(const std::string& folder, const HostContext& context) {
  if (const std::optional<uint64_t> fake = FakeFreeBytes()) return fake;
  struct statvfs st;
  const std::string host = HostPath(folder, context);
  if (::statvfs(host.empty() ? "." : host.c_str(), &st) != 0) return std::nullopt;
  return static_cast<uint64_t>(st.f_bavail) * static_cast<uint64_t>(st.f_frsize);
}

std::optional<std::string> FolderNotWritable(const std::string& folder, const HostContext& context) {
  std::string host = HostPath(folder, context);
  if (!host.empty() && host.back() != '/') host += '/';
  const std::string probe = host + "zorbin-probe" + AtomicTempSuffix(static_cast<unsigned long>(::getpid()));
  int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return SystemErrorText(errno);
  ::close(fd);
  ::unlink(probe.c_str());
  return std::nullopt;
}

bool IsUnreplaceableFile(const std::string& path, const HostContext& context) {
  struct stat st;
  const std::string host = HostPath(path, context);
  if (::stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
#if defined(__linux__)
  // Immutable or append-only (chattr +i, +a): not even root can replace it.
  const int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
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
