// Path-level entries of the file device: existence and properties, deleting, renaming, folders,
// truncation, free space, directory lists across drives, and user file systems.
#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>

#include "drives.h"
#include "entries.h"
#include "errors.h"

namespace {

constexpr size_t kListNameSize = 128;
constexpr size_t kListBlockMin = 512;

// Runs a search whose failure is an expected answer: it leaves no error for the application.
template <typename Fn>
auto quietly(Fn fn) {
  // The two calls must stay paired, so the result is held in a local until loaderCallReturn has
  // run.
  loaderCallLeave();
  auto result = fn();
  loaderCallReturn();
  return result;
}

bool canonicalOf(const char* path, char* out) { return fileCheckPath(path, out, ZYR_DEV_FILE) == 0; }

// Names sorted by byte value, each once, in one growing block ended by an empty name.
struct NameList {
  char* block;
  // For the names "a" and "bc" used is 5, and the block needs a sixth byte for the final empty
  // name.
  size_t used;  // bytes of the names, without the final empty name
  size_t capacity;
  // Tells a list cut short by lack of memory from one that is simply complete.
  bool failed;
};

bool addName(NameList& list, const char* name) {
  // An empty name would read as the end of the list and hide the names after it.
  if (!*name) return true;
  size_t at = 0;
  // The walk finds the first name that sorts after the new one. Adding "b" to "a" and "c" stops at
  // offset 2; the two bytes of "c" then move up by 2 and used grows from 4 to 6.
  while (at < list.used) {
    const int order = std::strcmp(list.block + at, name);
    if (order == 0) return true;
    if (order > 0) break;
    at += std::strlen(list.block + at) + 1;
  }
  const size_t need = std::strlen(name) + 1;
  // The extra byte is for the final empty name. With used 510, a need of 10 and a capacity of 512,
  // the sum is 521, so the capacity doubles to 1024.
  if (list.used + need + 1 > list.capacity) {
    size_t capacity = list.capacity < kListBlockMin ? kListBlockMin : list.capacity;
    while (list.used + need + 1 > capacity) capacity *= 2;
    char* grown = static_cast<char*>(fileMemRealloc(list.block, capacity));
    if (!grown) {
      // list.block is not overwritten on failure, so fileListCollect can still free the names
      // gathered so far.
      list.failed = true;
      return false;
    }
    list.block = grown;
    list.capacity = capacity;
  }
  // The ranges overlap when the tail is longer than the new name, hence memmove.
  std::memmove(list.block + at + need, list.block + at, list.used - at);
  std::memcpy(list.block + at, name, need);
  list.used += need;
  list.block[list.used] = 0;
  return true;
}

// True when the drive could open the folder.
bool listDrive(NameList& list, zyrFileDriveRecord* drive, const char* path) {
  if (!FILE_DRIVE_HAS(drive, listOpen)) return false;
  void* handle = drive->ops->listOpen(drive, path);
  if (!handle) return false;
  char name[kListNameSize];
  while (FILE_DRIVE_HAS(drive, listNext) && drive->ops->listNext(drive, handle, name, sizeof name) == 0) {
    // The back end, which may be the application's own function, fills this buffer, so its end is
    // set here whatever was written.
    name[sizeof name - 1] = 0;
    // Running out of memory ends the loop but not the function: the list must still be closed. The
    // failure travels in list.failed.
    if (!addName(list, name)) break;
  }
  if (FILE_DRIVE_HAS(drive, listClose)) drive->ops->listClose(drive, handle);
  return true;
}

zyrFileListRecord* listRecordOf(zyrFileList list) {
  // The handle is compared with the addresses of the records and not followed, so a stray pointer
  // is refused without being read.
  for (zyrFileListRecord& r : g_file.lists)
    if (&r == list && r.inUse) return &r;
  return nullptr;
}

bool isUserDrive(const zyrFileDriveRecord* d) { return d->ops && d->ops->kind == FILE_BACKEND_USER; }

void copyBounded(char* out, const char* text, size_t size) {
  // Without this test size - 1 would wrap to a huge length.
  if (size == 0) return;
  size_t n = std::strlen(text);
  // Text that is too long is cut and still ended: "abcdef" with size 4 gives "abc".
  if (n >= size) n = size - 1;
  std::memmove(out, text, n);
  out[n] = 0;
}

int64_t spaceOfDrive(zyrFileDriveRecord* drive, const char* path, bool total) {
  if (total) return FILE_DRIVE_HAS(drive, totalSpace) ? drive->ops->totalSpace(drive, path) : 0;
  return FILE_DRIVE_HAS(drive, freeSpace) ? drive->ops->freeSpace(drive, path) : 0;
}

bool isFolderPath(const char* path) {
  return quietly([&] { return fileFindDrive(path, FILE_FIND_FOLDER | FILE_FIND_QUIET, ZYR_DEV_FILE) != nullptr; });
}

struct MovePaths {
  char from[FILE_RAW_PATH_MAX];
  char to[FILE_RAW_PATH_MAX];
};

// The first steps of moving a file: canonical paths, and writes still in the cache pushed out so
// that the file moves whole. The entry's result when it is already decided (1 for a bad path, 0
// when both name one file), else -1.
int32_t prepareMove(const char* from, const char* to, MovePaths& paths) {
  if (!fileDeviceReady()) return 1;
  if (!canonicalOf(from, paths.from) || !canonicalOf(to, paths.to)) return 1;
  // A file moved onto itself succeeds at once, without a check that it exists.
  if (!std::strcmp(paths.from, paths.to)) return 0;
  fileFlushAll();
  return -1;
}

}  // namespace

