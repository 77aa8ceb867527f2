// The file device (device 1): one name space of drives over native folders, file systems that the
// application registers and memory buffers; file handles with one shared 512-byte cache; path
// queries and directory lists.
//
// Paths: a drive path is a drive name ("ram://", "rom://", "raw://", "tmp://", an extra drive)
// followed by a path with '/' separators ('\' is accepted); a bare path is looked up across the
// drives. Paths are canonicalised and lower-cased unless "FileUseCase" is on, and no path leaves
// the root of its drive except through "raw://", whose paths are native paths.
//
// Settings of [ZYR]: "FileExtraDrive%dID", "FileExtraDrive%dPrefix", "DataDirIsRAM", "FileUseCase".
// Runs under the loader lock; the device keeps one process-wide state and no lock of its own.
#pragma once
#include <sys/types.h>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>

#include "zyr/zyr_types.h"

// Error codes of device 1: the shared codes under the device's names, then its own.
enum zyrFileErrorCode : uint32_t {
  ZYR_FILE_ERR_PARAM = 1,
  ZYR_FILE_ERR_TOO_MANY = 2,
  ZYR_FILE_ERR_NOT_FOUND = 4,
  ZYR_FILE_ERR_UNAVAIL = 5,
  ZYR_FILE_ERR_DEVICE = 6,
  ZYR_FILE_ERR_UNSUPPORTED = 7,
  ZYR_FILE_ERR_MEM = 8,
  ZYR_FILE_ERR_GENERIC = 9,
  ZYR_FILE_ERR_INVALID_DRIVE = 10,
  ZYR_FILE_ERR_INVALID_PATH = 11,
  ZYR_FILE_ERR_DATA = 12,
  ZYR_FILE_ERR_INVALID_MODE = 1000,
  ZYR_FILE_ERR_EXISTS = 1001,
  ZYR_FILE_ERR_NOT_EMPTY = 1002,
  ZYR_FILE_ERR_ACCESS = 1003,
  ZYR_FILE_ERR_NO_MORE = 1004,
  ZYR_FILE_ERR_EOF = 1005,
};

// ---- Drives ----------------------------------------------------------------------------------

constexpr int FILE_DRIVE_COUNT = 16;
enum FileDriveIndex : int {
  FILE_DRIVE_ROM = 0,      // read-only data drive, mounted only by a data-folder change
  FILE_DRIVE_RAM = 1,      // writable data drive
  FILE_DRIVE_RST = 2,      // never mounted here
  FILE_DRIVE_RAW = 3,      // native paths
  FILE_DRIVE_TMP = 4,      // the private temporary folder
  FILE_DRIVE_CACHE = 5,    // never mounted here
  FILE_DRIVE_EXTRA_FIRST = 6,
  FILE_DRIVE_EXTRA_LAST = 10,
  FILE_DRIVE_USER_FIRST = 11,
  FILE_DRIVE_USER_LAST = 14,
  FILE_DRIVE_MEMORY = 15,  // serves memory files only
};
constexpr size_t FILE_PATH_MAX = 128;      // a drive or bare path has fewer characters
constexpr size_t FILE_RAW_PATH_MAX = 256;  // a "raw://" path has fewer characters
constexpr size_t FILE_ROOT_SIZE = 256;     // native root of a drive, terminated
constexpr size_t FILE_NAME_SIZE = 16;      // drive name with its "://", terminated

enum FileBackendKind : int32_t { FILE_BACKEND_NATIVE = 0, FILE_BACKEND_USER = 1, FILE_BACKEND_MEMORY = 3 };

struct zyrFileDriveRecord;

