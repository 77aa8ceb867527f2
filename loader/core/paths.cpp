#include "paths.h"

#include <cstring>

#include "drives.h"
#include "errors.h"
#include "subsystems.h"

namespace {

std::string g_dataFolder = ".";

// The loader reads its data before the file device starts (and with "DisableFile"): the drive
// table is then set up as the device's start sets it.
void drivesReady() {
  if (!subsystemIsStarted(SUBSYS_FILE) && !fileDrive(FILE_DRIVE_RAM)->name[0]) {
    fileDeviceReset();
    dataDriveMount();
  }
}

// The loader's own look-ups leave the application's error slots alone.
struct Quiet {
  Quiet() { loaderCallLeave(); }
  ~Quiet() { loaderCallReturn(); }
};

}  // namespace

void dataFolderSet(const char* folder) {
  g_dataFolder = (folder && *folder) ? folder : ".";
  if (fileDrive(FILE_DRIVE_RAM)->name[0]) dataDriveMount();
}

const std::string& dataFolder() { return g_dataFolder; }

void dataDriveMount() {
  Quiet quiet;  // moving a mounted "ram://" reports "drive already active"
  fileDriveMountByName("ram://", g_dataFolder.c_str());
}

std::string dataFolderPath(const char* name) {
  drivesReady();
  Quiet quiet;
  zyrFileDriveRecord* drive = fileFindDrive(name, FILE_FIND_QUIET | FILE_FIND_SKIP_USER, ZYR_DEV_FILE);
  char native[FILE_ROOT_SIZE], resolved[FILE_ROOT_SIZE];
  const int index = drive ? drive->index : FILE_DRIVE_RAM;
  if (fileNativePath(native, name, index, sizeof native, ZYR_DEV_FILE) != 0) return std::string();
  fileNativeResolve(native, resolved, sizeof resolved);
  return resolved;
}

bool dataFileExists(const char* name) {
  drivesReady();
  Quiet quiet;
  return fileExists(name);
}

std::vector<std::string> dataFolderList() {
  drivesReady();
  Quiet quiet;
  std::vector<std::string> names;
  char* block = nullptr;
  size_t used = 0;
  if (fileListCollect(".", true, &block, &used) != 0) return names;
  for (size_t at = 0; at < used; at += std::strlen(block + at) + 1) names.emplace_back(block + at);
  fileMemFree(block);
  return names;
}

bool drivePathToNative(const char* path, char* out, size_t size) {
  if (!path) return false;
  drivesReady();
  Quiet quiet;
  int index = fileDriveOfPath(path);
  if (index < 0) {
    zyrFileDriveRecord* drive = fileFindDrive(path, FILE_FIND_QUIET | FILE_FIND_SKIP_USER, ZYR_DEV_FILE);
    index = drive ? drive->index : FILE_DRIVE_RAM;
  }
  char native[FILE_ROOT_SIZE];
  if (fileNativePath(native, path, index, sizeof native, ZYR_DEV_FILE) != 0) return false;
  char resolved[FILE_ROOT_SIZE];
  fileNativeResolve(native, resolved, sizeof resolved);
  if (std::strlen(resolved) + 1 > size) return false;
  std::memcpy(out, resolved, std::strlen(resolved) + 1);
  return true;
}