// The search works on the path as given, while the drive's own operation gets the canonical form;
// the path entries below follow the same pattern.
bool fileExists(const char* path) {
  zyrFileDriveRecord* drive = fileFindDrive(path, FILE_FIND_QUIET, ZYR_DEV_FILE);
  char canonical[FILE_RAW_PATH_MAX];
  if (!drive || !canonicalOf(path, canonical)) return false;
  return FILE_DRIVE_HAS(drive, exists) && drive->ops->exists(drive, canonical);
}

int64_t fileSizeByPath(const char* path, bool native) {
  zyrFileDriveRecord* drive;
  char canonical[FILE_RAW_PATH_MAX];
  if (native) {
    drive = fileDrive(FILE_DRIVE_RAW);
    copyBounded(canonical, path ? path : "", sizeof canonical);
  } else {
    drive = fileFindDrive(path, 0, ZYR_DEV_FILE);
    if (!drive || !canonicalOf(path, canonical)) return -1;
  }
  // A back end with its own size operation answers without a handle being taken; its -1 is
  // reported here as a device error.
  if (drive->ops && drive->ops->sizeOfPath) {
    const int64_t size = FILE_DRIVE_HAS(drive, sizeOfPath) ? drive->ops->sizeOfPath(drive, canonical) : -1;
    if (size == -1) fileError(ZYR_FILE_ERR_DEVICE, ZYR_PRI_FAILURE, nullptr);
    return size;
  }
  // The fallback takes a real handle, so it fails when none is free or when another pool handle
  // has the path open for writing.
  const zyrFile file = fileOpen(path, "rb", native);
  if (!file) return -1;
  zyrFileRecord* r = fileHandleGet(file);
  int64_t size = -1;
  if (fileSeek(r, 0, 2) == 0) size = fileTell(r);
  fileClose(r);
  return size;
}