// The operations behind a drive, in the order every back end fills them. A null operation is not
// offered. Every operation receives the drive first.
struct zyrFileSystemOps {
  int32_t kind;        // FileBackendKind
  uint8_t throughApp;  // 1: the operations run application code (user file systems)
  void* (*open)(zyrFileDriveRecord*, const char* path, const char* mode, int32_t modeNumber);  // 0 on failure
  uint32_t (*read)(zyrFileDriveRecord*, void* buffer, uint32_t count, void* handle);          // bytes read
  int64_t (*seek)(zyrFileDriveRecord*, void* handle, int64_t offset, int32_t origin);        // new position or -1
  void (*close)(zyrFileDriveRecord*, void* handle);
  void* (*listOpen)(zyrFileDriveRecord*, const char* folder);                                  // 0 on failure
  int32_t (*listNext)(zyrFileDriveRecord*, void* list, char* name, uint32_t size);             // 0: a name written
  void (*listClose)(zyrFileDriveRecord*, void* list);
  uint32_t (*write)(zyrFileDriveRecord*, const void* buffer, uint32_t count, void* handle);   // bytes written
  int32_t (*remove)(zyrFileDriveRecord*, const char* path);                                    // 0 or 1
  int32_t (*makeFolder)(zyrFileDriveRecord*, const char* path);                                // 0 or 1
  int32_t (*removeFolder)(zyrFileDriveRecord*, const char* path);                              // 0 or 1
  bool (*isFolder)(zyrFileDriveRecord*, const char* path);
  int32_t (*truncate)(zyrFileDriveRecord*, const char* path, uint32_t length);                 // 0 or 1
  int64_t (*lastWriteTime)(zyrFileDriveRecord*, const char* path);                             // ms since 1970, -1
  bool (*exists)(zyrFileDriveRecord*, const char* path);                                       // a regular file
  int32_t (*flush)(zyrFileDriveRecord*, void* handle);                                         // 0 or 1
  int32_t (*rename)(zyrFileDriveRecord*, const char* from, const char* to);                    // 0 or 1
  int64_t (*sizeOfPath)(zyrFileDriveRecord*, const char* path);                                // bytes, -1
  int64_t (*freeSpace)(zyrFileDriveRecord*, const char* path);                                 // bytes, 0 on failure
  int64_t (*totalSpace)(zyrFileDriveRecord*, const char* path);                                // bytes, 0 on failure
  // Durability: null where the back end keeps nothing that a power cut could lose (memory files,
  // the application's own file systems), which makes the calls succeed once buffers are pushed.
  int32_t (*sync)(zyrFileDriveRecord*, void* handle);                                          // 0 or 1
  int32_t (*syncFolder)(zyrFileDriveRecord*, const char* path);                                // 0 or 1
  // A rename that takes the place of an existing file in one step; null: not offered.
  int32_t (*replace)(zyrFileDriveRecord*, const char* from, const char* to);                   // 0 or 1
};

struct zyrFileDriveRecord {
  uint8_t active;    // mounted
  uint8_t readOnly;  // nothing may be written through the drive
  int32_t index;
  const zyrFileSystemOps* ops;
  char name[FILE_NAME_SIZE];
  union {
    char root[FILE_ROOT_SIZE];  // native drives: the folder the drive maps to ("" for "raw://")
    zyrFileUserSystem user;     // user file systems: the application's table
  };
};

extern const zyrFileSystemOps g_fileNativeOps;
extern const zyrFileSystemOps g_fileUserOps;
extern const zyrFileSystemOps g_fileMemoryOps;

// Options of the drive search, combined by OR.
enum FileFindOption : uint32_t {
  FILE_FIND_WRITE = 0x1,           // for writing
  FILE_FIND_SKIP_USER = 0x2,       // user file systems are not asked
  FILE_FIND_PARENT = 0x4,          // the folder that would hold the path
  FILE_FIND_FOLDER = 0x10,         // the path must be a folder
  FILE_FIND_FOLDER_OR_FILE = 0x20,
  FILE_FIND_QUIET = 0x100,         // nothing reported when not found
  FILE_FIND_NO_COPY = 0x200,       // never copy from "rom://" into "ram://"
};

// ---- Path functions (NUL-terminated byte strings, '/' and '\' are separators) ----------------

