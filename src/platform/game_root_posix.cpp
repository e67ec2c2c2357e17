/*
 * Resolves paths in the game folder from one open descriptor and runs each file operation on the
 * last component, so that links and swapped folders on the way are noticed. WithGameRoot puts the
 * descriptor into the context; a HostPlace made from it splits the path, has GameRoot open the
 * holding folder and keeps that open for its calls. OpenFolder tries openat2 and falls back to
 * Walk, and both pass folders below the game to Judge, whose mutex-guarded record is shared by all
 * users of the root. Trust depends on the effective user, so DropToGameOwner has to run first.
 */
#include "platform/game_root.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/openat2.h>
#endif

#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/error.h"

namespace zorbin {

// Owns the game folder's descriptor and the record of folders below it. The destructor closes the
// descriptor, so the object is not copied but shared by pointer between contexts and places.
class GameRoot {
 public:
  GameRoot(std::string host, int fd) : host_(std::move(host)), fd_(fd) {}
  ~GameRoot() { ::close(fd_); }
  GameRoot(const GameRoot&) = delete;
  GameRoot& operator=(const GameRoot&) = delete;

  const std::string& host() const { return host_; }

  // The folder `parts` below the game, open (O_PATH), or -1 with errno set
  // when the system cannot open it. Raises FileError naming `path` for a link
  // that may not be followed or a folder that is not the one seen before.
  int OpenFolder(const std::vector<std::string>& parts, const std::string& path, bool strict) const;

 private:
  // How a folder below the game was found the first time it was passed.
  struct Seen {
    // Kept beside the ids because a link to the very same folder would show the same device and
    // inode.
    bool link;
    dev_t device;
    ino_t inode;
  };
  // Compares the folder open as `fd` at `key` with how it was seen before, or
  // remembers it. Raises FileError naming `path` when it differs and `strict`.
  void Judge(const std::string& key, int fd, bool link, const std::string& path, bool strict) const;
  int Walk(const std::vector<std::string>& parts, const std::string& path, bool strict) const;

  // Without a trailing slash; HostPlace compares paths with it and messages quote it.
  std::string host_;
  int fd_;
  // Mutable because the root is shared as const, yet opening a folder has to record it.
  mutable std::mutex mutex_;
  // Keyed by the path below the game, such as "kits/home". Entries are never changed or erased, so
  // the first sight stays the reference.
  mutable std::map<std::string, Seen> seen_;
};

namespace {

// Cleared for good when the kernel (or a seccomp filter in front of it)
// turns openat2 down: then the walk does the same, a component at a time.
std::atomic<bool> gOpenat2{true};

// Opens `relative` beneath `dir` refusing every link on the way, in one call.
int OpenBeneath(int dir, const std::string& relative, int flags) {
#if defined(__linux__) && defined(SYS_openat2)
  if (gOpenat2.load(std::memory_order_relaxed)) {
    // Zeroed because openat2 rejects a mode when nothing is created.
    struct open_how how {};
    how.flags = static_cast<uint64_t>(flags);
    // A link on the way then fails with ELOOP and a step out of `dir` with EXDEV, two of the
    // errors that send OpenFolder to Walk.
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const long fd = ::syscall(SYS_openat2, dir, relative.c_str(), &how, sizeof how);
    // These four errors are taken to mean that the call itself is not to be had. Any other, such
    // as ENOENT, is about the path and goes back with errno as it is.
    if (fd >= 0 || (errno != ENOSYS && errno != EPERM && errno != EINVAL && errno != E2BIG))
      return static_cast<int>(fd);
    // Relaxed order is enough: a thread that still sees the old value just tries once more.
    gOpenat2.store(false, std::memory_order_relaxed);
  }
#else
  (void)dir;
  (void)relative;
  (void)flags;
#endif
  // OpenFolder takes this value as the sign to walk.
  errno = ENOSYS;
  return -1;
}

// Joins the first `count` parts: a, b, c with 2 gives "a/b", and 0 gives the empty text that
// stands for the game folder.
std::string Joined(const std::vector<std::string>& parts, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += (i == 0 ? "" : "/") + parts[i];
  return text;
}

[[noreturn]] void RefuseLink(const std::string& path, const std::string& link, uid_t owner) {
  throw FileError(path,
                  "\"" + link + "\" is a link made by another user (uid " + std::to_string(owner) +
                      "), and zorbin does not follow links that could lead it where their maker "
                      "could not go; replace the link by the folder or file itself, or run zorbin as "
                      "that user",
                  ErrorKind::kOther, 0);
}

}  // namespace

bool TrustedLinkOwner(unsigned uid) { return uid == ::geteuid() || uid == 0; }

HostContext WithGameRoot(const std::string& gameFolder, const HostContext& host) {
  // Trailing slashes must go, because HostPlace expects a slash right after this text. With
  // "/games/x/" kept, "/games/x/data" would have "d" there and count as outside the game.
  std::string folder = HostPath(gameFolder, host);
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  // O_PATH needs no read permission on the folder and is enough for the *at calls and fstat.
  const int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    // Saved at once, since building the message may change errno.
    const int err = errno;
    throw FileError(gameFolder, "cannot open the game folder: " + SystemErrorText(err), err);
  }
  HostContext context = host;
  context.root = std::make_shared<const GameRoot>(folder, fd);
  return context;
}