// The result 0 hands the block to the caller, who must free it. 1 means that no drive could open
// the folder and the error is already set. 2 means that memory ran out, which the caller has to
// report.
int fileListCollect(const char* canonicalPath, bool withPath, char** block, size_t* used) {
  NameList list{};
  bool listed = false;
  // Without a path the list holds the names of the active drives; the raw drive and drives without
  // a name are left out.
  if (!withPath) {
    for (int i = 0; i <= FILE_DRIVE_EXTRA_LAST && !list.failed; ++i) {
      const zyrFileDriveRecord& d = g_file.drives[i];
      if (d.active && i != FILE_DRIVE_RAW && d.name[0]) addName(list, d.name);
    }
  } else {
    // A path that names its drive is listed on that drive, and one without a drive on both the ROM
    // and the RAM drive. A name found on both appears once, because addName drops duplicates.
    if (pathHasDrive(canonicalPath)) {
      const int index = fileDriveOfPath(canonicalPath);
      if (index >= 0) listed |= listDrive(list, fileDrive(index), canonicalPath);
    } else {
      for (int index : {FILE_DRIVE_ROM, FILE_DRIVE_RAM})
        if (!list.failed && g_file.drives[index].active) listed |= listDrive(list, fileDrive(index), canonicalPath);
    }
    // Application file systems are asked in either case, and their names merge into the same
    // sorted list.
    for (int i = FILE_DRIVE_USER_FIRST; i <= FILE_DRIVE_USER_LAST && !list.failed; ++i)
      if (g_file.drives[i].active) listed |= listDrive(list, fileDrive(i), canonicalPath);
  }
  // listed tells a missing folder from an empty one: an empty folder was opened, so it succeeds,
  // possibly with a null block.
  if (withPath && !listed) {
    fileMemFree(list.block);
    fileError(ZYR_FILE_ERR_NOT_FOUND, ZYR_PRI_FAILURE, nullptr);
    return 1;
  }
  if (list.failed) {
    fileMemFree(list.block);
    return 2;
  }
  *block = list.block;
  *used = list.used;
  return 0;
}

void fileCloseAllLists() {
  // Clearing the records makes all list handles still held by the application invalid, since
  // listRecordOf requires inUse.
  for (zyrFileListRecord& r : g_file.lists) {
    if (r.inUse) fileMemFree(r.block);
    r = {};
  }
}

// ---- Entries ----------------------------------------------------------------------------------

bool zyrFileCheckExists(const char* path) { return fileDeviceReady() && fileExists(path); }

int32_t zyrFileDelete(const char* path) {
  if (!fileDeviceReady()) return 1;
  zyrFileDriveRecord* drive = fileFindDrive(path, FILE_FIND_WRITE | FILE_FIND_NO_COPY, ZYR_DEV_FILE);
  char canonical[FILE_RAW_PATH_MAX];
  if (!drive || !canonicalOf(path, canonical)) return 1;
  // A drive without the operation gives 1, the same result as a failed removal.
  return FILE_DRIVE_HAS(drive, remove) ? drive->ops->remove(drive, canonical) : 1;
}

int32_t zyrFileMakeDirectory(const char* path) {
  if (!fileDeviceReady()) return 1;
  // The folder itself does not exist yet, so the search asks about its parent.
  zyrFileDriveRecord* drive = fileFindDrive(path, FILE_FIND_WRITE | FILE_FIND_PARENT, ZYR_DEV_FILE);
  char canonical[FILE_RAW_PATH_MAX];
  if (!drive || !canonicalOf(path, canonical)) return 1;
  // A name already taken gets its own error here, before the drive is asked.
  if (fileExists(path)) {
    fileError(ZYR_FILE_ERR_EXISTS, ZYR_PRI_FAILURE, nullptr);
    return 1;
  }
  return FILE_DRIVE_HAS(drive, makeFolder) ? drive->ops->makeFolder(drive, canonical) : 1;
}

int32_t zyrFileDeleteDirectory(const char* path) {
  if (!fileDeviceReady()) return 1;
  // Here the folder itself must be found, unlike in zyrFileMakeDirectory, which looks for the
  // parent.
  zyrFileDriveRecord* drive =
      fileFindDrive(path, FILE_FIND_WRITE | FILE_FIND_FOLDER | FILE_FIND_NO_COPY, ZYR_DEV_FILE);
  char canonical[FILE_RAW_PATH_MAX];
  if (!drive || !canonicalOf(path, canonical)) return 1;
  return FILE_DRIVE_HAS(drive, removeFolder) ? drive->ops->removeFolder(drive, canonical) : 1;
}

int32_t zyrFileTruncate(const char* path, uint32_t length) {
  if (!fileDeviceReady()) return 1;
  zyrFileDriveRecord* drive = fileFindDrive(path, FILE_FIND_WRITE, ZYR_DEV_FILE);
  char canonical[FILE_RAW_PATH_MAX];
  if (!drive || !canonicalOf(path, canonical)) return 1;
  return FILE_DRIVE_HAS(drive, truncate) ? drive->ops->truncate(drive, canonical, length) : 1;
}

