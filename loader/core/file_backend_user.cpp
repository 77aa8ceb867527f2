// The user back end: every operation forwards to the table of functions that the application
// registered (kept in the drive record). The application's functions report through their results
// only; folders, truncation, times, flushing, renaming and space are not offered.
#include "drives.h"

namespace {

const zyrFileUserSystem& table(const zyrFileDriveRecord* drive) { return drive->user; }

void* userOpen(zyrFileDriveRecord* drive, const char* path, const char* mode, int32_t) {
  // The numeric mode is ignored; the application gets the text form, such as "r+b".
  return fileCallApp(table(drive).openFn, path, mode);
}

uint32_t userRead(zyrFileDriveRecord* drive, void* buffer, uint32_t count, void* handle) {
  // With an element size of 1, the element count that comes back is a byte count, which is what
  // the handle layer compares with its request.
  return fileCallApp(table(drive).readFn, buffer, 1u, count, handle);
}

int64_t userSeek(zyrFileDriveRecord* drive, void* handle, int64_t offset, int32_t origin) {
  // The registered seek tells success or failure, not a position, so the new position comes from a
  // second call to the registered tell.
  if (fileCallApp(table(drive).seekFn, handle, static_cast<int32_t>(offset), origin) != 0) return -1;
  return fileCallApp(table(drive).tellFn, handle);
}

void userClose(zyrFileDriveRecord* drive, void* handle) { fileCallApp(table(drive).closeFn, handle); }

void* userListOpen(zyrFileDriveRecord* drive, const char* folder) {
  return fileCallApp(table(drive).listOpenFn, folder);
}

int32_t userListNext(zyrFileDriveRecord* drive, void* list, char* name, uint32_t size) {
  return fileCallApp(table(drive).listNextFn, list, name, size);
}

void userListClose(zyrFileDriveRecord* drive, void* list) { fileCallApp(table(drive).listCloseFn, list); }

uint32_t userWrite(zyrFileDriveRecord* drive, const void* buffer, uint32_t count, void* handle) {
  // Registration accepts a table without writeFn, so the pointer is tested here; 0 means that no
  // byte was taken.
  if (!table(drive).writeFn) return 0;
  return fileCallApp(table(drive).writeFn, buffer, 1u, count, handle);
}

int32_t userRemove(zyrFileDriveRecord* drive, const char* path) {
  // deleteFn is optional at registration as well.
  if (!table(drive).deleteFn) return 1;
  return fileCallApp(table(drive).deleteFn, path) == 0 ? 0 : 1;
}

// A folder is what lists at least one name.
bool userIsFolder(zyrFileDriveRecord* drive, const char* path) {
  void* list = fileCallApp(table(drive).listOpenFn, path);
  if (!list) return false;
  char name[128];
  // A result of 0 means a name was delivered. The name itself is thrown away, and the list is
  // closed whether or not there was one.
  const bool folder = fileCallApp(table(drive).listNextFn, list, name, static_cast<uint32_t>(sizeof name)) == 0;
  fileCallApp(table(drive).listCloseFn, list);
  return folder;
}

bool userExists(zyrFileDriveRecord* drive, const char* path) {
  // Existence is found by opening for reading, so a file that the application refuses to open
  // counts as absent.
  void* handle = fileCallApp(table(drive).openFn, path, "rb");
  if (!handle) return false;
  fileCallApp(table(drive).closeFn, handle);
  return true;
}

int64_t userSizeOfPath(zyrFileDriveRecord* drive, const char* path) {
  void* handle = fileCallApp(table(drive).openFn, path, "rb");
  if (!handle) return -1;
  // Origin 2 is the end of the file, so the position told next is the size in bytes.
  fileCallApp(table(drive).seekFn, handle, 0, 2);
  const int64_t size = fileCallApp(table(drive).tellFn, handle);
  fileCallApp(table(drive).closeFn, handle);
  return size;
}

}  // namespace

// The entries are positional and must follow the field order of zyrFileSystemOps. A null entry is
// an operation this back end does not offer.
const zyrFileSystemOps g_fileUserOps = {
    FILE_BACKEND_USER, 1,
    userOpen,      userRead,      userSeek,  userClose,    userListOpen,
    userListNext,  userListClose, userWrite, userRemove,   nullptr,
    nullptr,       userIsFolder,  nullptr,   nullptr,      userExists,
    nullptr,       nullptr,       userSizeOfPath, nullptr, nullptr,
    nullptr,       nullptr,       nullptr,
};
