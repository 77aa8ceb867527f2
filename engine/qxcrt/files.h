// Files and streams of the engine's C runtime: the C library's descriptors and buffered streams on
// top of the system layer's file device, under their usual names inside namespace qxcrt. Paths are
// the system layer's (drive prefixes such as "rom://" and "ram://", or bare paths); the runtime
// only tidies relative ones. Failures set QxCrtErrno with the Linux numbers: ENOENT for a missing
// file, drive or path, EEXIST, EACCES, ENOMEM for any other file error or a full descriptor
// table, EBADF for a descriptor or stream that is not open, EINVAL for bad arguments.
//
// Descriptors: 0 console input, 1 console output, 2 console error output, 3 to 34 files (32),
// 100 to 131 sockets. Streams: 32, of which stdin, stdout and stderr are the first three, so
// fopen has 29 to give. Streams are used by one thread at a time.
//
// Also the engine's path functions (buffers of 128 bytes unless a size is given), shared by the
// resource manager and the graphics modules.
#pragma once
#include <sys/types.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <ctime>

#include "zyr/zyr_types.h"

namespace qxcrt {

constexpr int QXCRT_STREAMS = 32;
constexpr int QXCRT_STANDARD_STREAMS = 3;
constexpr int QXCRT_PUSHBACK_MAX = 15;   // ungetc refuses a sixteenth character
constexpr int QXCRT_FD_FIRST = 3;        // descriptors 3 to 34 are files
constexpr int QXCRT_FD_RECORDS = 32;
constexpr int QXCRT_SOCKET_FD_FIRST = 100;  // 100 to 131 are the socket table's
constexpr int QXCRT_SOCKET_FD_LAST = 131;

// A stream. The descriptor's file handle is copied in so stream calls reach the file directly.
struct FILE {
  int16_t descriptor;  // -1 = none
  uint8_t inUse;
  int32_t error;       // set by a failed read, write or flush; cleared by clearerr and rewind
  zyrFile file;        // 0 for the standard streams and for folders
  char mode[4];        // at most 3 characters, always with 'b' when it fits
  int32_t pushedCount;
  unsigned char pushed[QXCRT_PUSHBACK_MAX];  // a stack: the last pushed is read first
};

extern FILE* const stdin;
extern FILE* const stdout;
extern FILE* const stderr;

using fpos_t = int64_t;

// What stat and fstat fill; every other field is zero.
struct stat {
  uint32_t st_mode;      // 0x4000 folder, 0x8000 regular file, 0x2000 character device
  uint16_t st_uid;       // 1000
  uint16_t st_gid;       // 1000
  int64_t st_size;       // bytes; 0 for folders
  struct timespec st_mtim;  // modification time, whole seconds since 1970
  int32_t st_blksize;    // 4096
};
constexpr uint32_t QXCRT_S_IFDIR = 0x4000;
constexpr uint32_t QXCRT_S_IFREG = 0x8000;
constexpr uint32_t QXCRT_S_IFCHR = 0x2000;

// ---- descriptors: -1 with QxCrtErrno set on failure unless stated ----------------------------
int close(int descriptor);
// A count of 0 reads nothing; descriptor 0 reads console input; a file descriptor returns what
// the file device read (0 at the end and on failure).
ssize_t read(int descriptor, void* buffer, size_t count);
// Descriptors 1 and 2 go to the console and return the count; a file descriptor returns what the
// file device wrote.
ssize_t write(int descriptor, const void* buffer, size_t count);
// An empty path fails without touching QxCrtErrno.
int stat(const char* path, struct stat* record);
int fstat(int descriptor, struct stat* record);
// The system layer's result: 0 success, 1 failure. An existing target is never replaced.
int rename(const char* oldPath, const char* newPath);
// Makes what was written through the descriptor durable (the file device's flush only hands it to
// the operating system); a folder's descriptor makes the folder's names durable. 0 or -1.
int fsync(int descriptor);
int remove(const char* path);

// ---- streams -------------------------------------------------------------------------------
// Mode "r" opens as "rb", "w+" as "w+b": streams are always binary. A folder opens as a stream
// without a file: it reads nothing and closes successfully. Null when no stream is free (with
// QxCrtErrno untouched) or the descriptor cannot be opened.
FILE* fopen(const char* path, const char* mode);
// 0, or -1 when closing the file failed (the stream is released either way).
int fclose(FILE* stream);
// Whole elements; pushed-back characters are read first. A short read that is not the end of the
// file, and a short write, set the stream's error flag.
size_t fread(void* buffer, size_t size, size_t count, FILE* stream);
size_t fwrite(const void* buffer, size_t size, size_t count, FILE* stream);
// The byte (0 to 255) or -1 (EOF).
int fgetc(FILE* stream);
int getc(FILE* stream);
// Reads up to and including a newline, or size - 1 characters; null only when the file ends
// before any character.
char* fgets(char* buffer, int size, FILE* stream);
// Pushes the character's low byte back; -1 for EOF or a sixteenth character.
int ungetc(int character, FILE* stream);
int fputc(int character, FILE* stream);
int putc(int character, FILE* stream);
// 1, or -1 when the write fails.
int fputs(const char* text, FILE* stream);
int puts(const char* text);
// origin 0 start, 1 current, 2 end. 0 or -1. A successful seek forgets pushed-back characters.
int fseek(FILE* stream, long offset, int origin);
// stdout and stderr report the bytes written to them.
long ftell(FILE* stream);
void rewind(FILE* stream);
int fgetpos(FILE* stream, fpos_t* position);
int fsetpos(FILE* stream, const fpos_t* position);
int feof(FILE* stream);
int ferror(FILE* stream);
void clearerr(FILE* stream);
// 0, or 1 when the file device's flush fails; null flushes every open file stream.
int fflush(FILE* stream);
int fileno(FILE* stream);
// Scans at most the next 1,024 bytes of the stream and leaves the stream after the characters the
// scan consumed. The number of assignments, or -1 when the input ended before the first
// conversion.
int fscanf(FILE* stream, const char* format, ...) __attribute__((format(scanf, 2, 3)));
int vfscanf(FILE* stream, const char* format, va_list args);
// The characters written, or -1.
int fprintf(FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));
int vfprintf(FILE* stream, const char* format, va_list args);

}  // namespace qxcrt

