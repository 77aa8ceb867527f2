/*
 * Copies files, replaces a file through a temporary one, makes folders, opens web addresses and
 * turns the file device's last error report into a reason a player can read. A safe rewrite runs
 * in two halves: StartReplacement hands out a stream on a temporary file, the caller writes to it,
 * and FinishReplacement makes the data durable before the rename. The reason functions read the
 * most recent report, so they must be called straight after the operation that failed. Their
 * results sit in static buffers that the next call overwrites.
 */
#include "frame/file_utils.h"

#include <strings.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "frame/game_log.h"
#include "frame/tunables.h"
#include "qxcrt/extensions.h"
#include "qxcrt/files.h"
#include "qxcrt/qxcrt.h"
#include "qxcrt/zyr_api.h"

AUTOREG(LOGGING, 1.0f);

namespace {

constexpr int kPathMax = 1024;
constexpr int kMemoryFreeBytes = 2;
constexpr int kMemoryLargestBlock = 4;

// The common exit of CopyFile once both streams and the buffer exist: it releases all three, then
// decides the result. Both streams are closed before the remove, and a failed close turns
// COPY_FILE_OK into COPY_FILE_SHORT but never hides an earlier error code.
int finishCopy(qxcrt::FILE* in, qxcrt::FILE* out, void* buffer, const char* destination, int result) {
  qxcrt::free(buffer);
  qxcrt::fclose(in);
  // A write that only the close finishes can still fail.
  if (qxcrt::fclose(out) != 0 && result == COPY_FILE_OK) result = COPY_FILE_SHORT;
  if (result != COPY_FILE_OK) {
    qxcrt::remove(destination);
    LogPrint(LOG_UTIL, "CopyFile to %s failed (%d); the partial copy was removed", destination, result);
  }
  return result;
}

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// Added to the full path, so the temporary file lies in the target's own folder and the final
// rename does not have to cross to another volume.
constexpr char kReplacementSuffix[] = ".new";

// False for a null path or one that would be cut off, since a truncated name could belong to some
// other file. With the 4-character suffix, a path of 1,019 characters still fits (1,023 plus the
// terminator) and one of 1,020 is refused.
bool replacementPath(const char* path, char (&out)[kPathMax]) {
  const int n = std::snprintf(out, sizeof out, "%s%s", path ? path : "", kReplacementSuffix);
  return path && n > 0 && n < kPathMax;
}

}  // namespace

qxcrt::FILE* StartReplacement(const char* path) {
  char temporary[kPathMax];
  if (!replacementPath(path, temporary)) return nullptr;
  // A folder opens as a stream that takes no bytes; in the temporary file's place it is refused.
  struct qxcrt::stat record;
  if (qxcrt::stat(temporary, &record) == 0 && record.st_mode == qxcrt::QXCRT_S_IFDIR) return nullptr;
  return qxcrt::fopen(temporary, "wb");
}

// Finds the marker first and only then the ": " after it, so colons in the entry's name before the
// marker are passed over. The reason starts two characters further on; if the marker, the colon or
// the text after it is missing, the guess is used.
const char* WriteFailureText(const char* what) {
  static char text[320];
  // The file device's text reads "<code> in <entry> - Could not write buffered data: <the
  // system's reason>"; a text without a reason leaves only the usual guess.
  const char* reason = zyrFileGetErrorString();
  const char* lost = reason ? std::strstr(reason, " - Could not write buffered data") : nullptr;
  const char* why = lost ? std::strstr(lost, ": ") : nullptr;
  std::snprintf(text, sizeof text, "%s: %s", what, why && why[2] ? why + 2 : "the disk may be full");
  return text;
}