// The text after the last '.' of the path, bounded to size bytes; empty when there is none.
void pathExtension(const char* path, char* out, size_t size);
// The last part of the path (out holds 256 bytes); without its extension unless keepExtension
// (the text from the first '.' of the part on is cut).
void pathFileName(const char* path, char* out, bool keepExtension);
// Everything before the last separator, without the separators directly before it; empty when the
// path has none or only a leading one. out may be path.
void pathDirName(const char* path, char* out);
bool pathHasDrive(const char* path);
void pathStripDrive(char* path);
// Appends piece to base within size bytes with exactly one '/' between them.
void pathJoin(char* base, const char* piece, size_t size);
// Canonical form in place: '/' separators, lower case unless keepCase, "." and ".." resolved,
// runs of '/' and trailing separators and white space removed; "." for an empty bare result.
void pathNormalise(char* path, bool keepCase);

// Validates a path handed to the device and writes its canonical form into out (FILE_RAW_PATH_MAX
// bytes; null only validates). Bare paths lose their leading '/', and a path that would climb out
// of its drive is refused. 0 or 1.
int fileCheckPath(const char* path, char* out, uint32_t device);
// Index among the mounted drives 0 to 10 whose name begins the path (any case), or -1.
int fileDriveOfPath(const char* path);
// Root folder of a mounted native drive ("" for "raw://"), else null.
const char* fileDriveRoot(int index);
// Native path of a drive path on the given drive. 0 or 1.
int fileNativePath(char* out, const char* path, int driveIndex, size_t size, uint32_t device);
// Native path of a path on one drive (out holds 256 bytes); 1 when the path belongs elsewhere.
int fileDriveNativePath(zyrFileDriveRecord* drive, const char* path, char* out);
// The operating-system path of a drive path for other loader services (mode 9 reads; other modes
// look for the folder that will hold a new file). 0 or 1.
int pathToNative(char* out, const char* path, int32_t modeNumber, size_t size, uint32_t device);
// Spelling of a native path on disk: as written when it exists, else found component by
// component without regard to ASCII case; parts found in no spelling are kept as written.
void fileNativeResolve(const char* path, char* out, size_t size);
// A native folder (found as fileNativeResolve finds it).
bool fileNativeIsFolder(const char* nativePath);
// Creates a file of the data folder as a file of the game's own: whatever entry has its name (a
// symbolic or hard link, a pipe, a socket, a device, a file) is removed and the file created with
// O_CREAT | O_EXCL | O_NOFOLLOW, never waiting on the entry; a folder is refused (EISDIR). A regular
// file of one name that stood there lends the new one its mode. The descriptor, or -1 with errno.
int fileNativeCreate(const char* native, int flags, mode_t mode);
// Copies a native file into the folder of to, under the source's own name as the file system
// spells it; never overwrites, and the copy is writable. 0 or 1.
int fileNativeCopy(const char* from, const char* to);

// ---- Drive table -----------------------------------------------------------------------------

zyrFileDriveRecord* fileDrive(int index);  // null outside 0 to 15
// The drive that serves a path, or null (reported on the device unless quiet).
zyrFileDriveRecord* fileFindDrive(const char* path, uint32_t options, uint32_t device);
int fileDriveMount(int index, bool writable);
// Mounts one of drives 0 to 5 by name at a native root, moving it when it is mounted (the move is
// reported as "drive already active"); a null root unmounts.
int fileDriveMountByName(const char* name, const char* root);
int fileDriveUnmount(int index);
// The data sub-folder between the roots of "rom://" and "ram://" and every path.
int fileSetDataFolder(const char* path);
const char* fileDataFolder();
bool fileKeepCase();
// Extra drives, "DataDirIsRAM" and "FileUseCase" from the settings; once after they are read.
void fileMountExtraDrives();
// Mounts "rom://" and "ram://" at a new native data folder (the loader's data-folder change).
int fileDataDirChange(const char* nativeFolder);
// Mounts "tmp://" at the private temporary folder that the loader environment made.
int fileMountTmpDrive(const char* nativeFolder);
int fileCopyToWritable(const char* path);
int fileMakeFolderChain(const char* path, zyrFileDriveRecord* drive);
// Clears the drives of user file systems at the end of an application; their handles stay open
// and report a deleted file system.
void fileRemoveUserFileSystems();
// Zeroes the device state, names drives 0 to 5 and mounts "raw://" and the memory drive.
void fileDeviceReset();
// True when the File subsystem is started; otherwise records UNAVAIL on device 1.
bool fileDeviceReady();

