/*
 * Unpacks a bundle of data files into the "received" folder, unless that folder can already be
 * listed, whatever it holds. The bundle is a count followed by entries, each a 4-byte size, a
 * 256-byte name and the data, read strictly in order. UnpackInitialBalance checks each size
 * against the bytes left, has the name tidied and the file written, and returns how many were
 * written. A cut or unreadable entry ends the run, while a refused name or failed write skips only
 * that entry.
 */
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "frame/boot_data.h"
#include "frame/file_utils.h"
#include "qxcrt/qxcrt.h"
#include "qxcrt/zyr_api.h"

namespace {

constexpr char kBundle[] = "initialBalance.dat";
constexpr char kReceived[] = "received/";
constexpr char kReceivedFolder[] = "received";
constexpr int kNameBytes = 256;
// The sizeof counts the terminator: 9 + 255 characters + 1 = 265 bytes at most, within the 266.
constexpr int kPathSize = sizeof kReceived + kNameBytes;

bool readWord(zyrFile file, uint32_t* out) {
  uint8_t bytes[4];
  if (zyrFileRead(bytes, 1, sizeof bytes, file) != sizeof bytes) return false;
  *out = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 | static_cast<uint32_t>(bytes[2]) << 16 |
         static_cast<uint32_t>(bytes[3]) << 24;
  return true;
}

// A name stays inside "received/": relative, no drive, no ".." component, not empty. Backslashes
// are taken as "/" and letters lowered, as the file device would take them anyway.
bool tidyName(char* name) {
  // Without a terminator in its 256 bytes the name is refused, as the string calls below would run
  // past it.
  if (!std::memchr(name, 0, kNameBytes)) return false;
  for (char* p = name; *p; ++p) {
    if (*p == '\\') *p = '/';
    if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
  }
  if (name[0] == 0 || name[0] == '/' || std::strchr(name, ':')) return false;
  for (const char* part = name; *part;) {
    const size_t length = std::strcspn(part, "/");
    // Compares whole components: "a/../b" is refused, "a/..b" passes.
    if (length == 2 && part[0] == '.' && part[1] == '.') return false;
    part += length;
    if (*part == '/') ++part;
  }
  return name[std::strlen(name) - 1] != '/';
}

bool writeEntry(const char* path, const void* data, uint32_t size) {
  MakeDirectories(path);
  zyrFile out = zyrFileOpen(path, "wb");
  if (!out) return false;
  const bool written = size == 0 || zyrFileWrite(data, 1, size, out) == size;
  zyrFileClose(out);
  // A partly written file is removed, so no reader finds a cut one.
  if (!written) zyrFileDelete(path);
  return written;
}

}  // namespace

int UnpackInitialBalance() {
  if (zyrFileList list = zyrFileListDirectory(kReceivedFolder)) {
    zyrFileListClose(list);
    return 0;
  }
  zyrFile file = zyrFileOpen(kBundle, "rb");
  if (!file) return 0;
  const int32_t total = zyrFileGetSize(file);
  int64_t left = total > 0 ? total : 0;
  uint32_t count = 0;
  int written = 0;
  if (!readWord(file, &count)) count = 0;
  left -= 4;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t size = 0;
    char name[kNameBytes + 1] = {};
    if (!readWord(file, &size) || zyrFileRead(name, 1, kNameBytes, file) != kNameBytes) {
      qxcrt::printf("%s: entry %u is cut short\n", kBundle, i);
      break;
    }
    left -= 4 + kNameBytes;
    // Compared in 64 bits and before the allocation, so a damaged size cannot ask for gigabytes.
    if (static_cast<int64_t>(size) > left) {
      qxcrt::printf("%s: entry %u claims %u bytes, %lld are left\n", kBundle, i, size, static_cast<long long>(left));
      break;
    }
    left -= size;
    // An empty entry still asks for 1 byte, so null can only mean that memory ran out.
    void* data = qxcrt::malloc(size ? size : 1);
    if (!data || zyrFileRead(data, 1, size, file) != size) {
      qxcrt::free(data);
      qxcrt::printf("%s: entry %u could not be read\n", kBundle, i);
      break;
    }
    // Checked after the data is read, so that a refused entry leaves the file at the start of the
    // next one.
    if (!tidyName(name)) {
      name[kNameBytes] = 0;
      qxcrt::printf("%s: entry %u refused: its name must be a path inside %s (%.64s)\n", kBundle, i, kReceived, name);
    } else {
      char path[kPathSize];
      std::snprintf(path, sizeof path, "%s%s", kReceived, name);
      if (writeEntry(path, data, size))
        ++written;
      else
        qxcrt::printf("%s: could not write %s\n", kBundle, path);
    }
    qxcrt::free(data);
  }
  zyrFileClose(file);
  return written;
}