const char* FileFailureReason(const char* marker) {
  static char text[160];
  // The file device's text reads "<code> in <entry> - <marker><what>: <the system's reason>";
  // a report of another kind, or one without a reason, gives nothing to say.
  const char* report = zyrFileGetErrorString();
  const char* at = report && marker ? std::strstr(report, marker) : nullptr;
  // The last colon is taken, not the first, because the name of the file between marker and reason
  // may hold colons itself ("ram:/a.bin: Permission denied" gives "Permission denied"). It must be
  // followed by a space and some text, otherwise a colon inside a path would pass for the start of
  // a reason.
  const char* why = at ? std::strrchr(at, ':') : nullptr;
  if (!why || why[1] != ' ' || !why[2]) return nullptr;
  std::snprintf(text, sizeof text, "%s", why + 2);
  return text;
}

const char* OpenFailureReason() { return FileFailureReason(" - OS failure opening "); }

const char* UnreadableFileReason(const char* path) {
  struct qxcrt::stat record;
  if (!path || qxcrt::stat(path, &record) != 0 || record.st_mode != qxcrt::QXCRT_S_IFREG) return nullptr;
  // Tries a real open rather than judging by permission bits, and closes the stream again at once.
  // The failed open is also what puts the report in place that OpenFailureReason reads next.
  if (qxcrt::FILE* file = qxcrt::fopen(path, "rb")) {
    qxcrt::fclose(file);
    return nullptr;
  }
  const char* why = OpenFailureReason();
  return why ? why : "it cannot be opened";
}

// Takes over the stream: past the first check it is closed on every path. The result may point
// into WriteFailureText's buffer, so a caller that keeps it must copy it.
const char* FinishReplacement(qxcrt::FILE* file, const char* path, bool written) {
  char temporary[kPathMax];
  // A null stream is accepted, so the result of StartReplacement can be passed on without a check
  // of its own.
  if (!file || !replacementPath(path, temporary)) return "it could not be created";
  const char* failed = written ? nullptr : "a write failed";
  // The order matters: flush moves the runtime's buffer to the system, fsync moves the system's
  // copy to the disk, and the rename comes after both. Renaming sooner could leave the path naming
  // an incomplete file after a power cut.
  if (!failed && qxcrt::fflush(file) != 0) failed = WriteFailureText("it could not be flushed");
  if (!failed && qxcrt::fsync(qxcrt::fileno(file)) != 0) failed = "it could not be synced to the disk";
  // The close runs even after a failure, to release the stream, but its own error is reported only
  // when nothing failed before it.
  if (qxcrt::fclose(file) != 0 && !failed) failed = WriteFailureText("it could not be closed");
  // The close reports the bytes a failed write lost, and with them the system's reason.
  if (!written) failed = WriteFailureText("a write failed");
  if (!failed && QxCrtReplaceFile(temporary, path) != 0) failed = "it could not take the old file's place";
  if (failed) {
    qxcrt::remove(temporary);
    return failed;
  }
  char folder[kPathMax];
  // The rename is a change to the folder, so the folder is synced too. By now the new file is in
  // place, so a failure here is logged and the call still succeeds.
  if (QxCrtPathGetDirectory(path, folder) && QxCrtSyncFolder(folder) != 0)
    LogPrint(LOG_UTIL, "the folder of %s could not be synced", path);
  return nullptr;
}

