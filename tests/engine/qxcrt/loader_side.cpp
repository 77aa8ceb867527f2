/*
 * Runs the loader's own configuration and file subsystems inside a test process and puts the
 * loader's functions into a test table. startFiles switches the data folder and stopFiles puts the
 * former one back, so the two belong in pairs. spyFileOpen fills the record of open logs that
 * boundedFileWrite looks up by file handle. addFileEntries has to come before boundGameLogs on the
 * same table, as it sets the zyrFile entries and would replace the bounded write.
 */
#include "loader_side.h"

#include <cstring>
#include <map>

#include "config.h"
#include "devices/os_exec.h"
#include "drives.h"
#include "entries.h"
#include "errors.h"
#include "paths.h"
#include "subsystems.h"

namespace loaderside {

namespace {
std::string g_savedFolder;

// The open game logs and the bytes each holds, while their writes are bounded.
struct BoundedLogs {
  uint32_t limit = 0;  // 0: writes are not bounded
  // A file missing here is written without a bound.
  std::map<zyrFile, uint64_t> held;
};
BoundedLogs g_logs;

// Judges the part after the last slash, or the whole path if it has none; a null path gives length
// 0 and is no log. The length test keeps name + n - 4 inside the string.
bool isGameLog(const char* path) {
  const char* name = path ? std::strrchr(path, '/') : nullptr;
  name = name ? name + 1 : path;
  const size_t n = name ? std::strlen(name) : 0;
  return n > 4 && std::strncmp(name, "verbose_", 8) == 0 && std::strcmp(name + n - 4, ".log") == 0;
}

zyrFile spyFileOpen(const char* path, const char* mode) {
  openModes().emplace_back(mode ? mode : "(null)");
  const zyrFile file = ::zyrFileOpen(path, mode);
  // A handle value seen before must not pass its old count on to the file opened now.
  if (file) g_logs.held.erase(file);
  if (file && g_logs.limit && isGameLog(path)) {
    // Bytes already in the file count towards the limit; a failed size query counts as 0.
    const int32_t size = ::zyrFileGetSize(file);
    g_logs.held[file] = size > 0 ? static_cast<uint64_t>(size) : 0;
  }
  return file;
}

uint32_t boundedFileWrite(const void* buffer, uint32_t elementSize, uint32_t count, zyrFile file) {
  const auto log = g_logs.held.find(file);
  if (log == g_logs.held.end()) return ::zyrFileWrite(buffer, elementSize, count, file);
  const uint64_t bytes = static_cast<uint64_t>(elementSize) * count;
  // A write that does not fit is dropped whole: with 1048570 of 1048576 bytes held, 10 more are
  // refused but a later 6 still fit. Returning count tells the caller that all was written.
  if (log->second + bytes > g_logs.limit) return count;
  log->second += bytes;
  return ::zyrFileWrite(buffer, elementSize, count, file);
}
}  // namespace

void boundGameLogs(testsupport::TestTable& table, uint32_t bytes) {
  g_logs = BoundedLogs{bytes, {}};
  table.set("zyrFileWrite", &boundedFileWrite);
}

std::vector<std::string>& openModes() {
  static std::vector<std::string> modes;
  return modes;
}

bool startFiles(const std::string& folder) {
  threadRecordAttach();
  errorRecordingPush();
  g_savedFolder = dataFolder();
  dataFolderSet(folder.c_str());
  openModes().clear();
  return subsystemsStart(SUBSYS_CONFIG | SUBSYS_FILE) == 0 && subsystemIsStarted(SUBSYS_FILE);
}

bool mountDataFolder(const std::string& folder) { return fileDataDirChange(folder.c_str()) == 0; }

void stopFiles() {
  g_logs = BoundedLogs{};
  // Stopped while the private folder is still the data folder.
  subsystemsStop(0xFFFFFFFFu);
  dataFolderSet(g_savedFolder.c_str());
  errorRecordingPop();
}

void addFileEntries(testsupport::TestTable& table) {
// Decompression comes with the files: image and archive readers inflate what they read, and an
// entry that answers 0 ("done, nothing wrong") would hand them silent zero-filled pixels.
#define ZYR_ENTRY(ret, name, params, flags, failure)                                                   \
  if (std::strncmp(#name, "zyrFile", 7) == 0 || std::strncmp(#name, "zyrCompression", 14) == 0) \
    table.set(#name, &::name);
#include "zyr/zyr_entries.inc"
#undef ZYR_ENTRY
  // Set after the loop, which has just bound this entry to the loader's plain open.
  table.set("zyrFileOpen", &spyFileOpen);
}

void addOsExecEntries(testsupport::TestTable& table) {
  osExecRegister();
  table.set("zyrExtGetHash", &::zyrExtGetHash);
}

void allowTool(int slot, const std::string& path) {
  const std::string key = "OSExecTool" + std::to_string(slot);
  configSet("ZYR", key.c_str(), path.c_str(), true);
}

void setToolWait(int ms) { osExecSetWait(ms); }

void addKeyNameEntry(testsupport::TestTable& table) {
  table.set("zyrKeyboardGetDisplayName", &::zyrKeyboardGetDisplayName);
}

}  // namespace loaderside
