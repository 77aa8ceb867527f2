// Descriptors of the runtime: 32 records for open files, each holding the file device's handle
// and a heap-7 copy of the absolute path, and the functions that work on paths.
#include <cerrno>
#include <climits>
#include <cstring>

#include "qxcrt/qxcrt.h"
#include "qxcrt/sockets.h"
#include "qxcrt/zyr_api.h"

// Turns paths and small integers into calls on the file device and translates its error codes into
// errno numbers. Opening makes the path absolute, claims a free record under the table lock and
// opens the file after the lock is released; read, write, fsync and close find that record again
// through recordOf. Console input and output bypass the records, and close hands socket
// descriptors to the socket table. stat, rename and remove work on paths alone, and fstat goes
// through the path its record kept. The records are shared between threads, while the error number
// is per thread.
static_assert(ENOENT == 2 && EBADF == 9 && ENOMEM == 12 && EACCES == 13 && EEXIST == 17 && EINVAL == 22 &&
                  ENAMETOOLONG == 36,
              "the runtime's error numbers are the Linux ones");

namespace {

// The file device's error codes that name a cause of their own.
constexpr uint32_t kFileErrNotFound = 4;
constexpr uint32_t kFileErrInvalidDrive = 10;
constexpr uint32_t kFileErrInvalidPath = 11;
constexpr uint32_t kFileErrExists = 1001;
constexpr uint32_t kFileErrAccess = 1003;

// File properties of the file device.
constexpr int32_t kPropertyFolder = 1;
constexpr int32_t kPropertySize = 4;
constexpr int32_t kPropertyWriteTime = 5;  // milliseconds since 1970

// Access flags of a descriptor (0 = read only).
constexpr int32_t kAccessWrite = 1;
constexpr int32_t kAccessReadWrite = 2;
constexpr int32_t kAccessAppend = 0x400;

// A runtime path: room for the longest path the file device takes ("raw://" paths, 255).
constexpr size_t kPathBuffer = 256;
// The file device moves at most this much in one call.
constexpr size_t kTransferMax = 0x7FFFFFFF;

constexpr uint16_t kOwnerId = 1000;
constexpr int32_t kBlockSize = 4096;

struct FdRecord {
  int32_t descriptor;  // 0 = free, else 3 + the record's index
  int32_t access;
  uint32_t folder;     // the path named a folder, which opens without a file
  char* path;          // heap 7
  zyrFile file;        // 0 for a folder
};

struct FilesState {
  FdRecord records[qxcrt::QXCRT_FD_RECORDS];
};
// Zero-filled at compile time, so every record starts out free, even for code that runs during
// static initialisation.
constinit FilesState g_files{};
thread_local int t_errno;

// Holds the table lock for one scope. A lock handle of 0 means there is none to take, and the
// table is then used without locking. The handle is kept so that the destructor releases the same
// lock the constructor acquired.
class FdTableLock {
 public:
  FdTableLock() : lock_(QxCrtFdLock()) {
    if (lock_) qxcrt::zyrThreadLockAcquire(lock_, -1);
  }
  ~FdTableLock() {
    if (lock_) qxcrt::zyrThreadLockRelease(lock_);
  }

 private:
  int32_t lock_;
};

// Descriptor 34 gives index 31, the last record; 35 gives 32 and is refused. A free record holds
// 0, which no descriptor in range equals, so a closed descriptor yields null.
FdRecord* recordOf(int descriptor) {
  const int index = descriptor - qxcrt::QXCRT_FD_FIRST;
  if (index < 0 || index >= qxcrt::QXCRT_FD_RECORDS) return nullptr;
  FdRecord* record = &g_files.records[index];
  return record->descriptor == descriptor ? record : nullptr;
}

int fail(int error) {
  QxCrtErrno() = error;
  return -1;
}

// The errno of the file device's last error on this thread.
int mappedFileError() {
  switch (zyrFileGetError()) {
    case kFileErrNotFound:
    case kFileErrInvalidDrive:
    case kFileErrInvalidPath:
      return ENOENT;
    case kFileErrExists:
      return EEXIST;
    case kFileErrAccess:
      return EACCES;
    default:
      return ENOMEM;
  }
}

// The '+' counts only as the second character: "w+b" gives 1 | 2 = 3, "ab" gives 0x401 and "rb"
// gives 0. Testing mode[0] first keeps an empty mode from being read past its terminator.
int32_t accessOf(const char* mode) {
  int32_t access = 0;
  if (mode[0] == 'a') access = kAccessWrite | kAccessAppend;
  if (mode[0] == 'w') access = kAccessWrite;
  if (mode[0] && mode[1] == '+') access |= kAccessReadWrite;
  return access;
}

// The path is taken out first because clearing the record frees the slot, and another thread may
// then claim it and store its own path there. The heap call stays outside the lock.
void releaseRecord(FdRecord* record) {
  char* path = record->path;
  {
    FdTableLock lock;
    *record = {};
  }
  if (path) zyrFreeBase(path);
}

}  // namespace