void UseOneCallResolveForTests(bool use) { gOpenat2.store(use, std::memory_order_relaxed); }

const char* GameRootMethod() {
  return gOpenat2.load(std::memory_order_relaxed) ? "openat2" : "walk";
}

void GameRoot::Judge(const std::string& key, int fd, bool link, const std::string& path, bool strict) const {
  struct stat st;
  if (::fstat(fd, &st) != 0) return;
  std::lock_guard<std::mutex> guard(mutex_);
  // try_emplace leaves an existing entry alone. A read may be the first to pass a folder, and
  // later writes are then compared with what it found.
  auto [it, fresh] = seen_.try_emplace(key, Seen{link, st.st_dev, st.st_ino});
  if (fresh || !strict) return;
  if (it->second.link == link && it->second.device == st.st_dev && it->second.inode == st.st_ino) return;
  const std::string now = link && !it->second.link ? "a link now"
                          : !link && it->second.link ? "no longer the link it was"
                                                     : "another folder now";
  throw FileError(path,
                  "the folder \"" + host_ + "/" + key + "\" changed while zorbin was working on the game (" +
                      now + "), so nothing is written through it; run the command again",
                  ErrorKind::kOther, 0);
}

int GameRoot::OpenFolder(const std::vector<std::string>& parts, const std::string& path, bool strict) const {
  constexpr int kFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  // Opens the folder anew instead of returning fd_, because the caller closes what it gets.
  if (parts.empty()) return ::openat(fd_, ".", kFlags);
  // Mostly there is no link on the way: one call opens the folder and the
  // kernel vouches that no component was one.
  const int fd = OpenBeneath(fd_, Joined(parts, parts.size()), kFlags | O_NOFOLLOW);
  if (fd >= 0) {
    // The descriptor becomes the caller's only on return, so it has to be closed here when Judge
    // throws.
    try {
      Judge(Joined(parts, parts.size()), fd, false, path, strict);
    } catch (...) {
      ::close(fd);
      throw;
    }
    return fd;
  }
  // These errors may come from a link or from openat2 being unable to answer, which a walk can
  // settle. The rest, such as ENOENT or EACCES, are final.
  if (errno != ELOOP && errno != ENOTDIR && errno != EXDEV && errno != ENOSYS && errno != EAGAIN) return -1;
  return Walk(parts, path, strict);
}