int32_t zyrFileReplace(const char* from, const char* to) {
  MovePaths paths;
  const int32_t early = prepareMove(from, to, paths);
  if (early >= 0) return early;
  // Only a file replaces a file: said as a failed rename is, with the reason the system gives for
  // it, which callers pass on.
  if (isFolderPath(to) || isFolderPath(from)) {
    // The target is asked about once more to choose the reason: EISDIR when the target is a
    // folder, ENOTDIR when just the source is one.
    fileError(ZYR_FILE_ERR_ACCESS, ZYR_PRI_FAILURE, "Could not rename %s: %s", from,
              std::strerror(isFolderPath(to) ? EISDIR : ENOTDIR));
    return 1;
  }
  // The source alone must exist. An existing target file is no obstacle here, whereas
  // zyrFileRename refuses it.
  if (!fileExists(from)) {
    fileError(ZYR_FILE_ERR_NOT_FOUND, ZYR_PRI_FAILURE, nullptr);
    return 1;
  }
  zyrFileDriveRecord* target = fileFindDrive(to, FILE_FIND_WRITE | FILE_FIND_PARENT | FILE_FIND_NO_COPY, ZYR_DEV_FILE);
  zyrFileDriveRecord* source = fileFindDrive(from, 0, ZYR_DEV_FILE);
  if (!target || !source) return 1;
  // The move is a single operation of one back end, so both paths must belong to the same drive
  // record.
  if (source != target) {
    fileError(ZYR_FILE_ERR_ACCESS, ZYR_PRI_FAILURE, "Cannot rename across drives");
    return 1;
  }
  if (!FILE_DRIVE_HAS(source, replace)) {
    fileError(ZYR_FILE_ERR_UNSUPPORTED, ZYR_PRI_FAILURE, nullptr);
    return 1;
  }
  return source->ops->replace(source, paths.from, paths.to);
}

int32_t zyrFileSyncDirectory(const char* path) {
  if (!fileDeviceReady()) return 1;
  zyrFileDriveRecord* drive = fileFindDrive(path, FILE_FIND_WRITE | FILE_FIND_FOLDER | FILE_FIND_NO_COPY, ZYR_DEV_FILE);
  char canonical[FILE_RAW_PATH_MAX];
  if (!drive || !canonicalOf(path, canonical)) return 1;
  // A drive without this operation gives 0, so the call succeeds there, unlike the other folder
  // entries, which give 1.
  return FILE_DRIVE_HAS(drive, syncFolder) ? drive->ops->syncFolder(drive, canonical) : 0;
}

int32_t zyrFileRename(const char* from, const char* to) {
  MovePaths paths;
  const int32_t early = prepareMove(from, to, paths);
  if (early >= 0) return early;
  // A rename must not overwrite, so an existing file or folder under the new name ends the call.
  if (isFolderPath(to) || fileExists(to)) {
    fileError(ZYR_FILE_ERR_EXISTS, ZYR_PRI_FAILURE, nullptr);
    return 1;
  }
  fileFlushAll();
  // A folder as the source falls through to the not-found error at the end, and so does a target
  // path for which no drive was found.
  if (!isFolderPath(from) && fileExists(from)) {
    zyrFileDriveRecord* target =
        fileFindDrive(to, FILE_FIND_WRITE | FILE_FIND_PARENT | FILE_FIND_NO_COPY, ZYR_DEV_FILE);
    if (target) {
      zyrFileDriveRecord* source = fileFindDrive(from, 0, ZYR_DEV_FILE);
      if (!source) return 1;
      if (source == target)
        return FILE_DRIVE_HAS(source, rename) ? source->ops->rename(source, paths.from, paths.to) : 1;
      fileError(ZYR_FILE_ERR_ACCESS, ZYR_PRI_FAILURE, "Cannot rename across drives");
      return 1;
    }
  }
  fileError(ZYR_FILE_ERR_NOT_FOUND, ZYR_PRI_FAILURE, nullptr);
  return 1;
}

int64_t zyrFileGetLastWriteTime(const char* path) {
  if (!fileDeviceReady()) return -1;
  zyrFileDriveRecord* drive = fileFindDrive(path, FILE_FIND_FOLDER_OR_FILE, ZYR_DEV_FILE);
  char canonical[FILE_RAW_PATH_MAX];
  if (!drive || !canonicalOf(path, canonical)) return -1;
  // 0 means that the drive keeps no times; -1 is for a path that could not be looked up.
  return FILE_DRIVE_HAS(drive, lastWriteTime) ? drive->ops->lastWriteTime(drive, canonical) : 0;
}

