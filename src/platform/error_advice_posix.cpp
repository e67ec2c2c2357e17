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
    if (::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return host;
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

}  // namespace

std::string HeldOpenAdvice() { return "another program has it open \u2014 close the game and try again"; }

std::string AdviceFor(const Error& e, const HostContext& host) {
  switch (e.kind()) {
    case ErrorKind::kSharing:
      return HeldOpenAdvice();
    case ErrorKind::kReadOnly:
      return "the game's folder is on a read-only file system";
    case ErrorKind::kAccessDenied: {
      const std::string folder = Absolute(HostFolderOf(e.path(), host));
      struct stat st;
      if (::stat(folder.c_str(), &st) != 0) return {};
      return "the folder " + folder + " belongs to " + UserName(st.st_uid) + " and " +
             UserName(::geteuid()) + " may not write in it: run the command as " +
             UserName(st.st_uid) + ", or give yourself write access to it";
    }
    default:
      return {};
  }
}

}  // namespace zorbin