// Opens one component after the other, each from its parent's descriptor, and judges each before
// going on. `parts` is not empty here, as OpenFolder handles that case, so the result is never fd_
// itself.
int GameRoot::Walk(const std::vector<std::string>& parts, const std::string& path, bool strict) const {
  int dir = fd_;
  // fd_ is only borrowed; descriptors opened on the way are closed.
  auto release = [&] {
    if (dir != fd_) ::close(dir);
  };
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string key = Joined(parts, i + 1);
    int fd = ::openat(dir, parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    bool link = false;
    // With O_NOFOLLOW a link fails like a plain file does, so the next call looks at what is
    // really there.
    if (fd < 0 && (errno == ENOTDIR || errno == ELOOP)) {
      const int err = errno;
      struct stat st;
      if (::fstatat(dir, parts[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
        if (!TrustedLinkOwner(st.st_uid)) {
          release();
          RefuseLink(path, host_ + "/" + key, st.st_uid);
        }
        // This open follows the link, so Judge gets the ids of the folder it leads to.
        fd = ::openat(dir, parts[i].c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        link = true;
      } else {
        // fstatat may have changed errno; the caller should see why the open failed.
        errno = err;
      }
    }
    if (fd < 0) {
      const int err = errno;
      release();
      errno = err;
      return -1;
    }
    try {
      Judge(key, fd, link, path, strict);
    } catch (...) {
      ::close(fd);
      release();
      throw;
    }
    // The parent is let go only once its child is open and judged, so the walk holds at most two
    // descriptors of its own.
    release();
    dir = fd;
  }
  return dir;
}

// Starts as a place outside the game, AT_FDCWD with the whole path, and each early return leaves
// it so. With the root "/games/x", the path "/games/x/data/../kits/./a.fsh" becomes the folder
// "kits" and the name "a.fsh".
HostPlace::HostPlace(const std::string& path, const std::string& hostPath, const HostContext& host, Use use)
    : strict_(use == Use::kWrite), folder_(AT_FDCWD), name_(hostPath.empty() ? "." : hostPath) {
  const GameRoot* root = host.root.get();
  if (root == nullptr) return;
  const std::string& base = root->host();
  // The slash test keeps a neighbour out: "/games/xy/a" begins with "/games/x" but has "y" where
  // the slash must be.
  if (hostPath.size() <= base.size() + 1 || hostPath.compare(0, base.size(), base) != 0 ||
      hostPath[base.size()] != '/')
    return;
  std::vector<std::string> parts;
  std::string current;
  auto push = [&] {
    // Doubled slashes and "." add nothing.
    if (current.empty() || current == ".") {
    } else if (current == "..") {
      // ".." is worked out on the text, so no such part reaches GameRoot.
      if (parts.empty()) throw FileError(path, "the path leads out of the game folder", ErrorKind::kOther, 0);
      parts.pop_back();
    } else {
      parts.push_back(current);
    }
    current.clear();
  };
  for (size_t i = base.size() + 1; i < hostPath.size(); ++i) {
    if (hostPath[i] == '/') {
      push();
    } else {
      current += hostPath[i];
    }
  }
  // The last component has no slash behind it and is still waiting.
  push();
  if (parts.empty()) return;  // the game folder itself
  name_ = parts.back();
  parts.pop_back();
  // A temp file is zorbin's own, written in a folder it judged: read back,
  // it is found there or nowhere.
  if (IsTempFileName(name_)) strict_ = true;
  root_ = root;
  // root_ is a plain pointer into what this one keeps alive.
  keep_ = host.root;
  relativeFolder_ = Joined(parts, parts.size());
  folder_ = root->OpenFolder(parts, path, strict_);
  // A folder that cannot be opened is no exception here: the error is kept, and each later call on
  // the place fails with it.
  if (folder_ < 0) error_ = errno;
}

HostPlace::~HostPlace() {
  // AT_FDCWD and a failed open are both negative, so neither is closed.
  if (folder_ >= 0) ::close(folder_);
}

HostPlace::HostPlace(HostPlace&& other) noexcept
    : root_(other.root_),
      keep_(std::move(other.keep_)),
      relativeFolder_(std::move(other.relativeFolder_)),
      strict_(other.strict_),
      folder_(other.folder_),
      error_(other.error_),
      name_(std::move(other.name_)) {
  // The descriptor now belongs to the new place, so the old one must not close it.
  other.folder_ = AT_FDCWD;
  other.root_ = nullptr;
}

HostPlace HostPlace::Sibling(const std::string& name) const {
  HostPlace place(*this, name);
  return place;
}

// Duplicates the descriptor, because each place closes its own; a failed duplicate is kept as the
// error.
HostPlace::HostPlace(const HostPlace& folderOf, const std::string& name)
    : root_(folderOf.root_),
      keep_(folderOf.keep_),
      relativeFolder_(folderOf.relativeFolder_),
      strict_(folderOf.strict_),
      folder_(folderOf.folder_ >= 0 ? ::fcntl(folderOf.folder_, F_DUPFD_CLOEXEC, 0) : folderOf.folder_),
      error_(folderOf.error_),
      name_(name) {
  if (folderOf.folder_ >= 0 && folder_ < 0) error_ = errno;
  if (root_ == nullptr) {
    // Outside the game the name is a whole host path: the sibling's is its
    // folder's and the new name.
    const size_t slash = folderOf.name_.find_last_of('/');
    // "/tmp/a.txt" and "b.tmp" give "/tmp/b.tmp"; a path without a slash gives "b.tmp" alone.
    name_ = slash == std::string::npos ? name : folderOf.name_.substr(0, slash + 1) + name;
  }
}

bool HostPlace::Failed() const {
  if (error_ == 0) return false;
  // Put back so that the caller reads it as if its own call had just failed.
  errno = error_;
  return true;
}

int HostPlace::Open(int flags, unsigned mode) const {
  if (Failed()) return -1;
  // O_CREAT with O_EXCL fails on an existing link by itself, so it needs no look at the owner.
  if (root_ == nullptr || (flags & O_NOFOLLOW) != 0 || (flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL))
    return ::openat(folder_, name_.c_str(), flags, static_cast<mode_t>(mode));
  // Tried without following first, so an ordinary file costs one call; ELOOP says that the name is
  // a link.
  const int fd = ::openat(folder_, name_.c_str(), flags | O_NOFOLLOW, static_cast<mode_t>(mode));
  if (fd >= 0 || errno != ELOOP) return fd;
  struct stat st;
  if (::fstatat(folder_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode) ||
      !TrustedLinkOwner(st.st_uid)) {
    // Set again because fstatat may have succeeded or failed with another error.
    errno = ELOOP;
    return -1;
  }
  return ::openat(folder_, name_.c_str(), flags, static_cast<mode_t>(mode));
}

int HostPlace::Stat(struct stat& st) const {
  if (Failed()) return -1;
  if (root_ == nullptr) return ::fstatat(folder_, name_.c_str(), &st, 0);
  if (::fstatat(folder_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return -1;
  // The target's status replaces the link's own; a trusted link that leads nowhere gives -1.
  if (S_ISLNK(st.st_mode) && TrustedLinkOwner(st.st_uid)) return ::fstatat(folder_, name_.c_str(), &st, 0);
  return 0;
}

int HostPlace::Unlink() const {
  if (Failed()) return -1;
  // Flag 0 removes no folders, and a link is removed itself, not its target.
  return ::unlinkat(folder_, name_.c_str(), 0);
}

int HostPlace::MakeFolder(unsigned mode) const {
  if (Failed()) return -1;
  return ::mkdirat(folder_, name_.c_str(), static_cast<mode_t>(mode));
}

int HostPlace::Access(int mode) const {
  if (Failed()) return -1;
  return ::faccessat(folder_, name_.c_str(), mode, AT_EACCESS);
}

int HostPlace::Rename(const HostPlace& from, const HostPlace& to) {
  // When both places failed, errno is that of `from`. The rename works on the open folders
  // wherever they are now, so a caller that relies on their place calls CheckStillInPlace before
  // it.
  if (from.Failed() || to.Failed()) return -1;
  return ::renameat(from.folder_, from.name_.c_str(), to.folder_, to.name_.c_str());
}

void HostPlace::CheckStillInPlace(const std::string& path) const {
  if (root_ == nullptr || folder_ < 0) return;
  std::vector<std::string> parts;
  // Splits "kits/home" back into its parts; an empty text gives none, which opens the game folder.
  for (size_t start = 0; start < relativeFolder_.size();) {
    size_t slash = relativeFolder_.find('/', start);
    if (slash == std::string::npos) slash = relativeFolder_.size();
    parts.push_back(relativeFolder_.substr(start, slash - start));
    start = slash + 1;
  }
  // Looks the path up afresh and strictly, even for a place made for reading, and compares the
  // result with the folder held open.
  const int now = root_->OpenFolder(parts, path, true);
  struct stat held, found;
  const bool same = now >= 0 && ::fstat(folder_, &held) == 0 && ::fstat(now, &found) == 0 &&
                    held.st_dev == found.st_dev && held.st_ino == found.st_ino;
  if (now >= 0) ::close(now);
  if (!same)
    throw FileError(path,
                    "the folder it belongs in was moved or replaced while zorbin was working on the game, "
                    "so nothing is written through it; run the command again",
                    ErrorKind::kOther, 0);
}

void HostPlace::FlushFolder() const {
  int dfd = -1;
  if (root_ != nullptr) {
    // folder_ is an O_PATH descriptor, which fsync does not accept, so the folder is opened again
    // for reading.
    if (folder_ >= 0) dfd = ::openat(folder_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } else {
    const size_t slash = name_.find_last_of('/');
    // "a.txt" lies in ".", "/a.txt" in "/" and "/tmp/a.txt" in "/tmp".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : name_.substr(0, slash);
    dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

std::string DropToGameOwner(const std::string& gameFolder, const HostContext& host) {
  if (::geteuid() != 0) return {};
  struct stat st;
  if (::stat(HostPath(gameFolder, host).c_str(), &st) != 0) {
    const int err = errno;
    throw FileError(gameFolder, "cannot examine the game folder: " + SystemErrorText(err), err);
  }
  if (st.st_uid == 0) return {};
  // The owner's groups when the system knows the owner; else the folder's
  // group alone.
  gid_t group = st.st_gid;
  std::vector<gid_t> groups{group};
  std::string name = "uid " + std::to_string(st.st_uid);
  std::vector<char> buffer(16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  if (::getpwuid_r(st.st_uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    group = found->pw_gid;
    name = std::string(found->pw_name) + " (" + name + ")";
    // getgrouplist writes the needed number into `count` when the room is too small, so with 100
    // groups the first call fails and the second has room for all.
    int count = 64;
    groups.assign(static_cast<size_t>(count), 0);
    if (::getgrouplist(found->pw_name, group, groups.data(), &count) < 0) {
      groups.assign(static_cast<size_t>(count), 0);
      if (::getgrouplist(found->pw_name, group, groups.data(), &count) < 0) count = 0;
    }
    groups.resize(static_cast<size_t>(count));
    // Reached with an empty list when both calls failed; the owner's main group is then the only
    // one.
    if (groups.empty()) groups.push_back(group);
  }
  // The user comes last, since changing groups needs the root rights that setresuid gives up.
  // Real, effective and saved ids are all set, which leaves no way back to root.
  if (::setgroups(groups.size(), groups.data()) != 0 || ::setresgid(group, group, group) != 0 ||
      ::setresuid(st.st_uid, st.st_uid, st.st_uid) != 0) {
    const int err = errno;
    throw FileError(gameFolder, "cannot work as the game folder's owner, " + name + ": " + SystemErrorText(err), err);
  }
  return "the game folder belongs to " + name + ": zorbin works as that user, so the game's files and its "
         "history stay theirs";
}

}  // namespace zorbin
