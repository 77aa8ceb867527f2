// Where the loader finds its data: the writable data drive "ram://" is mounted on the data folder
// given as the loader's first command-line argument, or on the working folder without one. These
// are the loader's own views of that drive; they work before the file device starts and while it
// is switched off, and they never record an error for the application.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

// The native folder that "ram://" is mounted on ("." when none is given). It outlives the file
// device's restarts; when the drives are set up, "ram://" moves there at once.
void dataFolderSet(const char* folder);
const std::string& dataFolder();
// Mounts "ram://" on the data folder (part of the file device's start).
void dataDriveMount();
// Native path of a bare name on the data drives, as the file system spells it.
std::string dataFolderPath(const char* name);
// A file (never a folder) of that name on the data drives.
bool dataFileExists(const char* name);
// Names in the data folder, as a directory list of "." gives them (sorted, lower-cased unless
// "FileUseCase").
std::vector<std::string> dataFolderList();
// Native path of a drive path: "raw://" paths are native already, a drive path lives on its drive,
// a bare path on the drive that has it or else on "ram://". False when the path is refused or the
// result would not fit size bytes.
bool drivePathToNative(const char* path, char* out, size_t size);

// The longest native path a file may have: the drives join a root and a name in this many
// characters, and refuse a longer result.
constexpr size_t DATA_NATIVE_PATH_MAX = 255;
// Room for the names the game writes at the top of the data folder that need not exist yet (its
// saves, logs and crash logs), counted as names under it.
constexpr size_t DATA_WRITTEN_NAME_MAX = 32;
// A file the game rewrites (the map editor's level files) is first written beside itself, under its
// name and a suffix of this length (".new"), then renamed over it.
constexpr size_t DATA_REPLACEMENT_SUFFIX = 4;
// Whether every name under the data folder, and the ones the game writes there, joined to it stays
// within DATA_NATIVE_PATH_MAX characters. False with why naming the folder's length and the most
// it may have; a folder short enough for any drive path is never walked.
bool dataFolderHoldsNames(char* why, size_t size);
// False, with the report in why, when the data folder does not exist or is not a folder.
bool dataFolderExists(char* why, size_t size);
// A folder's path as reports show it: past 200 characters its middle gives way to "...".
std::string dataFolderShortened(const std::string& folder);
