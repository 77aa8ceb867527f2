#include "loader_side.h"

#include <cstring>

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

zyrFile spyFileOpen(const char* path, const char* mode) {
  openModes().emplace_back(mode ? mode : "(null)");
  return ::zyrFileOpen(path, mode);
}
}  // namespace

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