int64_t zyrFileGetFileInt(const char* path, int32_t property) {
  if (!fileDeviceReady()) return -1;
  if (!path) {
    fileError(ZYR_FILE_ERR_PARAM, ZYR_PRI_FAILURE, nullptr);
    return -1;
  }
  // Writes still in the shared buffer would be missing from sizes, times and free space, so they
  // are pushed out before any property is read.
  fileFlushAll();
  switch (property) {
    case 0:
      // A file that some drive has, "raw://" paths included: the drive that answers must also
      // have the file.
      return quietly([&] { return fileExists(path); }) ? 1 : 0;
    case 1:
      return quietly([&] { return fileFindDrive(path, FILE_FIND_FOLDER | FILE_FIND_QUIET, ZYR_DEV_FILE) != nullptr; }) ? 1 : 0;
    case 2: {
      // The answer is 1 when the search that skips application file systems finds nothing but the
      // full search finds the file, so the file comes from an application alone.
      const bool native = quietly([&] {
        return fileFindDrive(path, FILE_FIND_SKIP_USER | FILE_FIND_QUIET, ZYR_DEV_FILE) != nullptr;
      });
      return !native && fileExists(path) ? 1 : 0;
    }
    case 3:
      // A missing file is an error and gives -1, which keeps it apart from 0 for a file that
      // exists but cannot be written.
      if (!fileExists(path)) {
        fileError(ZYR_FILE_ERR_NOT_FOUND, ZYR_PRI_FAILURE, nullptr);
        return -1;
      }
      return quietly([&] { return fileFindDrive(path, FILE_FIND_WRITE | FILE_FIND_QUIET, ZYR_DEV_FILE) != nullptr; }) ? 1 : 0;
    case 4: {
      const int64_t size = fileSizeByPath(path, false);
      if (size == -1) fileError(ZYR_FILE_ERR_NOT_FOUND, ZYR_PRI_FAILURE, nullptr);
      return size;
    }
    case 5:
      return zyrFileGetLastWriteTime(path);
    case 6:
    // Property 8 asks for the total space and 6 for the free space. A failed search gives 0 here,
    // not the -1 of the other properties.
    case 8: {
      zyrFileDriveRecord* drive = fileFindDrive(path, FILE_FIND_FOLDER, ZYR_DEV_FILE);
      char canonical[FILE_RAW_PATH_MAX];
      if (!drive || !canonicalOf(path, canonical)) return 0;
      return spaceOfDrive(drive, canonical, property == 8);
    }
    default:
      fileError(ZYR_FILE_ERR_PARAM, ZYR_PRI_FAILURE, nullptr);
      return -1;
  }
}

char* zyrFileGetFileString(const char* path, int32_t property, char* out, uint32_t outLength) {
  if (!fileDeviceReady()) return nullptr;
  if (!out || !path || outLength == 0) {
    fileError(ZYR_FILE_ERR_PARAM, ZYR_PRI_MISUSE, "NULL ptr");
    return nullptr;
  }
  if (property == 7) {
    zyrFileDriveRecord* drive = fileFindDrive(path, 0, ZYR_DEV_FILE);
    if (!drive) return nullptr;
    // Application file systems all answer "user", whichever slot they occupy; the other drives
    // give their own name.
    copyBounded(out, isUserDrive(drive) ? "user" : drive->name, outLength);
    return out;
  }
  if (property == 9) {
    // Files and folders are both accepted, so the not-found error is raised after both searches
    // have failed.
    if (!fileExists(path)) {
      fileFlushAll();
      const bool folder = quietly([&] { return fileFindDrive(path, FILE_FIND_FOLDER | FILE_FIND_QUIET, ZYR_DEV_FILE) != nullptr; });
      if (!folder) {
        fileError(ZYR_FILE_ERR_NOT_FOUND, ZYR_PRI_FAILURE, nullptr);
        return nullptr;
      }
    }
    // A file is looked for first and a folder second, so a file wins if the path could mean
    // either.
    zyrFileDriveRecord* drive = fileFindDrive(path, FILE_FIND_QUIET, ZYR_DEV_FILE);
    if (!drive) drive = fileFindDrive(path, FILE_FIND_FOLDER | FILE_FIND_QUIET, ZYR_DEV_FILE);
    char canonical[FILE_RAW_PATH_MAX], native[FILE_ROOT_SIZE], resolved[FILE_ROOT_SIZE];
    if (!drive || !canonicalOf(path, canonical) || fileDriveNativePath(drive, canonical, native)) {
      fileError(ZYR_FILE_ERR_PARAM, ZYR_PRI_FAILURE, nullptr);
      return nullptr;
    }
    fileNativeResolve(native, resolved, sizeof resolved);
    // Never more than the caller said its buffer holds.
    copyBounded(out, resolved, outLength);
    return out;
  }
  fileError(ZYR_FILE_ERR_PARAM, ZYR_PRI_FAILURE, nullptr);
  return nullptr;
}