int& QxCrtErrno() { return t_errno; }

int QxCrtOpenMode(const char* path, const char* mode) {
  if (!path || !mode || !*mode) return fail(EINVAL);
  char absolute[kPathBuffer];
  if (!QxCrtPathAbsoluteWithin(path, absolute, sizeof absolute)) return fail(ENAMETOOLONG);
  const size_t length = std::strlen(absolute) + 1;
  // This function owns the copy until a record takes it; from then on releaseRecord or
  // QxCrtFilesReset frees it.
  char* copy = static_cast<char*>(QxCrtHeapAlloc(length));
  if (!copy) return fail(ENOMEM);
  std::memcpy(copy, absolute, length);

  FdRecord* record = nullptr;
  {
    // Setting the descriptor inside the lock reserves the slot, so two threads cannot claim the
    // same one. The lowest free index wins: with an empty table the result is 3.
    FdTableLock lock;
    for (int i = 0; i < qxcrt::QXCRT_FD_RECORDS && !record; ++i)
      if (g_files.records[i].descriptor == 0) {
        record = &g_files.records[i];
        record->descriptor = qxcrt::QXCRT_FD_FIRST + i;
        record->path = copy;
      }
  }
  if (!record) {
    zyrFreeBase(copy);
    return fail(ENOMEM);
  }

  record->file = zyrFileOpen(absolute, mode);
  if (!record->file) {
    // A failed open may still name a folder. Only a property of 0 counts as failure; otherwise the
    // record stays with file 0 and the folder mark, which close and fsync test before using the
    // handle.
    if (zyrFileGetFileInt(absolute, kPropertyFolder) == 0) {
      // Read before the release, whose lock and heap calls would otherwise come between the
      // failure and its report.
      const int error = mappedFileError();
      releaseRecord(record);
      return fail(error);
    }
    record->folder = 1;
  }
  record->access = accessOf(mode);
  return record->descriptor;
}

zyrFile QxCrtFdFile(int descriptor) {
  const FdRecord* record = recordOf(descriptor);
  return record ? record->file : 0;
}

int QxCrtReplaceFile(const char* from, const char* to) {
  if (!from || !to) return fail(EINVAL);
  char absoluteFrom[kPathBuffer];
  char absoluteTo[kPathBuffer];
  if (!QxCrtPathAbsoluteWithin(from, absoluteFrom, sizeof absoluteFrom) ||
      !QxCrtPathAbsoluteWithin(to, absoluteTo, sizeof absoluteTo))
    return fail(ENAMETOOLONG);
  return zyrFileReplace(absoluteFrom, absoluteTo) == 0 ? 0 : fail(mappedFileError());
}

int QxCrtSyncFolder(const char* folder) {
  if (!folder) return fail(EINVAL);
  char absolute[kPathBuffer];
  if (!QxCrtPathAbsoluteWithin(*folder ? folder : ".", absolute, sizeof absolute)) return fail(ENAMETOOLONG);
  return zyrFileSyncDirectory(absolute) == 0 ? 0 : fail(mappedFileError());
}

// Takes no table lock, so no other thread may be using descriptors meanwhile. The path copies go
// first, as zeroing the table loses their pointers, and the streams start after the clear, which
// forgets the standard ones too.
void QxCrtFilesReset() {
  for (FdRecord& record : g_files.records)
    if (record.path) zyrFreeBase(record.path);
  g_files = {};
  QxCrtStreamsClear();
  QxCrtStreamsStart();
}

