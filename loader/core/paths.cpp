#include "paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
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

// The longest relative name of a file or folder under folder, whose names begin after prefix
// characters. Links to folders are followed, but never into a folder on the way down to them (a
// link back up would lead round for ever), and at most kWalkDepth folders deep.
constexpr int kWalkDepth = 16;
struct FolderId {
  dev_t device;
  ino_t inode;
};
size_t longestNameUnder(const std::string& folder, size_t prefix, std::vector<FolderId>& above) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return 0;
  size_t longest = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (!std::strcmp(entry->d_name, ".") || !std::strcmp(entry->d_name, "..")) continue;
    const size_t length = prefix + std::strlen(entry->d_name);
    longest = std::max(longest, length);
    const std::string path = folder + "/" + entry->d_name;
    struct stat st;
    if (above.size() >= kWalkDepth || ::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    const bool visiting = std::any_of(above.begin(), above.end(), [&](const FolderId& id) {
      return id.device == st.st_dev && id.inode == st.st_ino;
    });
    if (visiting) continue;
    above.push_back({st.st_dev, st.st_ino});
    longest = std::max(longest, longestNameUnder(path, length + 1, above));
    above.pop_back();
  }
  ::closedir(dir);
  return longest;
}

}  // namespace

bool dataFolderHoldsNames(char* why, size_t size) {
  std::string folder = g_dataFolder;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  // A native path is the folder, a separator and the name; no drive path reaches FILE_PATH_MAX.
  if (folder.size() + 1 + FILE_PATH_MAX <= DATA_NATIVE_PATH_MAX) return true;
  std::vector<FolderId> above;
  struct stat st;
  if (::stat(folder.c_str(), &st) == 0) above.push_back({st.st_dev, st.st_ino});
  const size_t longest =
      std::max(DATA_WRITTEN_NAME_MAX, longestNameUnder(folder, 0, above) + DATA_REPLACEMENT_SUFFIX);
  const size_t room = DATA_NATIVE_PATH_MAX > longest + 1 ? DATA_NATIVE_PATH_MAX - longest - 1 : 0;
  if (folder.size() <= room) return true;
  // The reason and the limit come first and the folder last, shortened in its middle, so that
  // neither a report's length nor a dialog's width cuts what the player must do.
  std::snprintf(why, size,
                "The data folder is refused: it is %zu characters long, but the game's names under it take up to "
                "%zu characters and a path may have at most %zu; choose a data folder of at most %zu characters. "
                "The folder: %s",
                folder.size(), longest, DATA_NATIVE_PATH_MAX, room, dataFolderShortened(folder).c_str());
  return false;
}

std::string dataFolderShortened(const std::string& folder) {
  constexpr size_t kShown = 200, kHead = 100;
  if (folder.size() <= kShown) return folder;
  constexpr char kGap[] = "...";
  const size_t tail = kShown - kHead - (sizeof kGap - 1);
  return folder.substr(0, kHead) + kGap + folder.substr(folder.size() - tail);
}

bool dataFolderExists(char* why, size_t size) {
  struct stat st;
  const std::string shown = dataFolderShortened(g_dataFolder);
  if (::stat(g_dataFolder.c_str(), &st) != 0) {
    std::snprintf(why, size, "The data folder does not exist (%s): give the folder that holds the game's data. "
                  "The folder: %s", std::strerror(errno), shown.c_str());
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    std::snprintf(why, size, "The data folder is not a folder but a file: give the folder that holds the game's "
                  "data. The folder: %s", shown.c_str());
    return false;
  }
  // A folder this user may not enter would have every file in it taken for missing.
  if (::faccessat(AT_FDCWD, g_dataFolder.c_str(), R_OK | X_OK, AT_EACCESS) != 0) {
    std::snprintf(why, size, "The data folder cannot be read by this user (%s): give the game's user read and write "
                  "access to it. The folder: %s", std::strerror(errno), shown.c_str());
    return false;
  }
  return true;
}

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
