// The native back end: drives mapped onto folders of the operating system's file system, over
// POSIX descriptors. Descriptors are unbuffered, so the device's own cache is the only buffer
// between the application and the system.
//
// The drive paths are lower-case while the folders on disk need not be: a path that does not
// exist as written is found without regard to ASCII case, one component at a time.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "drives.h"
#include "errors.h"

namespace {

constexpr size_t kNativeMax = 1024;  // working buffers for native paths (drive paths fit in 256)

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool equalNoCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (lowerAscii(*a) != lowerAscii(*b)) return false;
  return *a == *b;
}

void copyBounded(char* out, const char* text, size_t size) {
  if (size == 0) return;
  size_t n = std::strlen(text);
  if (n >= size) n = size - 1;
  std::memmove(out, text, n);
  out[n] = 0;
}

uint32_t codeOfErrno(int e) {
  switch (e) {
    case ENOENT:
    case ENOTDIR: return ZYR_FILE_ERR_NOT_FOUND;
    case EACCES: return ZYR_FILE_ERR_ACCESS;
    case EEXIST: return ZYR_FILE_ERR_EXISTS;
    case ENOTEMPTY: return ZYR_FILE_ERR_NOT_EMPTY;
    default: return ZYR_FILE_ERR_GENERIC;
  }
}

// The native path of a drive path on this drive, as the file system spells it.
bool nativeOf(zyrFileDriveRecord* drive, const char* path, char* out) {
  char native[FILE_ROOT_SIZE];
  if (fileDriveNativePath(drive, path, native)) return false;
  fileNativeResolve(native, out, kNativeMax);
  return true;
}

// The handle layer reports the lost data; it says why with this.
void writeFailed(int error) {
  if (error == EFBIG)
    std::snprintf(g_file.writeFailure, sizeof g_file.writeFailure,
                  "the file-size limit was reached (%s)", std::strerror(error));
  else
    std::snprintf(g_file.writeFailure, sizeof g_file.writeFailure, "%s", std::strerror(error));
}

FileOpenRecord* openRecord(void* handle) { return static_cast<FileOpenRecord*>(handle); }

int openFlags(int32_t mode) {
  const bool readable = mode & 0x08, writable = mode & 0x10;
  int flags = readable && writable ? O_RDWR : writable ? O_WRONLY : O_RDONLY;
  if (mode & 0x04) flags |= O_CREAT | O_TRUNC;
  if (mode & 0x02) flags |= O_CREAT;
  if (mode & 0x20) flags |= O_APPEND;
  return flags | O_CLOEXEC;
}

// statvfs of the path or, when it does not exist yet, of the nearest folder above it.
bool spaceOf(const char* native, struct statvfs* out) {
  char path[kNativeMax];
  copyBounded(path, *native ? native : ".", sizeof path);
  for (;;) {
    if (::statvfs(path, out) == 0) return true;
    char* slash = std::strrchr(path, '/');
    if (!slash) return ::statvfs(".", out) == 0;
    if (slash == path) return ::statvfs("/", out) == 0;
    *slash = 0;
  }
}

struct NativeList {
  DIR* dir;
};

// ---- Operations -------------------------------------------------------------------------------

// The data folder holds the game's own files, and only those are opened there. Whatever entry has
// the name of a file the game creates or replaces (a symbolic or hard link that would carry the
// write to a file outside, a pipe that would hold the start for ever, a socket, a device) is
// removed and the file created exclusively, so an entry made between the two steps fails the open;
// only a folder is refused. An update opens the file in place only when it is a regular file with
// one name. Reads never wait on a pipe and take only regular files. The other drives (raw paths
// name the system's own links and devices, such as /dev/stdout) open as the system opens them.
bool isDataFolderDrive(const zyrFileDriveRecord* drive) {
  return drive == fileDrive(FILE_DRIVE_RAM) || drive == fileDrive(FILE_DRIVE_ROM);
}

