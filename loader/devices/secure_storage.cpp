// Secure storage: one record in "appdata.kbz", checksum first. The file goes through the file
// device like any other data file; only its creation mode is set natively, so that the record is
// never readable by other users, not even for the moment between creating and writing it.
#include "secure_storage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <vector>

#include "drives.h"
#include "entries.h"
#include "errors.h"
#include "subsystems.h"

namespace {

constexpr uint32_t kDevice = ZYR_DEV_SECURESTORAGE;
constexpr uint32_t kErrInsuff = ZYR_SECURESTORAGE_ERR_INSUFF;
constexpr uint32_t kErrCorrupt = ZYR_SECURESTORAGE_ERR_CORRUPT;
constexpr uint32_t kHeader = 4;

bool started() {
  if (subsystemIsStarted(SUBSYS_SECURESTORAGE)) return true;
  errorRaise(kDevice, ZYR_ERR_UNAVAIL, ZYR_PRI_FAILURE, nullptr);
  return false;
}

void putLe32(uint8_t* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t getLe32(const uint8_t* in) {
  return static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 | static_cast<uint32_t>(in[2]) << 16 |
         static_cast<uint32_t>(in[3]) << 24;
}

// Makes the record's file private (mode 0600) before the file device opens and truncates it as
// usual: an existing file of the game's own loses the group's and others' rights; any other entry
// at the name (a link that leads out of the data folder, whose file must keep its mode) gives way
// to a new private file, as every file the game writes there is its own.
void restrictFileMode() {
  char native[FILE_RAW_PATH_MAX + FILE_ROOT_SIZE];
  loaderCallLeave();
  const int failed = pathToNative(native, SECURE_STORAGE_FILE, FILE_MODE_W, sizeof native, ZYR_DEV_FILE);
  loaderCallReturn();
  if (failed) return;  // the open below reports it
  int fd = ::open(native, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat st;
  if (fd >= 0 && !(::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1)) {
    ::close(fd);
    fd = -1;
  }
  if (fd < 0) fd = fileNativeCreate(native, O_WRONLY, 0600);
  if (fd < 0) return;  // a folder: the open below reports it
  ::fchmod(fd, 0600);
  ::close(fd);
}

// A record file this user cannot read may hold another user's record: it is not written over.
bool presentButUnreadable() {
  loaderCallLeave();
  bool unreadable = false;
  if (zyrFileCheckExists(SECURE_STORAGE_FILE)) {
    const zyrFile file = zyrFileOpen(SECURE_STORAGE_FILE, "rb");
    unreadable = !file;
    if (file) zyrFileClose(file);
  }
  loaderCallReturn();
  return unreadable;
}

// Writes the whole record; false on any failure, with the detail already given.
bool writeRecord(const std::vector<uint8_t>& record) {
  if (presentButUnreadable()) {
    errorRaise(kDevice, ZYR_ERR_DEVICE, ZYR_PRI_FAILURE, "The record's file cannot be read by this user; it is left as it is.");
    return false;
  }
  restrictFileMode();
  loaderCallLeave();
  const zyrFile file = zyrFileOpen(SECURE_STORAGE_FILE, "wb");
  loaderCallReturn();
  if (!file) {
    errorRaise(kDevice, ZYR_ERR_DEVICE, ZYR_PRI_FAILURE, "File open error.");
    return false;
  }
  loaderCallLeave();
  const uint32_t size = static_cast<uint32_t>(record.size());
  const bool written = zyrFileWrite(record.data(), 1, size, file) == size;
  // Data still in the cache is written by the close: its failure is a failed write too.
  const bool closed = zyrFileClose(file) == 0;
  loaderCallReturn();
  if (!written || !closed) {
    errorRaise(kDevice, ZYR_ERR_DEVICE, ZYR_PRI_FAILURE, "Write to file error.");
    return false;
  }
  return true;
}

}  // namespace

uint32_t secureStorageChecksum(const void* data, size_t size) {
  uLong sum = adler32(0L, Z_NULL, 0);
  const auto* bytes = static_cast<const Bytef*>(data);
  while (size > 0) {
    const uInt block = size > 0x40000000u ? 0x40000000u : static_cast<uInt>(size);
    sum = adler32(sum, bytes, block);
    bytes += block;
    size -= block;
  }
  return static_cast<uint32_t>(sum);
}

int32_t zyrSecureStoragePut(const void* data, uint32_t size) {
  if (!started()) return 1;
  if (!data) {
    loaderCallLeave();
    const bool exists = zyrFileCheckExists(SECURE_STORAGE_FILE);
    const bool deleted = exists && zyrFileDelete(SECURE_STORAGE_FILE) == 0;
    loaderCallReturn();
    if (exists && !deleted) {
      errorRaise(kDevice, ZYR_ERR_DEVICE, ZYR_PRI_FAILURE, nullptr);
      return 1;
    }
    return 0;
  }
  // The whole size counts: 0x10000 is not an empty record, and a record whose file length does not
  // fit in 16 bits cannot be kept.
  if (size == 0 || size > SECURE_STORAGE_MAX_DATA) {
    errorRaise(kDevice, ZYR_ERR_PARAM, ZYR_PRI_FAILURE, "Size %u is outside 1 to %u", size,
               SECURE_STORAGE_MAX_DATA);
    return 1;
  }
  std::vector<uint8_t> record(kHeader + size);
  putLe32(record.data(), secureStorageChecksum(data, size));
  std::memcpy(record.data() + kHeader, data, size);
  return writeRecord(record) ? 0 : 1;
}

int32_t zyrSecureStorageGet(void* buffer, uint32_t size) {
  if (!started()) return 1;
  if (!buffer || size == 0) {
    errorRaise(kDevice, ZYR_ERR_PARAM, ZYR_PRI_FAILURE, buffer ? "Size 0 holds no data" : "Buffer is null");
    return 1;
  }
  loaderCallLeave();
  const bool exists = zyrFileCheckExists(SECURE_STORAGE_FILE);
  const int64_t fileSize = exists ? zyrFileGetFileInt(SECURE_STORAGE_FILE, 4) : -1;
  loaderCallReturn();
  if (!exists) {
    errorRaise(kDevice, ZYR_ERR_NOT_FOUND, ZYR_PRI_FAILURE, nullptr);
    return 1;
  }
  const int64_t room = static_cast<int64_t>(size) + kHeader;
  if (fileSize > room) {
    errorRaise(kDevice, kErrInsuff, ZYR_PRI_FAILURE, "Size %lld is insufficient for data record size %lld",
               static_cast<long long>(room), static_cast<long long>(fileSize));
    return 1;
  }
  // A file too short to hold a checksum and one byte was never written by Put.
  if (fileSize <= kHeader) {
    errorRaise(kDevice, fileSize < 0 ? ZYR_ERR_DEVICE : kErrCorrupt, ZYR_PRI_FAILURE, nullptr);
    return 1;
  }
  std::vector<uint8_t> record(static_cast<size_t>(fileSize));
  loaderCallLeave();
  const zyrFile file = zyrFileOpen(SECURE_STORAGE_FILE, "rb");
  const uint32_t want = static_cast<uint32_t>(fileSize);
  const uint32_t got = file ? zyrFileRead(record.data(), 1, want, file) : 0;
  if (file) zyrFileClose(file);
  loaderCallReturn();
  if (!file) {
    errorRaise(kDevice, ZYR_ERR_DEVICE, ZYR_PRI_FAILURE, "File open error.");
    return 1;
  }
  if (got != want) {
    errorRaise(kDevice, ZYR_ERR_DEVICE, ZYR_PRI_FAILURE, "Read from file error.");
    return 1;
  }
  const size_t dataSize = record.size() - kHeader;
  std::memcpy(buffer, record.data() + kHeader, dataSize);
  if (secureStorageChecksum(record.data() + kHeader, dataSize) != getLe32(record.data())) {
    errorRaise(kDevice, kErrCorrupt, ZYR_PRI_FAILURE, nullptr);
    return 1;
  }
  return 0;
}

// The subsystem has nothing to prepare: the record is read and written whole on each call.
int secureStorageStart() { return 0; }
void secureStorageStop() {}