int64_t zyrFileGetFree(int32_t driveIndex) {
  if (!fileDeviceReady()) return 0;
  const char* root = fileDriveRoot(driveIndex);
  if (!root) return 0;
  struct statvfs vfs;
  // An empty root stands for the current directory; the system call would fail on an empty path.
  if (::statvfs(*root ? root : ".", &vfs) != 0) {
    fileError(ZYR_FILE_ERR_DEVICE, ZYR_PRI_FAILURE, nullptr);
    return 0;
  }
  // f_bavail counts the blocks open to ordinary users, in units of f_frsize: 1000 blocks of 4096
  // bytes give 4096000. Both factors are widened first so that the product is made in 64 bits.
  return static_cast<int64_t>(vfs.f_bavail) * static_cast<int64_t>(vfs.f_frsize);
}

int32_t zyrFileGetInt(int32_t property) {
  if (!fileDeviceReady()) return -1;
  if (property == 1) return fileDriveRoot(FILE_DRIVE_ROM) ? 1 : 0;
  if (property == 2 || property == 3) {
    fileFlushAll();
    zyrFileDriveRecord* drive = fileFindDrive("ram://", FILE_FIND_FOLDER, ZYR_DEV_FILE);
    if (!drive) return 0;
    // Property 2 asks for the total space and 3 for the free space of the RAM drive.
    const int64_t value = spaceOfDrive(drive, "ram://", property == 2);
    // A negative value is a failure and keeps its low 32 bits, so -1 comes back as -1.
    if (value < 0) return static_cast<int32_t>(value & 0xFFFFFFFF);
    // The result has 32 bits, so larger sizes stop at the maximum: 3 GiB free is given as
    // 2147483647.
    return value > 2147483647 ? 2147483647 : static_cast<int32_t>(value);
  }
  fileError(ZYR_FILE_ERR_PARAM, ZYR_PRI_FAILURE, nullptr);
  return -1;
}

int32_t zyrFileSetInt(int32_t property, int32_t value) {
  // No property can be set, so each call reports an error and returns 1.
  fileError(ZYR_FILE_ERR_PARAM, ZYR_PRI_FAILURE, nullptr);
  return 1;
}

zyrFileList zyrFileListDirectory(const char* path) {
  if (!fileDeviceReady()) return nullptr;
  char canonical[FILE_RAW_PATH_MAX] = "";
  if (path) {
    if (!canonicalOf(path, canonical)) return nullptr;
    // A null path asks for the drive names, but a path that comes out empty is an error and must
    // not be taken for that request.
    if (!*canonical) {
      fileError(ZYR_FILE_ERR_INVALID_PATH, ZYR_PRI_FAILURE, nullptr);
      return nullptr;
    }
  }
  char* block = nullptr;
  size_t used = 0;
  const int collected = fileListCollect(canonical, path != nullptr, &block, &used);
  // The not-found error was set by fileListCollect; running out of memory is reported below.
  if (collected == 1) return nullptr;
  if (collected == 2) {
    fileError(ZYR_FILE_ERR_MEM, ZYR_PRI_MISUSE, "Out of OS memory");
    return nullptr;
  }
  for (int k = 0; k < FILE_LIST_COUNT; ++k) {
    zyrFileListRecord& r = g_file.lists[(g_file.listCounter + k) % FILE_LIST_COUNT];
    if (r.inUse) continue;
    ++g_file.listCounter;
    r.inUse = 1;
    // The record now owns the block, which is freed by zyrFileListClose or fileCloseAllLists.
    r.block = block;
    r.cursor = 0;
    return &r;
  }
  // No record took the block, so it has to be freed here.
  fileMemFree(block);
  fileError(ZYR_FILE_ERR_TOO_MANY, ZYR_PRI_MISUSE, "Too many open directory list handles");
  return nullptr;
}