int CopyFile(const char* source, const char* destination, int bufferSize) {
  if (!source || !destination) return COPY_FILE_NO_SOURCE;
  qxcrt::FILE* in = qxcrt::fopen(source, "rb");
  if (!in) return COPY_FILE_NO_SOURCE;
  qxcrt::FILE* out = qxcrt::fopen(destination, "wb");
  if (!out) {
    qxcrt::fclose(in);
    return COPY_FILE_NO_DESTINATION;
  }
  void* buffer = bufferSize > 0 ? qxcrt::malloc(static_cast<size_t>(bufferSize)) : nullptr;
  if (!buffer) {
    qxcrt::fclose(in);
    qxcrt::fclose(out);
    qxcrt::remove(destination);
    return COPY_FILE_NO_BUFFER;
  }
  if (qxcrt::fseek(in, 0, SEEK_END) != 0) return finishCopy(in, out, buffer, destination, COPY_FILE_SHORT);
  // The length is measured once, up front, and the loop copies exactly that many bytes; an empty
  // source skips the loop and gives an empty destination with COPY_FILE_OK.
  long remaining = qxcrt::ftell(in);
  if (remaining < 0 || qxcrt::fseek(in, 0, SEEK_SET) != 0)
    return finishCopy(in, out, buffer, destination, COPY_FILE_SHORT);
  while (remaining > 0) {
    // The last piece is cut to what is left: 10,000 bytes with a 4,096-byte buffer go as 4,096,
    // 4,096 and 1,808. Asking for a full buffer at the end would look like a short read.
    const size_t piece = remaining < bufferSize ? static_cast<size_t>(remaining) : static_cast<size_t>(bufferSize);
    if (qxcrt::fread(buffer, 1, piece, in) != piece || qxcrt::fwrite(buffer, 1, piece, out) != piece)
      return finishCopy(in, out, buffer, destination, COPY_FILE_SHORT);
    remaining -= static_cast<long>(piece);
  }
  return finishCopy(in, out, buffer, destination, COPY_FILE_OK);
}

void MakeDirectories(const char* path) {
  if (!path) return;
  char copy[kPathMax];
  const size_t length = std::strlen(path);
  if (length >= sizeof copy) {
    LogPrint(LOG_UTIL, "MakeDirectories: path too long (%zu characters)", length);
    return;
  }
  std::memcpy(copy, path, length + 1);
  // Each separator is replaced by a terminator for one call, so parents are made before their
  // children: "a/b/c.txt" makes "a", then "a/b". The text after the last separator is never
  // reached, which is why a folder path needs a trailing separator to be made whole.
  for (size_t i = 0; i < length; ++i) {
    if (!isSeparator(copy[i])) continue;
    // Nothing to make for an empty component, a drive prefix ("ram:", "ram:/") or a root.
    if (i == 0 || isSeparator(copy[i - 1]) || copy[i - 1] == ':') continue;
    const char kept = copy[i];
    copy[i] = '\0';
    zyrFileMakeDirectory(copy);
    copy[i] = kept;
  }
}

void AppendDebugFile(const char* fileName, const char* format, const char* mode, ...) {
  if (LOGGING == 0.0f || !fileName || !format || !mode) return;
  qxcrt::FILE* file = qxcrt::fopen(fileName, mode);
  if (!file) return;
  va_list args;
  va_start(args, mode);
  qxcrt::vfprintf(file, format, args);
  va_end(args);
  qxcrt::fclose(file);
}

bool IsOpenableUrl(const char* address) {
  if (!address) return false;
  const bool web = strncasecmp(address, "http://", 7) == 0 || strncasecmp(address, "https://", 8) == 0;
  if (!web) return false;
  // Read as unsigned bytes, so that UTF-8 bytes above 0x7F do not turn negative and fall under the
  // test for blanks and control characters.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(address); *p; ++p)
    if (*p <= ' ' || *p == 0x7F || std::strchr("\"'`;|<>\\", *p)) return false;
  return true;
}

int OpenUrl(const char* address) {
  if (!IsOpenableUrl(address)) {
    LogPrint(LOG_UTIL, "OpenUrl refused an address that is not a plain web address");
    return 1;
  }
  return qxcrt::zyrOSExecExecute(address, 0) == 0 ? 0 : 1;
}

// The reason is formatted once into a fixed buffer, cut at 1,023 characters, because both outputs
// need it and an argument list cannot be walked twice without a copy.
void RefuseStart(const char* format, ...) {
  char reason[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(reason, sizeof reason, format, args);
  va_end(args);
  qxcrt::fprintf(qxcrt::stderr, "Varnok cannot start: %s\n", reason);
  QxCrtErrorShow("Varnok cannot start: %s", reason);
  qxcrt::exit(1);
}

int GetHeapFreeBytes() { return zyrMemoryGetInt(kMemoryFreeBytes); }
int GetHeapLargestFreeBlock() { return zyrMemoryGetInt(kMemoryLargestBlock); }
