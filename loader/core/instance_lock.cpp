#include "instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

namespace {

struct InstanceLock {
  int fd = -1;         // the locked folder, open for the lock's sake only
  std::string folder;  // its canonical path
};
InstanceLock g_lock;

std::string canonical(const char* folder) {
  char resolved[PATH_MAX];
  return ::realpath(folder, resolved) ? std::string(resolved) : std::string(folder);
}

}  // namespace

bool instanceLockTake(const char* nativeFolder) {
  if (!nativeFolder || !*nativeFolder) return true;
  const std::string folder = canonical(nativeFolder);
  if (g_lock.fd >= 0 && g_lock.folder == folder) return true;
  instanceLockRelease();
  // Close-on-exec: a program the game starts must not keep the folder locked after it ends.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return true;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const bool held = errno == EWOULDBLOCK;
    ::close(fd);
    return !held;
  }
  g_lock.fd = fd;
  g_lock.folder = folder;
  return true;
}

void instanceLockRelease() {
  if (g_lock.fd >= 0) ::close(g_lock.fd);
  g_lock = InstanceLock{};
}