// The kind of entry a file's name holds, as a line names it.
const char* entryKind(const struct stat& st) {
  if (S_ISLNK(st.st_mode)) return "a symbolic link";
  if (S_ISFIFO(st.st_mode)) return "a named pipe";
  if (S_ISSOCK(st.st_mode)) return "a socket";
  if (S_ISCHR(st.st_mode)) return "a character device";
  if (S_ISBLK(st.st_mode)) return "a block device";
  if (S_ISDIR(st.st_mode)) return "a folder";
  if (S_ISREG(st.st_mode) && st.st_nlink > 1) return "a hard link to a file of other names";
  return "a file";
}

// Whether a descriptor is a regular file of one name: the only entry opened in place.
bool isOwnRegularFile(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1;
}

int openExisting(const char* native, int flags) {
  const int fd = ::open(native, flags | O_NOFOLLOW | O_NONBLOCK, 0666);
  if (fd < 0 || isOwnRegularFile(fd)) return fd;
  struct stat st;
  const bool folder = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
  ::close(fd);
  errno = folder ? EISDIR : EPERM;
  return -1;
}

int openForWrite(zyrFileDriveRecord* drive, const char* native, int flags) {
  if (!isDataFolderDrive(drive)) return ::open(native, flags, 0666);
  if (flags & O_TRUNC) return fileNativeCreate(native, flags & ~(O_TRUNC | O_CREAT), 0666);
  if (!(flags & O_CREAT)) return openExisting(native, flags);
  // Appending: a file of the game's own goes on; any other entry gives way to a new file, and
  // the player hears what stood there (the other names of a hard link keep its bytes).
  const int fd = openExisting(native, flags & ~O_CREAT);
  if (fd >= 0 || errno == EISDIR) return fd;
  struct stat st;
  if (::lstat(native, &st) != 0) return errno == ENOENT ? fileNativeCreate(native, flags & ~O_CREAT, 0666) : -1;
  // Another user's file that this process may not write stays (asked with the rights it opens with).
  if (!S_ISLNK(st.st_mode) && ::faccessat(AT_FDCWD, native, W_OK, AT_EACCESS) != 0) return -1;
  const char* kind = entryKind(st);
  const int made = fileNativeCreate(native, flags & ~O_CREAT, 0666);
  if (made >= 0) std::fprintf(stderr, "File: %s was %s; it was removed and a new file made in its place\n", native, kind);
  return made;
}

int openForRead(zyrFileDriveRecord* drive, const char* native, int flags) {
  if (!isDataFolderDrive(drive)) return ::open(native, flags, 0666);
  const int fd = ::open(native, flags | O_NONBLOCK, 0666);
  struct stat st;
  if (fd < 0 || (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))) return fd;
  const bool folder = S_ISDIR(st.st_mode);
  ::close(fd);
  errno = folder ? EISDIR : EPERM;
  return -1;
}

void* nativeOpen(zyrFileDriveRecord* drive, const char* path, const char* mode, int32_t modeNumber) {
  FileOpenRecord* record = fileOpenRecordTake();
  if (!record) return nullptr;
  char native[kNativeMax];
  int fd = -1;
  const int flags = openFlags(modeNumber);
  errno = ENOENT;
  if (nativeOf(drive, path, native))
    fd = (flags & (O_WRONLY | O_RDWR)) ? openForWrite(drive, native, flags) : openForRead(drive, native, flags);
  struct stat st;
  if (fd >= 0 && (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode))) {
    ::close(fd);
    fd = -1;
    errno = EISDIR;
  }
  if (fd < 0) {
    g_file.openFailure = errno;
    fileOpenRecordFree(record);
    return nullptr;
  }
  record->fd = fd;
  return record;
}

uint32_t nativeRead(zyrFileDriveRecord*, void* buffer, uint32_t count, void* handle) {
  const int fd = openRecord(handle)->fd;
  uint32_t got = 0;
  while (got < count) {
    const ssize_t n = ::read(fd, static_cast<char*>(buffer) + got, count - got);
    if (n > 0) {
      got += static_cast<uint32_t>(n);
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      fileError(codeOfErrno(errno), ZYR_PRI_FAILURE, nullptr);
      break;
    }
  }
  return got;
}