int32_t zyrFileListNext(zyrFileList list, char* out, uint32_t outLength) {
  zyrFileListRecord* r = listRecordOf(list);
  if (!r) {
    fileError(ZYR_FILE_ERR_PARAM, ZYR_PRI_MISUSE, "Invalid zyrFileList handle %p", static_cast<void*>(list));
    return 1;
  }
  if (!out || outLength == 0) {
    fileError(ZYR_FILE_ERR_PARAM, ZYR_PRI_MISUSE, "Null ptr");
    return 1;
  }
  // A null block is an empty folder, and an empty name marks the end of the list. Both give the
  // same expected error, which is how a loop over the names ends.
  if (!r->block || !r->block[r->cursor]) {
    fileError(ZYR_FILE_ERR_NO_MORE, ZYR_PRI_EXPECTED, nullptr);
    return 1;
  }
  const char* name = r->block + r->cursor;
  copyBounded(out, name, outLength);
  // The cursor moves by the full length even when the copy was cut, so a short buffer loses part
  // of a name but not the next one. "abc" moves it by 4.
  r->cursor += std::strlen(name) + 1;
  return 0;
}

int32_t zyrFileListClose(zyrFileList list) {
  zyrFileListRecord* r = listRecordOf(list);
  if (!r) {
    fileError(ZYR_FILE_ERR_PARAM, ZYR_PRI_MISUSE, "Invalid zyrFileList handle %p", static_cast<void*>(list));
    return 1;
  }
  fileMemFree(r->block);
  *r = {};
  return 0;
}

int32_t zyrFileAddUserFileSys(const zyrFileUserSystem* table) {
  if (!fileDeviceReady()) return 1;
  // writeFn and deleteFn are not tested because they are optional; the user back end checks them
  // before each call.
  if (!table || !table->openFn || !table->readFn || !table->reserved2 || !table->seekFn || !table->tellFn ||
      !table->closeFn || !table->listOpenFn || !table->listNextFn || !table->listCloseFn) {
    fileError(ZYR_FILE_ERR_PARAM, ZYR_PRI_FAILURE, nullptr);
    return 1;
  }
  for (int i = FILE_DRIVE_USER_FIRST; i <= FILE_DRIVE_USER_LAST; ++i) {
    zyrFileDriveRecord& d = g_file.drives[i];
    if (d.active) continue;
    d = {};
    d.index = i;
    // Without a write function the drive is read-only, so zyrFileWrite and zyrFilePutChar refuse
    // before calling the back end.
    d.readOnly = table->writeFn ? 0 : 1;
    d.ops = &g_fileUserOps;
    // The table is copied, so the caller's structure need not outlive this call, but the functions
    // it names must stay callable.
    d.user = *table;
    d.active = 1;
    return 0;
  }
  fileError(ZYR_FILE_ERR_TOO_MANY, ZYR_PRI_FAILURE, nullptr);
  return 1;
}

int32_t zyrFileRemoveUserFileSys(const zyrFileUserSystem* table) {
  if (!fileDeviceReady()) return 1;
  if (!table || !table->openFn) {
    fileError(ZYR_FILE_ERR_PARAM, ZYR_PRI_FAILURE, nullptr);
    return 1;
  }
  for (int i = 0; i < FILE_DRIVE_MEMORY; ++i) {
    const zyrFileDriveRecord& d = g_file.drives[i];
    // Tables are compared by content, so another copy with the same bytes also matches. The first
    // match alone is removed: a table added twice must be removed twice.
    if (d.active && d.ops && d.ops->throughApp && std::memcmp(&d.user, table, sizeof *table) == 0)
      return fileDriveUnmount(i);
  }
  fileError(ZYR_FILE_ERR_NOT_FOUND, ZYR_PRI_FAILURE, "User callback not found for removal.");
  return 1;
}
