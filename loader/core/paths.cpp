#include "paths.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

namespace {
std::string g_dataFolder = ".";
}

void dataFolderSet(const char* folder) { g_dataFolder = (folder && *folder) ? folder : "."; }
const std::string& dataFolder() { return g_dataFolder; }

std::string dataFolderPath(const char* name) {
  std::string path = g_dataFolder;
  if (path.empty() || path.back() != '/') path += '/';
  while (*name == '/') ++name;
  return path + name;
}

bool dataFileExists(const char* name) {
  struct stat st;
  return ::stat(dataFolderPath(name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::vector<std::string> dataFolderList() {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(g_dataFolder.c_str())) {
    while (dirent* entry = ::readdir(dir))
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
        names.emplace_back(entry->d_name);
    ::closedir(dir);
  }
  return names;
}

bool drivePathToNative(const char* path, char* out, size_t size) {
  std::string native;
  if (std::strncmp(path, "raw://", 6) == 0) native = path + 6;
  else if (std::strncmp(path, "ram://", 6) == 0 || std::strncmp(path, "rom://", 6) == 0)
    native = dataFolderPath(path + 6);
  else native = dataFolderPath(path);
  if (native.size() + 1 > size) return false;
  std::memcpy(out, native.c_str(), native.size() + 1);
  return true;
}
