// Shared set-up of the file device tests: the device started with "ram://" (and, when a test asks,
// "rom://") on private folders, and a small user file system held in memory.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "config.h"
#include "drives.h"
#include "entries.h"
#include "errors.h"
#include "paths.h"
#include "subsystems.h"
#include "support/temp_folder.h"

namespace filetest {

// Reads through the standard library, bypassing the device, so tests see what is really on disk. A
// file that cannot be opened gives an empty string, the same as an empty file: use nativeExists
// where that matters.
inline std::string readNative(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool nativeExists(const std::string& path) { return std::ifstream(path).good(); }

// A user file system over a map of paths (as the device hands them over) to contents. A folder is
// any path that some file lies under.
struct MemoryFs {
  // An open handle holds a path and a position, not the contents. Each call looks the contents up
  // again, so two handles on one path see each other's writes.
  struct Open {
    std::string path;
    size_t position;
  };
  struct List {
    std::vector<std::string> names;
    size_t next;
  };
  // The state is static because the functions in the table are plain pointers without an object.
  // Every table therefore serves the same files, and reset() has to run between tests.
  static inline std::map<std::string, std::string> files;
  // While true, write stores nothing and reports 0 items, which plays a full or broken device.
  static inline bool failWrites = false;
  static inline int openCount = 0;

  static void reset() {
    files.clear();
    failWrites = false;
    openCount = 0;
  }
  // Turns a folder path into the start that its entries share: "u" and "u/" both become "u/",
  // while "/", "." and "" become "", which every path starts with.
  static std::string folderPrefix(const char* path) {
    std::string dir = path;
    if (dir == "/" || dir == ".") return "";
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir;
  }
  static void* open(const char* path, const char* mode) {
    // The first letter of the mode decides: 'w' and 'a' create a missing file, 'w' also empties an
    // existing one, and 'a' starts at the end. Anything else needs the file to exist.
    const bool create = mode[0] == 'w' || mode[0] == 'a';
    if (!files.count(path)) {
      if (!create) return nullptr;
      files[path] = "";
    }
    if (mode[0] == 'w') files[path].clear();
    ++openCount;
    return new Open{path, mode[0] == 'a' ? files[path].size() : 0};
  }
  static uint32_t read(void* buffer, uint32_t size, uint32_t count, void* handle) {
    auto* o = static_cast<Open*>(handle);
    const std::string& data = files[o->path];
    // Cut to what is left, and 0 once the position is at or past the end. With 10 bytes, position
    // 8 and two items of 4 bytes, 2 bytes are copied, the position becomes 10 and 0 whole items
    // are returned.
    size_t n = std::min<size_t>(size * count, data.size() > o->position ? data.size() - o->position : 0);
    std::memcpy(buffer, data.data() + o->position, n);
    o->position += n;
    return static_cast<uint32_t>(n / size);
  }
  static void reserved() {}
  static int32_t seek(void* handle, int32_t offset, int32_t origin) {
    auto* o = static_cast<Open*>(handle);
    const int64_t base = origin == 0 ? 0 : origin == 1 ? int64_t(o->position) : int64_t(files[o->path].size());
    // A target before the start fails and leaves the position alone. Seeking past the end is
    // allowed, and a later write fills the gap.
    if (base + offset < 0) return 1;
    o->position = static_cast<size_t>(base + offset);
    return 0;
  }
  static int32_t tell(void* handle) { return static_cast<int32_t>(static_cast<Open*>(handle)->position); }
  static int32_t close(void* handle) {
    --openCount;
    delete static_cast<Open*>(handle);
    return 0;
  }
  static void* listOpen(const char* path) {
    const std::string prefix = folderPrefix(path);
    std::set<std::string> names;
    for (const auto& [name, data] : files) {
      // Skips paths outside the folder and the folder's own marker. What remains is cut at the
      // next '/', so "u/a/b" listed under "u/" gives "a", and the set keeps one copy in sorted
      // order.
      if (name.compare(0, prefix.size(), prefix) != 0 || name.size() == prefix.size()) continue;
      std::string rest = name.substr(prefix.size());
      names.insert(rest.substr(0, rest.find('/')));
    }
    if (names.empty() && !prefix.empty()) {
      // An empty folder exists when it is recorded as a file of its own with a trailing '/'.
      if (!files.count(prefix)) return nullptr;
    }
    return new List{std::vector<std::string>(names.begin(), names.end()), 0};
  }
  static int32_t listNext(void* list, char* name, uint32_t size) {
    auto* l = static_cast<List*>(list);
    if (l->next >= l->names.size()) return 1;
    std::snprintf(name, size, "%s", l->names[l->next++].c_str());
    return 0;
  }
  static int32_t listClose(void* list) {
    delete static_cast<List*>(list);
    return 0;
  }
  static uint32_t write(const void* buffer, uint32_t size, uint32_t count, void* handle) {
    if (failWrites) return 0;
    auto* o = static_cast<Open*>(handle);
    std::string& data = files[o->path];
    const size_t n = size * count;
    // Grows the contents first, so that the replace below stays in range. A gap left by seeking
    // past the end is filled with zero bytes.
    if (data.size() < o->position + n) data.resize(o->position + n);
    data.replace(o->position, n, static_cast<const char*>(buffer), n);
    o->position += n;
    return count;
  }
  static int32_t remove(const char* path) { return files.erase(path) ? 0 : 1; }

  static zyrFileUserSystem table(bool writable) {
    // Members not set below stay null. Without a write and a delete function the table describes a
    // read-only file system.
    zyrFileUserSystem t{};
    t.openFn = open;
    t.readFn = read;
    t.reserved2 = reserved;
    t.seekFn = seek;
    t.tellFn = tell;
    t.closeFn = close;
    t.listOpenFn = listOpen;
    t.listNextFn = listNext;
    t.listCloseFn = listClose;
    if (writable) {
      t.writeFn = write;
      t.deleteFn = remove;
    }
    return t;
  }
};

// The file device started on private folders. The data folder the loader had is given back after
// each test.
class FileDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    threadRecordAttach();
    errorRecordingPush();
    MemoryFs::reset();
    savedFolder_ = dataFolder();
    dataFolderSet(ram_.path().c_str());
    ASSERT_EQ(subsystemsStart(SUBSYS_CONFIG | SUBSYS_FILE), 0);
    ASSERT_TRUE(subsystemIsStarted(SUBSYS_FILE));
    // Reads and so clears an error left by starting, so that a test's first lastCode reports its
    // own calls.
    errorGet(ZYR_DEV_FILE);
  }
  void TearDown() override {
    subsystemsStop(0xFFFFFFFFu);
    dataFolderSet(savedFolder_.c_str());
    errorRecordingPop();
  }
  void mountRom() {
    loaderCallLeave();
    fileDriveMountByName("rom://", rom_.path().c_str());
    loaderCallReturn();
    // Stops the helper, not the calling test, if the mount failed; the failure is still recorded.
    ASSERT_STREQ(fileDriveRoot(FILE_DRIVE_ROM), rom_.path().c_str());
  }
  // The code of the file device's last error (then cleared).
  static uint32_t lastCode() { return errorGet(ZYR_DEV_FILE); }
  // The text outlives the code: tests read it after lastCode has cleared the error.
  static std::string lastText() { return errorGetString(ZYR_DEV_FILE); }
  static void setting(const char* key, const char* value) { configSet("ZYR", key, value, true); }

  static std::string readFile(const char* path, const char* mode = "rb") {
    zyrFile f = zyrFileOpen(path, mode);
    // The marker keeps a file that could not be opened apart from an empty one, which gives "".
    if (!f) return "<not opened>";
    std::string text;
    char buffer[700];
    uint32_t n;
    while ((n = zyrFileRead(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    zyrFileClose(f);
    return text;
  }
  static bool writeFile(const char* path, const std::string& text, const char* mode = "wb") {
    zyrFile f = zyrFileOpen(path, mode);
    if (!f) return false;
    const bool ok = text.empty() || zyrFileWrite(text.data(), 1, static_cast<uint32_t>(text.size()), f) == text.size();
    // The close stands first so that it runs even when the write failed. Its result counts too,
    // since cached bytes may fail to reach the file only then.
    return zyrFileClose(f) == 0 && ok;
  }

  testsupport::TempFolder ram_, rom_;
  std::string savedFolder_;
};

}  // namespace filetest