// Whole seconds of the modification time, under the C library's name for them.
#ifndef st_mtime
#define st_mtime st_mtim.tv_sec
#endif

// ---- the runtime's own file routines ---------------------------------------------------------

// Opens a descriptor with a mode text as the file device takes it: the runtime's only way to open
// one. The descriptor, or -1 with QxCrtErrno set.
int QxCrtOpenMode(const char* path, const char* mode);
// The file handle of a descriptor, or 0.
zyrFile QxCrtFdFile(int descriptor);
// Renames a file over an existing one in one step, so that the target names the old file or the
// new one at every instant (rename refuses an existing target). 0, or -1 with QxCrtErrno set.
int QxCrtReplaceFile(const char* from, const char* to);
// Makes the folder's names (new, renamed and removed files) durable; "" is the folder that bare
// paths are written to. 0, or -1 with QxCrtErrno set.
int QxCrtSyncFolder(const char* folder);
// The stream table's life: the standard streams are set up at start; at exit the whole table is
// forgotten without closing any file, after which only the console paths of stdout and stderr
// still work.
void QxCrtStreamsStart();
void QxCrtStreamsClear();
// Forgets descriptors and streams without closing any file (their path copies are released), and
// empties the byte counters (a new run of the module).
void QxCrtFilesReset();
// The scanner behind fscanf: scans the text with the format and the arguments (pointers, as for
// sscanf), and reports in consumed how many characters of the text it used. The number of
// assignments, or -1 when the text ended before the first conversion.
int QxCrtScanText(const char* text, const char* format, va_list args, size_t* consumed);

// ---- paths -------------------------------------------------------------------------------
constexpr size_t QXCRT_PATH_MAX = 128;  // a path buffer, terminator included

// A rooted path ('/' or '\' first, or "://" inside), an empty one, or any path while the current
// directory is empty, is copied (at most 127 characters); otherwise the current directory ("/")
// joined with the path and normalised keeping case, so a relative path stays relative.
char* QxCrtPathMakeAbsolute(const char* path, char* out);
// In place, on the part after a "://" prefix: '\' becomes '/', lower case unless keepCase, no
// leading '/', no "." components, single separators, ".." removes the component before it (not a
// drive or another ".."), no trailing separators or white space; nothing left becomes "/" or "."
// (an empty text stays empty); the part is cut at 127 characters when the whole is longer.
char* QxCrtPathNormalise(char* text, bool keepCase);
// The same with a limit of the part's characters.
char* QxCrtPathNormaliseWithin(char* text, bool keepCase, size_t partMax);
// The absolute form of a path into out (size bytes); false, with out unspecified, when it does not
// fit. The runtime's file functions open what this gives rather than a cut path.
bool QxCrtPathAbsoluteWithin(const char* path, char* out, size_t size);
// Appends the component with one '/' between; the whole is cut to fit size bytes.
char* QxCrtPathJoin(char* path, const char* component, size_t size);
// The text after the last '.'; empty without one.
char* QxCrtPathGetExtension(const char* path, char* out);
// The text after the last separator, at most 127 characters; without the extension it ends at
// the name's first '.'.
char* QxCrtPathGetFileName(const char* path, char* out, bool withExtension);
// The text before the last separator, less the separators directly before it (the first character
// is always kept); empty without a separator. out may be the path itself.
char* QxCrtPathGetDirectory(const char* path, char* out);
