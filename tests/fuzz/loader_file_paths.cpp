// The file device's path and mode handling on arbitrary texts from applications: canonical forms
// stay within their buffers, and no path but a "raw://" one reaches outside its drive's root.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "drives.h"

namespace {

void check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "broken: %s\n", what);
  std::abort();
}

// No component of a native path on a drive other than "raw://" is "..".
bool climbs(const char* native) {
  // Matches whole components only: "/a/../b" climbs, "/a..b" does not. Testing p == native first
  // keeps p[-1] inside the text.
  for (const char* p = native; (p = std::strstr(p, "..")); p += 2) {
    const bool before = p == native || p[-1] == '/';
    const bool after = p[2] == 0 || p[2] == '/';
    if (before && after) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    fileDeviceReset();
    return fileDriveMountByName("ram://", "/fuzz-root") == 0;
  }();
  check(ready, "ram:// mounted");
  if (size == 0) return 0;
  const bool keepCase = data[0] & 1;
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  text = text.substr(0, text.find('\0'));
  // Leaves room for the terminator in the 700-byte buffers that strcpy fills below.
  if (text.size() > 600) text.resize(600);

  char buffer[700];
  std::strcpy(buffer, text.c_str());
  pathNormalise(buffer, keepCase);
  // An empty text may still become one character, hence the floor of 1.
  check(std::strlen(buffer) <= (text.size() > 1 ? text.size() : 1), "normalising never lengthens a path");
  check(!std::strchr(buffer, '\\'), "separators become '/'");

  char out[FILE_RAW_PATH_MAX];
  if (fileCheckPath(text.c_str(), out, 1) == 0 && std::strncmp(out, "raw://", 6) != 0) {
    check(std::strlen(out) < FILE_PATH_MAX, "a checked path keeps its limit");
    char native[FILE_ROOT_SIZE];
    if (fileNativePath(native, out, FILE_DRIVE_RAM, sizeof native, 1) == 0) {
      check(std::strncmp(native, "/fuzz-root", 10) == 0, "native paths stay under the root");
      check(!climbs(native), "native paths never climb");
    }
  }

  char part[256], dir[700];
  pathFileName(text.c_str(), part, data[0] & 2);
  pathExtension(text.c_str(), part, sizeof part);
  std::strcpy(dir, text.c_str());
  pathDirName(dir, dir);
  check(std::strlen(dir) <= text.size(), "a folder is no longer than its path");
  // Cut to 300 so that the folder already fits the 320-byte limit before the join adds up to 600
  // characters more.
  std::strcpy(dir, text.substr(0, 300).c_str());
  pathJoin(dir, text.c_str(), 320);
  check(std::strlen(dir) < 320, "joins stay in their buffer");

  int32_t number;
  bool binary, skipUser;
  if (fileParseMode(text.c_str(), &number, &binary, &skipUser) == 0)
    check(number == 9 || number == 20 || number == 50 || number == 25 || number == 28 || number == 58, "mode numbers");
  return 0;
}