// The built-in extension "zyrVFS" (registered by the extension registry): slots in this order.
const char* zyrVFSGetErrorString();
uint32_t zyrVFSGetError();
int32_t zyrVFSAddDrive(const char* root, const char* name);
int32_t zyrVFSRemoveDrive(const char* name);

// ---- Reporting and calling back ends ---------------------------------------------------------

// Records code and priority on device 1 with a detail (null format: empty detail).
void fileError(uint32_t code, uint32_t priority, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// True when the drive may be asked: a drive no longer mounted reports "File system function
// invoked on deleted file system"; an operation it does not offer reports nothing.
bool fileDriveCallable(const zyrFileDriveRecord* drive, const void* operation);
#define FILE_DRIVE_HAS(drive, op) \
  fileDriveCallable((drive), (drive) && (drive)->ops ? reinterpret_cast<const void*>((drive)->ops->op) : nullptr)

// Memory of the device (directory-list blocks, list records of the native back end). Host memory
// until the loader's OS heap exists; every allocation of the device goes through these two.
void* fileMemRealloc(void* block, size_t size);
void fileMemFree(void* block);

// ---- Handles ---------------------------------------------------------------------------------

constexpr int FILE_POOL_SIZE = 32;           // pool handles 1000 to 1031
constexpr zyrFile FILE_HANDLE_BASE = 1000;
constexpr zyrFile FILE_RESERVE_HANDLE = 0x7FFFF000;  // the loader's reserve handle
constexpr int FILE_OPEN_RECORDS = 33;        // open-file records of the native and memory back ends
constexpr uint32_t FILE_CACHE_SIZE = 512;

enum FileRecordFlag : uint32_t {
  FILE_FLAG_TEXT = 0x10,
  FILE_FLAG_EOF = 0x20,
  FILE_FLAG_RESERVE = 0x40,
  FILE_FLAG_UNBUFFERED = 0x80,   // reads and writes go straight to the back end
  FILE_FLAG_WRITE_FAILED = 0x100,  // written data was lost since the last flush
};

// Mode numbers: 0x01 must exist, 0x02 create for appending, 0x04 create or truncate, 0x08
// readable, 0x10 writable, 0x20 appending.
enum FileModeNumber : int32_t {
  FILE_MODE_R = 9, FILE_MODE_W = 20, FILE_MODE_A = 50, FILE_MODE_RP = 25, FILE_MODE_WP = 28, FILE_MODE_AP = 58,
};
constexpr int32_t FILE_MODE_MUST_EXIST = 0x01;
constexpr int32_t FILE_MODE_WRITABLE = 0x10;

struct zyrFileRecord {
  uint32_t flags;
  void* backend;               // what the drive's open returned
  zyrFileDriveRecord* drive;
  int32_t pushback;            // a byte read ahead by text-mode reading, -1 for none
  uint8_t written;             // set by every write, cleared by a successful flush
  uint32_t pathHash;           // case-folding djb2 of the canonical path
  int32_t mode;
};

// An open-file record of the native and memory back ends.
struct FileOpenRecord {
  uint8_t inUse;
  int fd;             // native files
  uint8_t* data;      // memory files
  uint32_t length;
  uint32_t position;
};
FileOpenRecord* fileOpenRecordTake();
void fileOpenRecordFree(FileOpenRecord* record);
// Opens a memory file's back end: an open-file record over the caller's buffer.
void* fileMemoryOpen(void* data, uint32_t length);

// Parses a mode text into its number and the binary and skip-user letters. 0 or 1 (reported).
int fileParseMode(const char* text, int32_t* modeNumber, bool* binary, bool* skipUser);
// Case-folding djb2 (h * 33 + c, plus 32 for 'A' to 'Z').
uint32_t filePathHash(const char* path);

// The open behind zyrFileOpen; native: the path is a native path on "raw://", taken as written.
zyrFile fileOpen(const char* path, const char* mode, bool native);
zyrFileRecord* fileHandleGet(zyrFile handle);
int fileClose(zyrFileRecord* record);
int fileSeek(zyrFileRecord* record, int64_t offset, int32_t origin);
int64_t fileTell(zyrFileRecord* record);
int64_t fileSize(zyrFileRecord* record);
int fileFlush(zyrFileRecord* record);
void fileCloseAllOnDrive(const zyrFileDriveRecord* drive);
void fileCloseAll();
// Flushes the cache and every open pool handle.
void fileFlushAll();
void fileCacheFlush();

// ---- Queries ---------------------------------------------------------------------------------

int64_t fileSizeByPath(const char* path, bool native);
// zyrFileCheckExists without the started check: a file (never a folder) on some drive.
bool fileExists(const char* path);
// Names of a folder listed across drives, sorted and unique, into a block of NUL-terminated
// names ended by an empty name (free with fileMemFree). Result 0; 1 when no drive listed it
// (reported), 2 when memory ran out.
int fileListCollect(const char* canonicalPath, bool withPath, char** block, size_t* used);
void fileCloseAllLists();

// ---- The device state ------------------------------------------------------------------------

struct FileCache {
  zyrFileRecord* owner;
  uint32_t position;  // next byte in the buffer
  uint32_t valid;     // bytes of the buffer that hold file data
  uint32_t fill;      // how far the back end's position is ahead of the buffer's start
  uint8_t dirty;
  uint8_t data[FILE_CACHE_SIZE];
};

struct zyrFileListRecord {
  uint8_t inUse;
  char* block;    // names, each terminated, then an empty name
  size_t cursor;  // offset of the next name
};
constexpr int FILE_LIST_COUNT = 4;

struct FileDeviceState {
  zyrFileDriveRecord drives[FILE_DRIVE_COUNT];
  char dataFolder[FILE_PATH_MAX];
  uint8_t keepCase;
  zyrFileRecord records[FILE_POOL_SIZE];
  uint8_t recordInUse[FILE_POOL_SIZE];
  uint32_t recordCounter;
  zyrFileRecord reserve;
  uint8_t reserveOpen;
  FileOpenRecord open[FILE_OPEN_RECORDS];
  uint32_t openCounter;
  FileCache cache;
  zyrFileListRecord lists[FILE_LIST_COUNT];
  uint32_t listCounter;
  // The system's reason for the last write a back end could not finish ("No space left on
  // device"), carried into the report of the lost data; empty when none is waiting.
  char writeFailure[128];
  // The system's reason (an errno) for the last open a back end refused, carried into the open's
  // report; 0 when the back end gave none.
  int openFailure;
  int lastOpenFailure;  // the same, kept until the next open a back end refuses
};
extern FileDeviceState g_file;

// ---- Definitions of the templates above ------------------------------------------------------

// The one bracket in which the loader runs application code (callbacks.h).
void callAppClosure(void (*fn)(void*), void* context);

// Runs application code (a user file system's function) the way every callback runs: on the
// application's stack, with the loader lock released and the thread's in-yield flag cleared, so
// that an event the function raises is queued for the next yield instead of delivered inside it.
template <typename Fn, typename... Args>
auto fileCallApp(Fn fn, Args... args) -> decltype(fn(args...)) {
  using Result = decltype(fn(args...));
  struct Call {
    Fn fn;
    std::tuple<Args...> args;
    std::conditional_t<std::is_void_v<Result>, char, Result> result{};
  } call{fn, {args...}};
  callAppClosure(
      [](void* context) {
        auto* c = static_cast<Call*>(context);
        if constexpr (std::is_void_v<Result>) std::apply(c->fn, c->args);
        else c->result = std::apply(c->fn, c->args);
      },
      &call);
  if constexpr (!std::is_void_v<Result>) return call.result;
}
