// Drives, paths and the drive search of the file device, its start and stop, and the zyrVFS
// extension's functions.
#include "drives.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config.h"
#include "errors.h"
#include "paths.h"
#include "subsystems.h"
#include "table.h"
#include "zyr/zyr_table.h"

// The one table that the whole device shares: drive records, the data folder and the case setting.
// fileDeviceReset must fill it before a drive can be mounted, because slot indexes and the names
// of drives 0 to 5 come from there, and fileStop zeroes it again.
FileDeviceState g_file;

namespace {

void mountExtraDrives();

// Names of drives 0 to 5, fixed when the device starts.
constexpr const char* kDriveNames[FILE_DRIVE_EXTRA_FIRST] = {"rom://", "ram://", "rst://",
                                                             "raw://", "tmp://", "cache://"};

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// Touches only A to Z, whatever the locale, so bytes above ASCII in a path pass through unchanged.
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// A text shorter than the prefix fails at its own terminating zero, so nothing is read past its
// end.
bool startsWithNoCase(const char* text, const char* prefix) {
  for (; *prefix; ++prefix, ++text)
    if (lowerAscii(*text) != lowerAscii(*prefix)) return false;
  return true;
}

// Cuts to size - 1 characters and always terminates when size is not 0. memmove lets out and text
// overlap.
void copyBounded(char* out, const char* text, size_t size) {
  if (size == 0) return;
  size_t n = std::strlen(text);
  if (n >= size) n = size - 1;
  std::memmove(out, text, n);
  out[n] = 0;
}

// A remainder that climbs above its drive's root.
bool leavesRoot(const char* remainder) {
  // Tests run left to right and stop at the first mismatch, so an empty remainder is read no
  // further than its zero. "../x" and ".." count as climbing, while "..x" is an ordinary name.
  return remainder[0] == '.' && remainder[1] == '.' && (remainder[2] == 0 || remainder[2] == '/');
}

const char* afterDrive(const char* path) {
  const char* sep = std::strstr(path, "://");
  return sep ? sep + 3 : path;
}

// The attribute has the compiler check the arguments against the format. Unlike fileError, the
// caller picks the device the error is recorded for, so other devices can use the path functions
// and get the error as their own.
void raise(uint32_t device, uint32_t code, uint32_t priority, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void raise(uint32_t device, uint32_t code, uint32_t priority, const char* format, ...) {
  va_list args;
  va_start(args, format);
  errorRaiseV(device, code, priority, format, args);
  va_end(args);
}

// A back end without this operation answers no, so the drive search simply passes over it.
bool askIsFolder(zyrFileDriveRecord* d, const char* path) {
  return FILE_DRIVE_HAS(d, isFolder) && d->ops->isFolder(d, path);
}

bool askExists(zyrFileDriveRecord* d, const char* path) {
  return FILE_DRIVE_HAS(d, exists) && d->ops->exists(d, path);
}

// Returns 0 for success like the back ends; a drive that cannot make folders counts as a failure.
int askMakeFolder(zyrFileDriveRecord* d, const char* path) {
  return FILE_DRIVE_HAS(d, makeFolder) ? d->ops->makeFolder(d, path) : 1;
}

// Stores a prepared record in its slot and marks it mounted; a mounted drive stays as it is.
int activate(int index, const zyrFileDriveRecord& record) {
  zyrFileDriveRecord& slot = g_file.drives[index];
  if (slot.active) {
    fileError(ZYR_FILE_ERR_TOO_MANY, ZYR_PRI_FAILURE, "drive already active: %d", index);
    return 1;
  }
  // The copy overwrites the whole slot, name and root included, so callers prepare the record from
  // the slot's current content. Index and active are set afterwards because the copy brings its
  // own values.
  slot = record;
  slot.index = index;
  slot.active = 1;
  return 0;
}

// A slot is free only when it is both unmounted and unnamed. fileDriveUnmount keeps the name, so a
// slot becomes free again when zyrVFSRemoveDrive clears it.
int extraDriveFree() {
  for (int i = FILE_DRIVE_EXTRA_FIRST; i <= FILE_DRIVE_EXTRA_LAST; ++i)
    if (!g_file.drives[i].active && g_file.drives[i].name[0] == 0) return i;
  return -1;
}

// Names and roots an extra drive and mounts it when its root is a folder.
int extraDriveAdd(int index, const char* name, const char* root) {
  zyrFileDriveRecord& d = g_file.drives[index];
  copyBounded(d.name, name, sizeof d.name);
  copyBounded(d.root, root, sizeof d.root);
  d.ops = &g_fileNativeOps;
  // The length is tested on the caller's root, not on the stored copy, because a cut root could be
  // an existing but different folder.
  if (std::strlen(root) >= sizeof d.root || !fileNativeIsFolder(d.root)) return 1;
  return fileDriveMount(index, true);
}

}  // namespace

// ---- Reporting, calling back ends, memory -----------------------------------------------------

void fileError(uint32_t code, uint32_t priority, const char* format, ...) {
  va_list args;
  va_start(args, format);
  errorRaiseV(ZYR_DEV_FILE, code, priority, format, args);
  va_end(args);
}

// Gate before a back end call. Only a missing or unmounted drive is reported as misuse; an
// operation the back end does not offer gives a silent false.
bool fileDriveCallable(const zyrFileDriveRecord* drive, const void* operation) {
  if (!drive || !drive->active) {
    fileError(ZYR_FILE_ERR_GENERIC, ZYR_PRI_MISUSE, "File system function invoked on deleted file system");
    return false;
  }
  return operation != nullptr;
}

// Host memory until the loader's OS heap is there; the device allocates nowhere else.
void* fileMemRealloc(void* block, size_t size) { return std::realloc(block, size); }
void fileMemFree(void* block) { std::free(block); }

// ---- Path functions ---------------------------------------------------------------------------

void pathExtension(const char* path, char* out, size_t size) {
  // Takes what follows the last dot, without the dot: "x.tar.gz" gives "gz". No dot, or a dot at
  // the very end, leaves out empty.
  if (size == 0) return;
  out[0] = 0;
  const char* dot = std::strrchr(path, '.');
  if (!dot || !dot[1]) return;
  copyBounded(out, dot + 1, size);
}

// out must hold 256 bytes; longer names are cut to 255 characters. Without keepExtension the name
// ends at its first dot, so "x.tar.gz" gives "x", whereas pathExtension looks at the last dot.
void pathFileName(const char* path, char* out, bool keepExtension) {
  const char* part = path;
  for (const char* p = path; *p; ++p)
    if (isSeparator(*p)) part = p + 1;
  char name[256];
  copyBounded(name, part, sizeof name);
  if (!keepExtension)
    if (char* dot = std::strchr(name, '.')) *dot = 0;
  copyBounded(out, name, 256);
}

void pathDirName(const char* path, char* out) {
  const char* last = nullptr;
  for (const char* p = path; *p; ++p)
    if (isSeparator(*p)) last = p;
  if (!last || last == path) {
    out[0] = 0;
    return;
  }
  size_t n = static_cast<size_t>(last - path);
  while (n > 0 && isSeparator(path[n - 1])) --n;
  std::memmove(out, path, n);
  out[n] = 0;
}

bool pathHasDrive(const char* path) { return path && std::strstr(path, "://") != nullptr; }

// Source and destination overlap, hence memmove; the + 1 carries the terminating zero along.
void pathStripDrive(char* path) {
  if (char* sep = std::strstr(path, "://")) std::memmove(path, sep + 3, std::strlen(sep + 3) + 1);
}

// size is the capacity of base, and a result that does not fit is cut. Exactly one separator is
// put between the parts: "a/" and "/b" give "a/b".
void pathJoin(char* base, const char* piece, size_t size) {
  if (size == 0) return;
  size_t n = std::strlen(base);
  if (n >= size - 1) {
    base[size - 1] = 0;
    return;
  }
  if (!*piece) return;
  // An empty base takes the piece as it stands, including any leading separator.
  if (n == 0) {
    copyBounded(base, piece, size);
    return;
  }
  while (isSeparator(*piece)) ++piece;
  if (!*piece) return;
  // The check above left n below size - 1, so the separator and its zero both fit, and size - n
  // stays at least 1 for the copy.
  if (!isSeparator(base[n - 1])) {
    base[n++] = '/';
    base[n] = 0;
  }
  copyBounded(base + n, piece, size - n);
}

// Rewrites in place and needs no extra room, since every step keeps or shortens the text. With
// keepCase false the drive prefix is lowered too.
void pathNormalise(char* path, bool keepCase) {
  if (!path || !*path) return;
  for (char* p = path; *p; ++p) {
    if (*p == '\\') *p = '/';
    else if (!keepCase) *p = lowerAscii(*p);
  }
  // Remembered now because the steps below may remove the leading separator or empty the path, and
  // the last line needs to know which of "/" and "." to leave.
  const bool began = path[0] == '/';
  char* sep = std::strstr(path, "://");
  // All later steps work on the part after "://", so the double separator of the prefix is not
  // collapsed and ".." cannot consume the drive name.
  char* rem = sep ? sep + 3 : path;
  auto removeAt = [&](size_t at, size_t count) {
    std::memmove(rem + at, rem + at + count, std::strlen(rem + at + count) + 1);
  };
  // "/." before a separator or at the end.
  for (size_t i = 0; rem[i];) {
    // The index stays put after a removal because the next "/." slides into the same place:
    // "a/././b" becomes "a/./b", then "a/b".
    if (rem[i] == '/' && rem[i + 1] == '.' && (rem[i + 2] == '/' || rem[i + 2] == 0)) removeAt(i, 2);
    else ++i;
  }
  if (rem[0] == '.' && rem[1] == '/') removeAt(0, 2);
  else if (rem[0] == '.' && rem[1] == 0) rem[0] = 0;
  // Runs of separators.
  size_t w = 0;
  // Compacts in place with a write index that never passes the read index; the first separator of
  // a run is kept, also at the start.
  for (size_t r = 0; rem[r]; ++r)
    if (!(rem[r] == '/' && w > 0 && rem[w - 1] == '/')) rem[w++] = rem[r];
  rem[w] = 0;
  // "..": the segment before it goes with it, and the scan begins again.
  for (size_t i = 0; rem[i];) {
    // For "a/b/../c" the match is at i = 3, start goes back to 2 and end forward to 7, so "b/../"
    // is cut and "a/c" remains.
    if (rem[i] == '/' && rem[i + 1] == '.' && rem[i + 2] == '.' && (rem[i + 3] == '/' || rem[i + 3] == 0)) {
      size_t start = i;
      while (start > 0 && rem[start - 1] != '/') --start;
      const size_t length = i - start;
      // A ".." cannot cancel another "..", so "../.." stays whole and the caller can see that the
      // path climbs out. Folding it would hide the climb.
      const bool parentIsDots = length == 2 && rem[start] == '.' && rem[start + 1] == '.';
      // "c:/.." is kept as well: the drive letter is no folder that ".." could remove.
      // fileNativePath later refuses such a path.
      const bool driveLetter = rem[0] && rem[1] == ':' && start == 0 && length == 2;
      if (!parentIsDots && !driveLetter) {
        size_t end = i + 3;
        if (rem[end] == '/') ++end;
        removeAt(start, end - start);
        // Starting over is needed because a cut can bring together an earlier pair: "a/b/../../c"
        // becomes "a/../c", whose match lies before the old index.
        i = 0;
        continue;
      }
    }
    ++i;
  }
  size_t n = std::strlen(rem);
  while (n > 0 && std::strchr(" \t\n\v\f\r/", rem[n - 1])) --n;
  rem[n] = 0;
  // Two bytes fit, since the path had at least one character. A path with a drive prefix may keep
  // an empty remainder, which means the drive's root.
  if (!sep && n == 0) std::strcpy(path, began ? "/" : ".");
}

// Returns 0 when the path is acceptable. With a null out only null and length are checked;
// otherwise out must hold FILE_RAW_PATH_MAX bytes and receives the canonical form.
int fileCheckPath(const char* path, char* out, uint32_t device) {
  if (!path) {
    raise(device, ZYR_FILE_ERR_PARAM, ZYR_PRI_MISUSE, "Null path");
    return 1;
  }
  const bool raw = std::strncmp(path, "raw://", 6) == 0;
  const size_t limit = raw ? FILE_RAW_PATH_MAX : FILE_PATH_MAX;
  if (std::strlen(path) >= limit) {
    raise(device, ZYR_FILE_ERR_INVALID_PATH, ZYR_PRI_FAILURE, "Path too long");
    return 1;
  }
  if (!out) return 0;
  std::strcpy(out, path);
  // A raw path is passed on exactly as given: neither its case nor its separators nor ".." are
  // touched.
  if (raw) return 0;
  pathNormalise(out, g_file.keepCase);
  // Bare paths are stored without a leading separator, "/a" as "a", but a lone "/" is kept so that
  // the result is not empty.
  size_t strip = 0;
  while (out[strip] == '/' && out[strip + 1]) ++strip;
  if (strip) std::memmove(out, out + strip, std::strlen(out + strip) + 1);
  // Only "raw://" reaches outside a drive; a ".." that survives canonicalisation would climb out.
  if (!startsWithNoCase(out, "raw://") && leavesRoot(afterDrive(out))) {
    raise(device, ZYR_FILE_ERR_INVALID_PATH, ZYR_PRI_FAILURE, "Path %s leaves its drive", path);
    return 1;
  }
  return 0;
}

// Gives -1 for null, for a bare path and for the prefix of an unmounted drive. Slots without a
// name must be skipped because an empty prefix would match every path.
int fileDriveOfPath(const char* path) {
  if (!path) return -1;
  for (int i = 0; i <= FILE_DRIVE_EXTRA_LAST; ++i) {
    const zyrFileDriveRecord& d = g_file.drives[i];
    if (d.active && d.name[0] && startsWithNoCase(path, d.name)) return i;
  }
  return -1;
}

// The result points into the drive table, so it changes when the drive is moved and becomes empty
// when it is unmounted; copy it to keep it across either.
const char* fileDriveRoot(int index) {
  if (index < 0 || index >= FILE_DRIVE_COUNT) return nullptr;
  const zyrFileDriveRecord& d = g_file.drives[index];
  if (!d.active || !d.ops || d.ops->kind != FILE_BACKEND_NATIVE) return nullptr;
  return d.root;
}

int fileNativePath(char* out, const char* path, int driveIndex, size_t size, uint32_t device) {
  if (!path || !*path) {
    raise(device, ZYR_FILE_ERR_PARAM, ZYR_PRI_MISUSE, "Empty pathname specified");
    return 1;
  }
  if (driveIndex == FILE_DRIVE_RAW) {
    copyBounded(out, afterDrive(path), size);
    return 0;
  }
  if (std::strlen(path) >= FILE_PATH_MAX) {
    raise(device, ZYR_FILE_ERR_INVALID_PATH, ZYR_PRI_MISUSE, "File path %s is too long", path);
    return 1;
  }
  char relative[FILE_PATH_MAX];
  std::strcpy(relative, path);
  pathStripDrive(relative);
  // Cutting trailing blanks can expose a ".." that one pass leaves in place ("x/..\t" gives
  // "x/.."); the native path is made only from a form that no further pass changes.
  char previous[FILE_PATH_MAX];
  // For "x/..\t" the first pass gives "x/..", the second ".", and the third changes nothing, which
  // ends the loop.
  do {
    std::strcpy(previous, relative);
    pathNormalise(relative, g_file.keepCase);
  } while (std::strcmp(previous, relative) != 0);
  // Both forms mean the drive's root, so nothing is joined after the root and data folder.
  if (!std::strcmp(relative, ".") || !std::strcmp(relative, "/")) relative[0] = 0;
  if (leavesRoot(relative) || (relative[0] && relative[1] == ':')) {
    copyBounded(out, " <invalid path>", size);
    raise(device, ZYR_FILE_ERR_INVALID_PATH, ZYR_PRI_FAILURE, nullptr);
    return 1;
  }
  const char* root = fileDriveRoot(driveIndex);
  if (!root) {
    raise(device, ZYR_FILE_ERR_INVALID_DRIVE, ZYR_PRI_FAILURE, nullptr);
    return 1;
  }
  // Joined under the root whatever it begins with: a bare "/x" never names the file system's own
  // root. A result that does not fit is refused rather than cut to another file's name.
  const char* piece = relative;
  while (*piece == '/') ++piece;
  char joined[FILE_ROOT_SIZE + 2 * FILE_PATH_MAX + 2];
  std::strcpy(joined, root);
  // The data folder applies to the two data drives alone; the other drives map straight to their
  // roots.
  if ((driveIndex == FILE_DRIVE_ROM || driveIndex == FILE_DRIVE_RAM) && g_file.dataFolder[0])
    pathJoin(joined, g_file.dataFolder, sizeof joined);
  pathJoin(joined, piece, sizeof joined);
  if (std::strlen(joined) >= size) {
    raise(device, ZYR_FILE_ERR_INVALID_PATH, ZYR_PRI_MISUSE, "File path %s is too long", path);
    return 1;
  }
  std::strcpy(out, joined);
  return 0;
}

int fileDriveNativePath(zyrFileDriveRecord* drive, const char* path, char* out) {
  if (drive->index == FILE_DRIVE_RAW) {
    copyBounded(out, pathHasDrive(path) ? path + 6 : path, FILE_ROOT_SIZE);
    return 0;
  }
  // Refuses, without reporting, a path that belongs to another drive. Extra drives are reachable
  // only by their prefix: for a bare path fileDriveOfPath gives -1, which never equals their
  // index.
  if ((pathHasDrive(path) || drive->index > FILE_DRIVE_CACHE) && fileDriveOfPath(path) != drive->index)
    return 1;
  return fileNativePath(out, path, drive->index, FILE_ROOT_SIZE, ZYR_DEV_FILE);
}

int pathToNative(char* out, const char* path, int32_t modeNumber, size_t size, uint32_t device) {
  // Reading needs the file itself to exist, while the other modes only need its folder, as the
  // file may still have to be created. User file systems are skipped because fileNativePath can
  // only build on a drive with a native root.
  const uint32_t options = modeNumber == FILE_MODE_R
                               ? FILE_FIND_SKIP_USER
                               : FILE_FIND_WRITE | FILE_FIND_SKIP_USER | FILE_FIND_PARENT;
  zyrFileDriveRecord* drive = fileFindDrive(path, options, device);
  if (!drive) return 1;
  char native[FILE_ROOT_SIZE];
  if (fileNativePath(native, path, drive->index, sizeof native, device)) return 1;
  fileNativeResolve(native, out, size);
  return 0;
}

// ---- Drive table ------------------------------------------------------------------------------

zyrFileDriveRecord* fileDrive(int index) {
  return index >= 0 && index < FILE_DRIVE_COUNT ? &g_file.drives[index] : nullptr;
}

const char* fileDataFolder() { return g_file.dataFolder; }
bool fileKeepCase() { return g_file.keepCase != 0; }

zyrFileDriveRecord* fileFindDrive(const char* path, uint32_t options, uint32_t device) {
  // Raw paths bypass the search and the canonical form. Existence is not tested here unless a
  // folder was asked for, so opening may still fail.
  if (fileDriveOfPath(path) == FILE_DRIVE_RAW) {
    zyrFileDriveRecord* raw = &g_file.drives[FILE_DRIVE_RAW];
    if ((options & FILE_FIND_FOLDER) && !askIsFolder(raw, path)) return nullptr;
    return raw;
  }
  char canonical[FILE_RAW_PATH_MAX];
  if (fileCheckPath(path, canonical, device)) return nullptr;
  char parent[FILE_RAW_PATH_MAX + 2] = "";
  if (options & (FILE_FIND_WRITE | FILE_FIND_PARENT)) {
    pathDirName(canonical, parent);
    const size_t n = std::strlen(parent);
    if (n == 0) std::strcpy(parent, "/");
    else if (parent[n - 1] == ':') std::strcat(parent, "//");
  }
  const bool prefixed = pathHasDrive(canonical);
  zyrFileDriveRecord* ram = &g_file.drives[FILE_DRIVE_RAM];
  // Writing a bare path that only the read-only data drive has: the file (and the folders that
  // hold it) first move into the writable data drive. "raw://" never answers for a bare path.
  if ((options & FILE_FIND_WRITE) && !prefixed && !(options & FILE_FIND_NO_COPY) && ram->active) {
    // The folder must exist in the writable drive before the copy below, or the file would have
    // nowhere to go.
    if (!askIsFolder(ram, parent)) {
      for (int i = FILE_DRIVE_USER_LAST; i >= 0; --i) {
        zyrFileDriveRecord* d = &g_file.drives[i];
        if (i == FILE_DRIVE_RAW || !d->active || !askIsFolder(d, parent)) continue;
        fileMakeFolderChain(parent, ram);
        break;
      }
    }
    if (ram->active && !askExists(ram, canonical)) {
      for (int i = FILE_DRIVE_USER_LAST; i >= 0; --i) {
        zyrFileDriveRecord* d = &g_file.drives[i];
        if (i == FILE_DRIVE_RAW || !d->active || !askExists(d, canonical)) continue;
        fileCopyToWritable(canonical);
        break;
      }
    }
  }
  zyrFileDriveRecord* found = nullptr;
  for (int i = FILE_DRIVE_USER_LAST; i >= 0 && !found; --i) {
    zyrFileDriveRecord* d = &g_file.drives[i];
    if (i == FILE_DRIVE_RAW || !d->active) continue;
    if ((options & FILE_FIND_SKIP_USER) && d->ops && d->ops->kind == FILE_BACKEND_USER) continue;
    if ((options & FILE_FIND_WRITE) && !prefixed && i != FILE_DRIVE_RAM) continue;
    bool yes;
    // The options are tested in this order, so FILE_FIND_PARENT decides alone when it is combined
    // with the others.
    if (options & FILE_FIND_PARENT) yes = askIsFolder(d, parent);
    else if (options & FILE_FIND_FOLDER_OR_FILE) yes = askIsFolder(d, canonical) || askExists(d, canonical);
    else if (options & FILE_FIND_FOLDER) yes = askIsFolder(d, canonical);
    else yes = askExists(d, canonical);
    if (yes) found = d;
  }
  if (!found) {
    if (!(options & FILE_FIND_QUIET)) raise(device, ZYR_FILE_ERR_NOT_FOUND, ZYR_PRI_FAILURE, "Path %s not found", path);
    return nullptr;
  }
  if ((options & FILE_FIND_WRITE) && found->readOnly) {
    if (!(options & FILE_FIND_QUIET))
      raise(device, ZYR_FILE_ERR_ACCESS, ZYR_PRI_FAILURE, "Attempt to open read-only file %s for writing", path);
    return nullptr;
  }
  return found;
}

// Uses the name and root already stored in the slot, so they must be set beforehand. Fails when
// the drive is already mounted.
int fileDriveMount(int index, bool writable) {
  if (index < 0 || index >= FILE_DRIVE_COUNT) return 1;
  zyrFileDriveRecord record = g_file.drives[index];
  record.readOnly = writable ? 0 : 1;
  record.ops = &g_fileNativeOps;
  return activate(index, record);
}

int fileDriveMountByName(const char* name, const char* root) {
  if (!name) return 1;
  int index = -1;
  // Prefix match plus equal length amounts to a comparison without case over drives 0 to 5; extra
  // drives cannot be mounted this way.
  for (int i = 0; i < FILE_DRIVE_EXTRA_FIRST && index < 0; ++i)
    if (g_file.drives[i].name[0] && startsWithNoCase(name, g_file.drives[i].name) &&
        std::strlen(name) == std::strlen(g_file.drives[i].name))
      index = i;
  if (index < 0) return 1;
  if (!root) return fileDriveUnmount(index);
  // A root cut to fit would name another folder.
  if (std::strlen(root) >= FILE_ROOT_SIZE) return 1;
  zyrFileDriveRecord& d = g_file.drives[index];
  // The root goes into the slot before activate is asked. A drive that is already mounted
  // therefore moves to the new root although the call returns 1, and fileDataDirChange and
  // fileMountTmpDrive rely on this.
  std::strcpy(d.root, root);
  zyrFileDriveRecord record = d;
  record.readOnly = index == FILE_DRIVE_ROM ? 1 : 0;
  record.ops = &g_fileNativeOps;
  return activate(index, record);
}

int fileDriveUnmount(int index) {
  if (index < 0 || index >= FILE_DRIVE_COUNT) return 1;
  zyrFileDriveRecord& d = g_file.drives[index];
  const bool wasActive = d.active != 0;
  // Open files are closed while the record still has its back end and root, before it is wiped.
  if (wasActive) fileCloseAllOnDrive(&d);
  // The names of drives 0 to 10 belong to their slots: a later mount by name finds them again.
  char name[FILE_NAME_SIZE];
  std::memcpy(name, d.name, sizeof name);
  std::memset(&d, 0, sizeof d);
  if (index <= FILE_DRIVE_EXTRA_LAST) std::memcpy(d.name, name, sizeof name);
  d.index = index;
  return wasActive ? 0 : 1;
}

// The folder is stored in canonical form and takes effect at the next fileNativePath call; on
// failure the old one stays.
int fileSetDataFolder(const char* path) {
  char canonical[FILE_RAW_PATH_MAX];
  if (fileCheckPath(path, canonical, ZYR_DEV_FILE)) return 1;
  if (std::strlen(canonical) >= sizeof g_file.dataFolder) return 1;
  std::strcpy(g_file.dataFolder, canonical);
  return 0;
}

// Reports nothing: missing prefixes, full slots and roots that are no folders only leave drives
// unmounted.
void fileMountExtraDrives() {
  // Leave and return must stay paired. The work sits in a function of its own so that its early
  // return cannot skip loaderCallReturn.
  loaderCallLeave();
  mountExtraDrives();
  loaderCallReturn();
}

namespace {
void mountExtraDrives() {
  char key[64], id[128], value[CONFIG_VALUE_MAX];
  // Entries are numbered from 0 without gaps; the first missing ID ends the list.
  for (int n = 0;; ++n) {
    std::snprintf(key, sizeof key, "FileExtraDrive%dID", n);
    if (configFind("ZYR", key, value) != 0) break;
    copyBounded(id, value, sizeof id);
    std::snprintf(key, sizeof key, "FileExtraDrive%dPrefix", n);
    if (configFind("ZYR", key, value) != 0) return;
    const int index = extraDriveFree();
    if (index < 0) continue;
    extraDriveAdd(index, id, value);
  }
  if (configGetBool("DataDirIsRAM", false)) {
    char romRoot[FILE_ROOT_SIZE];
    const char* root = fileDriveRoot(FILE_DRIVE_ROM);
    if (root) copyBounded(romRoot, root, sizeof romRoot);
    fileDriveMountByName("ram://", root ? romRoot : nullptr);
    fileDriveMountByName("rom://", nullptr);
  }
  g_file.keepCase = configGetBool("FileUseCase", false) ? 1 : 0;
  zyrFileDriveRecord* ram = &g_file.drives[FILE_DRIVE_RAM];
  if (ram->active && ram->root[0] && !askIsFolder(ram, "ram://") && ram->ops->makeFolder)
    ram->ops->makeFolder(ram, "ram://");
}
}  // namespace

int fileDataDirChange(const char* nativeFolder) {
  if (!nativeFolder) return 1;
  loaderCallLeave();  // moving a mounted drive reports "drive already active"; that is expected here
  fileDriveMountByName("rom://", nativeFolder);
  fileDriveMountByName("ram://", nativeFolder);
  loaderCallReturn();
  // Judged by the state of the drives, since the mount calls return 1 for a drive that was merely
  // moved.
  return g_file.drives[FILE_DRIVE_ROM].active && g_file.drives[FILE_DRIVE_RAM].active ? 0 : 1;
}

int fileMountTmpDrive(const char* nativeFolder) {
  if (!nativeFolder) return 1;
  loaderCallLeave();
  fileDriveMountByName("tmp://", nativeFolder);
  loaderCallReturn();
  // The root is compared as well, because a folder name that is too long is refused and leaves an
  // earlier mount in place.
  return std::strcmp(g_file.drives[FILE_DRIVE_TMP].root, nativeFolder) == 0 &&
                 g_file.drives[FILE_DRIVE_TMP].active
             ? 0
             : 1;
}

int fileCopyToWritable(const char* path) {
  loaderCallLeave();
  char from[FILE_ROOT_SIZE], to[FILE_ROOT_SIZE];
  int result = 1;
  // The drive is given explicitly and any prefix is stripped, so one path yields both the source
  // and the target.
  if (fileNativePath(from, path, FILE_DRIVE_ROM, sizeof from, ZYR_DEV_FILE) == 0 &&
      fileNativePath(to, path, FILE_DRIVE_RAM, sizeof to, ZYR_DEV_FILE) == 0)
    result = fileNativeCopy(from, to);
  loaderCallReturn();
  return result;
}

int fileMakeFolderChain(const char* path, zyrFileDriveRecord* drive) {
  if (askIsFolder(drive, path)) return 0;
  loaderCallLeave();
  char canonical[FILE_RAW_PATH_MAX];
  int result = 1;
  if (fileCheckPath(path, canonical, ZYR_DEV_FILE) == 0) {
    // A bare path starts at 1 so that a leading separator never produces an empty folder name.
    const size_t first = pathHasDrive(canonical) ? static_cast<size_t>(afterDrive(canonical) - canonical) : 1;
    for (size_t i = first; i < std::strlen(canonical); ++i) {
      if (canonical[i] != '/') continue;
      canonical[i] = 0;
      // Results on the way are ignored because these folders may exist already; only the last one
      // decides.
      askMakeFolder(drive, canonical);
      canonical[i] = '/';
    }
    result = askMakeFolder(drive, canonical);
  }
  loaderCallReturn();
  return result;
}

void fileRemoveUserFileSystems() {
  // The file device's callback registrations of the thread go with the callback registry.
  for (int i = 0; i < FILE_DRIVE_MEMORY; ++i) {
    zyrFileDriveRecord& d = g_file.drives[i];
    if (d.active && d.ops && d.ops->throughApp) {
      // Clears the name too, unlike fileDriveUnmount, and closes no files. Only the index is
      // restored, as it must match the slot.
      std::memset(&d, 0, sizeof d);
      d.index = i;
    }
  }
}

void fileDeviceReset() {
  std::memset(&g_file, 0, sizeof g_file);
  for (int i = 0; i < FILE_DRIVE_COUNT; ++i) g_file.drives[i].index = i;
  for (int i = 0; i < FILE_DRIVE_EXTRA_FIRST; ++i) {
    std::strcpy(g_file.drives[i].name, kDriveNames[i]);
    g_file.drives[i].ops = &g_fileNativeOps;
  }
  // The raw drive needs no root, since fileNativePath handles it before looking one up.
  fileDriveMount(FILE_DRIVE_RAW, true);
  zyrFileDriveRecord& memory = g_file.drives[FILE_DRIVE_MEMORY];
  // Set up by hand because fileDriveMount would install the native back end. Its name stays empty,
  // so no path prefix selects it.
  memory.ops = &g_fileMemoryOps;
  memory.active = 1;
}

bool fileDeviceReady() {
  if (subsystemIsStarted(SUBSYS_FILE)) return true;
  fileError(ZYR_FILE_ERR_UNAVAIL, ZYR_PRI_FAILURE, nullptr);
  return false;
}

int fileStart() {
  // Must come before the mount, as the reset wipes every drive.
  fileDeviceReset();
  // The data drive is there from the device's start: everything the start-up reads after this
  // point (the configuration files first) comes from it.
  dataDriveMount();
  return 0;
}

void fileStop() {
  // File systems that run through the application go first, so that fileDriveCallable already
  // refuses their drives when the remaining files are closed. The table is wiped last.
  fileRemoveUserFileSystems();
  fileCloseAll();
  fileCloseAllLists();
  std::memset(&g_file, 0, sizeof g_file);
}

// ---- zyrVFS -----------------------------------------------------------------------------------

namespace {
uint32_t vfsId() {
  // Hashed once, on first use; the extension's errors are kept under this id, apart from those of
  // the file device.
  static const uint32_t id = zyrHashNameFolded("zyrVFS");
  return id;
}
}  // namespace

const char* zyrVFSGetErrorString() { return errorGetString(vfsId()); }
uint32_t zyrVFSGetError() { return errorGet(vfsId()); }

// Returns 0 on success and 1 for a null argument, when no slot is free or when the root cannot be
// mounted. Note that extraDriveAdd takes name and root in the opposite order.
int32_t zyrVFSAddDrive(const char* root, const char* name) {
  if (!root || !name) return 1;
  const int index = extraDriveFree();
  if (index < 0) return 1;
  return extraDriveAdd(index, name, root) == 0 ? 0 : 1;
}

int32_t zyrVFSRemoveDrive(const char* name) {
  if (!name) return 0;
  for (int i = FILE_DRIVE_EXTRA_FIRST; i <= FILE_DRIVE_EXTRA_LAST; ++i) {
    zyrFileDriveRecord& d = g_file.drives[i];
    // Compares with case, unlike the lookup of drives by path. An unmounted slot that still has
    // the name matches too.
    if (std::strcmp(d.name, name) != 0) continue;
    if (d.active) fileDriveUnmount(i);
    // Unmounting keeps the name, so it is cleared here to let extraDriveFree hand the slot out
    // again.
    d.name[0] = 0;
    break;
  }
  return 0;
}