int64_t nativeSeek(zyrFileDriveRecord*, void* handle, int64_t offset, int32_t origin) {
  const int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END;
  const off_t position = ::lseek(openRecord(handle)->fd, static_cast<off_t>(offset), whence);
  if (position < 0) {
    fileError(codeOfErrno(errno), ZYR_PRI_FAILURE, nullptr);
    return -1;
  }
  return position;
}

void nativeClose(zyrFileDriveRecord*, void* handle) {
  FileOpenRecord* record = openRecord(handle);
  ::close(record->fd);
  fileOpenRecordFree(record);
}

void* nativeListOpen(zyrFileDriveRecord* drive, const char* folder) {
  char native[kNativeMax];
  if (!nativeOf(drive, folder, native)) return nullptr;
  DIR* dir = ::opendir(*native ? native : ".");
  if (!dir) return nullptr;
  auto* list = static_cast<NativeList*>(fileMemRealloc(nullptr, sizeof(NativeList)));
  if (!list) {
    ::closedir(dir);
    return nullptr;
  }
  list->dir = dir;
  return list;
}

int32_t nativeListNext(zyrFileDriveRecord*, void* handle, char* name, uint32_t size) {
  auto* list = static_cast<NativeList*>(handle);
  while (dirent* entry = ::readdir(list->dir)) {
    if (!std::strcmp(entry->d_name, ".") || !std::strcmp(entry->d_name, "..")) continue;
    if (size == 0) return 0;
    copyBounded(name, entry->d_name, size);
    pathNormalise(name, fileKeepCase());
    return 0;
  }
  return 1;
}

void nativeListClose(zyrFileDriveRecord*, void* handle) {
  auto* list = static_cast<NativeList*>(handle);
  ::closedir(list->dir);
  fileMemFree(list);
}

uint32_t nativeWrite(zyrFileDriveRecord*, const void* buffer, uint32_t count, void* handle) {
  const int fd = openRecord(handle)->fd;
  uint32_t done = 0;
  while (done < count) {
    const ssize_t n = ::write(fd, static_cast<const char*>(buffer) + done, count - done);
    if (n > 0) {
      done += static_cast<uint32_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // The system's reason travels in the error text: a file-size limit and a full disk need
      // different remedies.
      writeFailed(n < 0 ? errno : ENOSPC);
      break;
    }
  }
  return done;
}

int32_t nativeRemove(zyrFileDriveRecord* drive, const char* path) {
  char native[kNativeMax];
  if (!nativeOf(drive, path, native)) return 1;
  if (::unlink(native) == 0) return 0;
  if (errno == ENOENT) fileError(ZYR_FILE_ERR_NOT_FOUND, ZYR_PRI_FAILURE, nullptr);
  else if (errno == EACCES || errno == EPERM || errno == EROFS)
    fileError(ZYR_FILE_ERR_ACCESS, ZYR_PRI_FAILURE, "Attempt to delete a read-only file");
  else fileError(ZYR_FILE_ERR_DEVICE, ZYR_PRI_FAILURE, nullptr);
  return 1;
}

int32_t nativeMakeFolder(zyrFileDriveRecord* drive, const char* path) {
  char native[kNativeMax];
  if (!nativeOf(drive, path, native)) return 1;
  if (::mkdir(native, 0777) == 0) return 0;
  if (errno == ENOENT)
    fileError(ZYR_FILE_ERR_NOT_FOUND, ZYR_PRI_FAILURE, "Cannot create directory in directory that does not exist.");
  else if (errno == EEXIST) fileError(ZYR_FILE_ERR_EXISTS, ZYR_PRI_FAILURE, "Directory already exists");
  else fileError(ZYR_FILE_ERR_DEVICE, ZYR_PRI_FAILURE, "Unknown error from system _mkdir");
  return 1;
}