namespace qxcrt {

int close(int descriptor) {
  if (descriptor >= 0 && descriptor < QXCRT_FD_FIRST) return 0;
  // Descriptors 100 to 131 are the socket table's; it closes its own.
  if (descriptor >= QXCRT_SOCKET_FD_FIRST && descriptor <= QXCRT_SOCKET_FD_LAST)
    return QxCrtSocketClose(descriptor);
  FdRecord* record = recordOf(descriptor);
  if (!record) return fail(EBADF);
  // A folder has no file to close and counts as closed. The record is released even when the
  // device's close fails, so a second close of the same descriptor gives EBADF.
  const bool closed = record->folder || zyrFileClose(record->file) == 0;
  releaseRecord(record);
  return closed ? 0 : fail(EBADF);
}

ssize_t read(int descriptor, void* buffer, size_t count) {
  if (count == 0) return 0;
  if (!buffer) return fail(EINVAL);
  if (descriptor == 0) return static_cast<ssize_t>(QxCrtConsoleRead(buffer, count));
  const FdRecord* record = recordOf(descriptor);
  if (!record) return fail(EBADF);
  // A count of 0xC0000000 is cut to 0x7FFFFFFF, so a caller wanting more must loop on the returned
  // count.
  const uint32_t piece = static_cast<uint32_t>(count < kTransferMax ? count : kTransferMax);
  return zyrFileRead(buffer, 1, piece, record->file);
}

ssize_t write(int descriptor, const void* buffer, size_t count) {
  if (descriptor == 1 || descriptor == 2) {
    if (count > 0 && buffer) QxCrtConsoleWrite(descriptor == 2, static_cast<const char*>(buffer), count);
    return static_cast<ssize_t>(count);
  }
  const FdRecord* record = recordOf(descriptor);
  if (!record) return fail(EBADF);
  if (count == 0) return 0;
  if (!buffer) return fail(EINVAL);
  const uint32_t piece = static_cast<uint32_t>(count < kTransferMax ? count : kTransferMax);
  return zyrFileWrite(buffer, 1, piece, record->file);
}

int fsync(int descriptor) {
  const FdRecord* record = recordOf(descriptor);
  if (!record) return fail(EBADF);
  // There is no handle to flush for a folder, so the path kept at open stands in for it.
  if (record->folder) return QxCrtSyncFolder(record->path);
  return zyrFileSync(record->file) == 0 ? 0 : fail(mappedFileError());
}

int stat(const char* path, struct stat* record) {
  if (!path || !record) return fail(EINVAL);
  if (!*path) return -1;
  char absolute[kPathBuffer];
  if (!QxCrtPathAbsoluteWithin(path, absolute, sizeof absolute)) return fail(ENAMETOOLONG);
  *record = {};
  if (zyrFileGetFileInt(absolute, kPropertyFolder) == 1) {
    record->st_mode = QXCRT_S_IFDIR;
  } else {
    // Whatever is not reported as a folder is treated as a file until the existence check below. A
    // failure from here on leaves the caller's record already overwritten.
    record->st_mode = QXCRT_S_IFREG;
    if (!zyrFileCheckExists(absolute)) return fail(ENOENT);
    const int64_t size = zyrFileGetFileInt(absolute, kPropertySize);
    if (size == -1) return fail(mappedFileError());
    record->st_size = size;
  }
  const int64_t written = zyrFileGetFileInt(absolute, kPropertyWriteTime);
  // Milliseconds are cut to whole seconds: 1,999 becomes 1. A zero or negative answer becomes 0,
  // and stat still succeeds.
  record->st_mtim.tv_sec = written > 0 ? written / 1000 : 0;
  record->st_blksize = kBlockSize;
  record->st_uid = record->st_gid = kOwnerId;
  return 0;
}

int fstat(int descriptor, struct stat* record) {
  if (!record) return fail(EINVAL);
  if (descriptor >= 0 && descriptor < QXCRT_FD_FIRST) {
    *record = {};
    record->st_mode = QXCRT_S_IFCHR;
    return 0;
  }
  const FdRecord* fd = recordOf(descriptor);
  if (!fd) return fail(EBADF);
  // Asks by the path stored at open rather than by the handle, so files and folders take the same
  // route.
  return stat(fd->path, record);
}

int rename(const char* oldPath, const char* newPath) {
  if (!oldPath || !newPath) return fail(EINVAL);
  char from[kPathBuffer];
  char to[kPathBuffer];
  if (!QxCrtPathAbsoluteWithin(oldPath, from, sizeof from) || !QxCrtPathAbsoluteWithin(newPath, to, sizeof to))
    return fail(ENAMETOOLONG);
  // Failure has two forms: the device's nonzero result with QxCrtErrno untouched, or -1 with it
  // set by the checks above. Callers should compare with 0 rather than test for a negative value.
  return zyrFileRename(from, to);
}

int remove(const char* path) {
  if (!path) return fail(EINVAL);
  char absolute[kPathBuffer];
  // A path that does not fit is refused, since a shortened one could name a different file to
  // delete.
  if (!QxCrtPathAbsoluteWithin(path, absolute, sizeof absolute)) return fail(ENAMETOOLONG);
  return zyrFileDelete(absolute);
}

}  // namespace qxcrt
