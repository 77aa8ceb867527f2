// Where the loader finds its data: the writable data drive is mounted on the working folder with
// the data folder (the first command-line argument, if any) between it and every path.
#pragma once
#include <string>
#include <vector>

void dataFolderSet(const char* folder);
const std::string& dataFolder();
// Native path of a name inside the data folder.
std::string dataFolderPath(const char* name);
bool dataFileExists(const char* name);
// Names of the entries of the data folder, in the order the system lists them.
std::vector<std::string> dataFolderList();
// Native path of a drive path: "raw://" paths are native already; other paths live in the data
// folder. Returns false when the result would not fit size bytes.
bool drivePathToNative(const char* path, char* out, size_t size);