int32_t nativeRemoveFolder(zyrFileDriveRecord* drive, const char* path) {
  char native[kNativeMax];
  if (!nativeOf(drive, path, native)) return 1;
  if (::rmdir(native) == 0) return 0;
  const int e = errno;
  if (e == ENOENT || e == ENOTDIR) fileError(ZYR_FILE_ERR_NOT_FOUND, ZYR_PRI_FAILURE, nullptr);
  else if (e == ENOTEMPTY || e == EEXIST) fileError(ZYR_FILE_ERR_NOT_EMPTY, ZYR_PRI_FAILURE, nullptr);
  else if (e == EBUSY)
    fileError(ZYR_FILE_ERR_NOT_EMPTY, ZYR_PRI_FAILURE, "Sharing violation attempting to remove directory");
  else fileError(ZYR_FILE_ERR_DEVICE, ZYR_PRI_FAILURE, "GetLastError returned %d", e);
  return 1;
}

bool nativeIsFolder(zyrFileDriveRecord* drive, const char* path) {
  char native[FILE_ROOT_SIZE];
  if (fileDriveNativePath(drive, path, native)) return false;
  const size_t n = std::strlen(native);
  if (n > 2 && (native[n - 1] == '/' || native[n - 1] == '\\') && native[n - 2] != ':') native[n - 1] = 0;
  return fileNativeIsFolder(*native ? native : ".");
}

int32_t nativeTruncate(zyrFileDriveRecord* drive, const char* path, uint32_t length) {
  char native[kNativeMax];
  if (!nativeOf(drive, path, native)) return 1;
  const int fd = isDataFolderDrive(drive) ? openExisting(native, O_RDWR | O_CLOEXEC) : ::open(native, O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    fileError(ZYR_FILE_ERR_NOT_FOUND, ZYR_PRI_FAILURE, nullptr);
    return 1;
  }
  int result = 0;
  if (::lseek(fd, static_cast<off_t>(length), SEEK_SET) < 0) {
    fileError(ZYR_FILE_ERR_DEVICE, ZYR_PRI_MISUSE, "Can't seek %s", native);
    result = 1;
  } else if (::ftruncate(fd, static_cast<off_t>(length)) != 0) {
    fileError(ZYR_FILE_ERR_DEVICE, ZYR_PRI_MISUSE, "Couldn't set length of %s", native);
    result = 1;
  }
  ::close(fd);
  return result;
}

