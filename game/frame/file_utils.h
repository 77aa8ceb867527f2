// Small file, text and system services shared by the game: copying a file, making the folders of a
// path, appending lines to a debug file, opening a web address with the desktop, trimming a text,
// taking one field of a comma-separated line, and the current heap's free memory. No state of
// their own; application thread.
#pragma once
#include <cstddef>

namespace qxcrt {
struct FILE;
}

// CopyFile results.
constexpr int COPY_FILE_OK = 0;
constexpr int COPY_FILE_NO_SOURCE = -1;
constexpr int COPY_FILE_NO_DESTINATION = -2;
constexpr int COPY_FILE_NO_BUFFER = -3;
constexpr int COPY_FILE_SHORT = -4;  // a read or write moved fewer bytes than asked

// Copies the source to the destination in pieces of at most bufferSize bytes. On a short read or
// write the partial destination is removed, so a caller never keeps a truncated copy.
int CopyFile(const char* source, const char* destination, int bufferSize);

// A file replaced in one step: StartReplacement opens "<path>.new" beside it for writing, and
// FinishReplacement flushes, syncs and closes that file and renames it over the path, so that a
// write that fails part-way (a full disk, a read-only folder) leaves the old file as it was.
// StartReplacement: null when the temporary file cannot be made (or a folder stands in its place). FinishReplacement takes whether
// the caller's own writes all succeeded; null, or what failed (the temporary file is then removed).
qxcrt::FILE* StartReplacement(const char* path);
const char* FinishReplacement(qxcrt::FILE* file, const char* path, bool written);

// Why the last write of a file failed, as the system gave it ("the file-size limit was reached
// (File too large)", "No space left on device"; "the disk may be full" when the file device gave no
// reason), after what: "<what>: <reason>". The text lives in one buffer until the
// next call.
const char* WriteFailureText(const char* what);

// The system's reason in the file device's last report when that report is of the kind the
// marker names (" - OS failure opening ", " - Could not sync ", " - Could not rename "): "Permission
// denied", "No space left on device"; null for a report of another kind or without a reason. The
// text lives in one buffer until the next call.
const char* FileFailureReason(const char* marker);
// Why the last open of a file failed, as FileFailureReason gives it.
const char* OpenFailureReason();
// Why this user cannot read the regular file at the path ("Permission denied"), or null when
// nothing is there, it is no regular file or it opens: a file that is there but cannot be read is
// not missing. The text lives in one buffer until the next call.
const char* UnreadableFileReason(const char* path);

// Makes every folder of a path ('/' or '\\' between components), not the last component, so a file
// path gets all its folders. A drive prefix ("ram://") is never made as a folder; failures
// (a folder that exists) are ignored.
void MakeDirectories(const char* path);

// Only while the tunable "LOGGING" is not 0: opens the file with the mode ("w" or "a"), writes the
// formatted text and closes it.
void AppendDebugFile(const char* fileName, const char* format, const char* mode, ...)
    __attribute__((format(printf, 2, 4)));

// Opens an "http://" or "https://" address with the desktop (the OS-exec extension). Anything
// else, a text with white space, control characters or characters a shell would act on, is
// refused. 0 when handed over, 1 when refused or when the extension is missing.
int OpenUrl(const char* address);
// The check OpenUrl makes.
bool IsOpenableUrl(const char* address);

// Removes white space (isspace) at both ends, in place; an all-blank text becomes empty.
char* TrimWhitespace(char* text);
// Copies up to a ',' or any character below 32 and terminates the copy; the characters copied.
int CopyCsvField(char* destination, const char* source);
// The same field in a new block of the runtime's heap (field length + 1 bytes); the caller frees it
// with qxcrt::free. Null when no memory is left.
char* DupCsvField(const char* source);

// The current heap's free bytes and its largest free block (-1 when the heap cannot say).
// A start the game refuses: "Varnok cannot start: <reason>" on stderr and in the loader's error
// report (a dialog on a display, so that a player who started the game from the desktop is told
// why no world opened), then the process ends with 1. Returns only where the system layer keeps
// the application (a test's world records the exit).
void RefuseStart(const char* format, ...) __attribute__((format(printf, 1, 2)));

int GetHeapFreeBytes();
int GetHeapLargestFreeBlock();
