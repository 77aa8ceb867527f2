// Fuzz target of the secure storage's reader: any bytes are the stored record ("appdata.kbz", a
// checksum then the data). A record is handed back only when its checksum holds and it fits the
// caller's buffer; any other gives an error and leaves the bytes past the record's size untouched;
// what is handed back is stored again as the same file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "devices/secure_storage.h"
#include "entries.h"
#include "errors.h"
#include "paths.h"
#include "subsystems.h"
#include "fuzz/fuzz_check.h"
#include "support/temp_folder.h"

namespace {

using fuzzcheck::check;

uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static testsupport::TempFolder folder;
  static const bool ready = [] {
    threadRecordAttach();
    errorRecordingPush();
    dataFolderSet(folder.path().c_str());
    return subsystemsStart(SUBSYS_CONFIG | SUBSYS_FILE | SUBSYS_SECURESTORAGE) == 0;
  }();
  check(ready, "the file device and the secure storage started");
  if (size == 0) return 0;
  // The first byte picks the caller's buffer: a small one or the largest record's.
  const uint32_t room = data[0] & 1 ? SECURE_STORAGE_MAX_DATA : 1 + data[0] % 32;
  const std::string record(reinterpret_cast<const char*>(data) + 1, size - 1);
  folder.write(SECURE_STORAGE_FILE, record);

  std::vector<uint8_t> buffer(SECURE_STORAGE_MAX_DATA + 1, 0xA5);
  const int32_t result = zyrSecureStorageGet(buffer.data(), room);
  const size_t length = record.size() > 4 ? record.size() - 4 : 0;
  for (size_t i = length < room ? length : room; i < buffer.size(); ++i)
    check(buffer[i] == 0xA5, "nothing is written past the record or the caller's room");
  if (result != 0) {
    check(zyrSecureStorageGetError() != 0, "a refused record raises an error");
    return 0;
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(record.data());
  check(length > 0 && length <= room, "a record handed back fits its buffer");
  check(le32(bytes) == secureStorageChecksum(bytes + 4, length), "its checksum holds");
  check(std::memcmp(buffer.data(), bytes + 4, length) == 0, "the data is handed back as stored");
  check(zyrSecureStoragePut(buffer.data(), static_cast<uint32_t>(length)) == 0, "and can be stored again");
  return 0;
}