int64_t nativeLastWriteTime(zyrFileDriveRecord* drive, const char* path) {
  char native[kNativeMax];
  struct stat st;
  if (!nativeOf(drive, path, native) || ::stat(native, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

// Only regular files are files: a folder opens for reading on this system but is no file, and a
// pipe or a device holds no file's bytes. Whether this user may read the file is a second
// question, which the open answers with its reason: a file taken for missing because it cannot
// be read would be written over.
bool nativeExists(zyrFileDriveRecord* drive, const char* path) {
  char native[kNativeMax];
  struct stat st;
  if (!path || !*path || !nativeOf(drive, path, native)) return false;
  return ::stat(native, &st) == 0 && S_ISREG(st.st_mode);
}

// Descriptors hold no buffered bytes of their own.
int32_t nativeFlush(zyrFileDriveRecord*, void* handle) {
  if (openRecord(handle)->fd >= 0) return 0;
  fileError(ZYR_FILE_ERR_DEVICE, ZYR_PRI_FAILURE, nullptr);
  return 1;
}

int32_t nativeRename(zyrFileDriveRecord* drive, const char* from, const char* to) {
  char nativeFrom[kNativeMax], nativeTo[kNativeMax];
  if (!nativeOf(drive, from, nativeFrom) || !nativeOf(drive, to, nativeTo)) return 1;
  if (::rename(nativeFrom, nativeTo) == 0) return 0;
  fileError(ZYR_FILE_ERR_DEVICE, ZYR_PRI_FAILURE, "Could not rename %s: %s", from, std::strerror(errno));
  return 1;
}

// A failed query gives -1; the caller reports it.
int64_t nativeSizeOfPath(zyrFileDriveRecord* drive, const char* path) {
  char native[kNativeMax];
  if (!nativeOf(drive, path, native)) return 0;
  struct stat st;
  if (::stat(native, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

int64_t nativeFreeSpace(zyrFileDriveRecord* drive, const char* path) {
  char native[kNativeMax];
  if (drive->index == FILE_DRIVE_ROM || !nativeOf(drive, path, native)) return 0;
  struct statvfs vfs;
  if (!spaceOf(native, &vfs)) {
    fileError(ZYR_FILE_ERR_DEVICE, ZYR_PRI_FAILURE, nullptr);
    return 0;
  }
  return static_cast<int64_t>(vfs.f_bavail) * static_cast<int64_t>(vfs.f_frsize);
}

int64_t nativeTotalSpace(zyrFileDriveRecord* drive, const char* path) {
  char native[kNativeMax];
  if (!nativeOf(drive, path, native)) return 0;
  struct statvfs vfs;
  if (!spaceOf(native, &vfs)) {
    fileError(ZYR_FILE_ERR_DEVICE, ZYR_PRI_FAILURE, nullptr);
    return 0;
  }
  return static_cast<int64_t>(vfs.f_blocks) * static_cast<int64_t>(vfs.f_frsize);
}

// File systems that cannot sync (some pseudo and network ones) answer EINVAL: nothing more can be
// done for durability there, so it is no failure.
int32_t syncResult(int result, const char* what) {
  if (result == 0 || errno == EINVAL || errno == EROFS) return 0;
  fileError(ZYR_FILE_ERR_DEVICE, ZYR_PRI_FAILURE, "Could not sync the %s: %s", what, std::strerror(errno));
  return 1;
}

int32_t nativeSync(zyrFileDriveRecord*, void* handle) {
  const int fd = openRecord(handle)->fd;
  int result;
  do result = ::fsync(fd);
  while (result != 0 && errno == EINTR);
  return syncResult(result, "file");
}

// A folder's names (a rename, a new file) last only once the folder itself is synced.
int32_t nativeSyncFolder(zyrFileDriveRecord* drive, const char* path) {
  char native[kNativeMax];
  if (!nativeOf(drive, path, native)) return 1;
  const int fd = ::open(*native ? native : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    fileError(codeOfErrno(error), ZYR_PRI_FAILURE, "Could not sync the folder: %s", std::strerror(error));
    return 1;
  }
  int result;
  do result = ::fsync(fd);
  while (result != 0 && errno == EINTR);
  const int32_t outcome = syncResult(result, "folder");
  ::close(fd);
  return outcome;
}

// rename(2) replaces the target atomically: at every instant the target names the old file or
// the new one, never nothing.
int32_t nativeReplace(zyrFileDriveRecord* drive, const char* from, const char* to) {
  char nativeFrom[kNativeMax], nativeTo[kNativeMax];
  if (!nativeOf(drive, from, nativeFrom) || !nativeOf(drive, to, nativeTo)) return 1;
  if (::rename(nativeFrom, nativeTo) == 0) return 0;
  const int error = errno;
  fileError(error == ENOENT ? ZYR_FILE_ERR_NOT_FOUND : ZYR_FILE_ERR_DEVICE, ZYR_PRI_FAILURE, "Could not rename %s: %s",
            from, std::strerror(error));
  return 1;
}

}  // namespace

const zyrFileSystemOps g_fileNativeOps = {
    FILE_BACKEND_NATIVE, 0,
    nativeOpen,       nativeRead,       nativeSeek,       nativeClose,          nativeListOpen,
    nativeListNext,   nativeListClose,  nativeWrite,      nativeRemove,         nativeMakeFolder,
    nativeRemoveFolder, nativeIsFolder, nativeTruncate,   nativeLastWriteTime,  nativeExists,
    nativeFlush,      nativeRename,     nativeSizeOfPath, nativeFreeSpace,      nativeTotalSpace,
    nativeSync,       nativeSyncFolder, nativeReplace,
};

int fileNativeCreate(const char* native, int flags, mode_t mode) {
  struct stat st;
  if (::lstat(native, &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      errno = EISDIR;
      return -1;
    }
    // A file of the game's own keeps its mode (a private file stays private).
    if (S_ISREG(st.st_mode) && st.st_nlink == 1) mode = (st.st_mode & 0777) | S_IRUSR | S_IWUSR;
    if (::unlink(native) != 0 && errno != ENOENT) return -1;
  }
  return ::open(native, flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
}

void fileNativeResolve(const char* path, char* out, size_t size) {
  struct stat st;
  const size_t length = std::strlen(path);
  if (!*path || length >= kNativeMax || ::lstat(path, &st) == 0) {
    copyBounded(out, path, size);
    return;
  }
  char resolved[kNativeMax];
  size_t n = 0;
  const char* p = path;
  if (*p == '/') {
    resolved[n++] = '/';
    while (*p == '/') ++p;
  }
  resolved[n] = 0;
  bool lost = false;  // once a component exists in no spelling, the rest is kept as written
  while (*p) {
    const char* end = p;
    while (*end && *end != '/') ++end;
    char part[kNativeMax];
    const size_t partLength = static_cast<size_t>(end - p);
    std::memcpy(part, p, partLength);
    part[partLength] = 0;
    const size_t folderEnd = n;
    if (n > 0 && resolved[n - 1] != '/') resolved[n++] = '/';
    std::memcpy(resolved + n, part, partLength + 1);
    const bool dots = !std::strcmp(part, ".") || !std::strcmp(part, "..");
    if (!lost && !dots && ::lstat(resolved, &st) != 0) {
      // Another spelling in the folder; the byte-wise smallest when several differ only in case.
      char folder[kNativeMax];
      std::memcpy(folder, resolved, folderEnd);
      folder[folderEnd] = 0;
      char best[256] = "";
      if (DIR* dir = ::opendir(folderEnd ? folder : ".")) {
        while (dirent* entry = ::readdir(dir))
          if (equalNoCase(entry->d_name, part) && (!best[0] || std::strcmp(entry->d_name, best) < 0))
            copyBounded(best, entry->d_name, sizeof best);
        ::closedir(dir);
      }
      if (best[0]) std::memcpy(resolved + n, best, partLength + 1);
      else lost = true;
    }
    n += partLength;
    p = end;
    while (*p == '/') ++p;
  }
  if (length > 0 && path[length - 1] == '/' && n > 0 && resolved[n - 1] != '/' && n + 1 < kNativeMax) {
    resolved[n++] = '/';
    resolved[n] = 0;
  }
  copyBounded(out, resolved, size);
}

bool fileNativeIsFolder(const char* nativePath) {
  char native[kNativeMax];
  fileNativeResolve(nativePath, native, sizeof native);
  struct stat st;
  return ::stat(native, &st) == 0 && S_ISDIR(st.st_mode);
}

int fileNativeCopy(const char* from, const char* to) {
  char source[kNativeMax];
  fileNativeResolve(from, source, sizeof source);
  struct stat st;
  if (::stat(source, &st) != 0 || !S_ISREG(st.st_mode)) return 1;
  const char* slash = std::strrchr(source, '/');
  const char* name = slash ? slash + 1 : source;
  char folder[kNativeMax];
  copyBounded(folder, to, sizeof folder);
  if (char* cut = std::strrchr(folder, '/')) *(cut == folder ? cut + 1 : cut) = 0;
  else std::strcpy(folder, ".");
  char target[kNativeMax];
  fileNativeResolve(folder, target, sizeof target);
  const size_t n = std::strlen(target);
  if (n + 1 + std::strlen(name) >= sizeof target) return 1;
  if (n > 0 && target[n - 1] != '/') std::strcat(target, "/");
  std::strcat(target, name);

  const int in = ::open(source, O_RDONLY | O_CLOEXEC);
  if (in < 0) return 1;
  const int out = ::open(target, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, (st.st_mode & 0777) | S_IWUSR);
  if (out < 0) {
    ::close(in);
    return 1;
  }
  char buffer[16384];
  bool ok = true;
  for (;;) {
    const ssize_t got = ::read(in, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ok = got == 0;
      break;
    }
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(out, buffer + done, static_cast<size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        ok = false;
        break;
      }
      done += put;
    }
    if (!ok) break;
  }
  ::close(in);
  if (::close(out) != 0) ok = false;
  if (!ok) ::unlink(target);
  return ok ? 0 : 1;
}
