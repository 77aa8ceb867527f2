// The registry of the game's data files (balance tables, GUI tables, world set-up tables, tunable
// lines, text files). Each file is registered once with a line handler and read at once; the
// registry keeps it so that it can be read again when the development-host link pushes a new copy
// or the per-map loader points a table at another map's file. Every line that does not begin with
// "#" goes to the handler: a CSV table (data_tables.h), the tunables (ApplyConstantLine) or a
// handler of the registering code.
//
// Where a file comes from: the balance folder (gFrame.BalanceFolderName, "BalanceFiles" when
// empty) with an optional sub-folder, or the name alone. A file the data folder lacks is asked of
// the game server and kept under "received/"; with no server host configured it is simply absent
// (no lines, result 1). With a server the whole fetch is bounded: after the bound the copy at hand
// under "received/" is read, or the file is absent. A downloaded file is read only once its hash
// matches what the server announced; otherwise it is discarded, reported and the old copy kept. A
// name beginning with "http" is read over HTTP, but only from a host the settings list.
//
// Settings read, group [ZYR]: "DataFileFetchSeconds" (the bound of a server fetch or a URL read,
// default 30), "ConfigUrlHosts" (hosts a URL file may be read from, separated by commas or blanks,
// matched whole and in any case; default none, so no URL is read).
// Application thread only; one load runs at a time.
#pragma once
#include <cstdint>

constexpr int MAX_CONFIG_FILES = 512;
constexpr int CONFIG_PATH_SIZE = 896;
constexpr int CONFIG_NAME_SIZE = 128;
constexpr int CONFIG_SUBFOLDER_SIZE = 64;
constexpr int CONFIG_LINE_SIZE = 2048;
constexpr int CONFIG_LINE_MAX = 2045;        // characters a line; a longer one goes on as the next
constexpr int CONFIG_PUSH_ENTRIES = 256;
constexpr int CONFIG_PUSH_TEXT_SIZE = 128;

// A line handler: the index of the line among the lines handled in this read, and the line. Its
// result is not used by the registry.
using ConfigLineHandler = int (*)(int lineIndex, const char* line);

struct ConfigFile {
  char path[CONFIG_PATH_SIZE];  // the folder part after SetName, the full path after GetPath
  char nameBuffer[CONFIG_NAME_SIZE];  // the name when the file lies in the balance folder
  const char* name;
  char subFolder[CONFIG_SUBFOLDER_SIZE];
  int32_t folderLength;
  int32_t tableIndex;  // -1 for none
  int32_t isUrl;
  int32_t inBalanceFolder;
  ConfigLineHandler lineHandler;
  uint32_t stamp;  // low 32 bits of the last-write time when read (1 for a URL read); 0 never read

  // A name too long for its buffer is refused with a log line and leaves the record pointing at
  // nothing, so it reads no file rather than a wrong one.
  void SetName(const char* newName);
  ConfigFile* GetPath();
  // 1 when read (or absent), 0 when nothing new was read or a fetch or URL read failed.
  int Load();
  int LoadFromText(const char* text);
};

// 0 with 512 files registered ("Too many config files registered"); otherwise the result of the
// first load.
int RegisterConfigFile(const char* name, const char* subFolder, int tableIndex, ConfigLineHandler lineHandler,
                       int parentTable);
// Reads the record registered under this name, sub-folder and table again (a retry of a failed
// fetch), rather than registering another: Load's result, or -1 when no record holds that name.
int ReloadConfigFile(const char* name, const char* subFolder, int tableIndex);
int RegisterTableFile(const char* name, const char* subFolder, const char* tableName, ConfigLineHandler lineHandler);
// Reads a file of the balance folder's "Desktop/" once, outside the registry (never reloaded).
int LoadDesktopFile(const char* name, ConfigLineHandler lineHandler);
void SetUseBalanceFolder(int flag);
int GetLastConfigFileIndex();
// Gives back every registered file's record, at shutdown (a later start registers them again).
void FreeConfigFiles();
ConfigFile* GetConfigFile(int index);
// Gives the first file of the table another name (not reloaded here).
void SetTableFileName(int tableIndex, const char* name);

// A file pushed by the development-host link: read into the first registered file whose full path
// ends with pushedPath (any case, "\" as "/"); otherwise its lines go to the fallback.
void ApplyPushedFile(const char* pushedPath, const char* text, ConfigLineHandler fallbackHandler);
void NoteConfigPush(const char* path, int notRegistered);
// The pushed-files list: the entry pushed age pushes ago (0 newest); null when empty.
const char* GetConfigPush(int age, int* notRegistered);
void DrawConfigDebug();

// Reads the URL's body and hands its lines to the handler; true when the load counts as done (the
// fetch's own, in app/config_fetch.cpp).
bool ReadConfigUrl(const char* url, ConfigLineHandler handler);
// Fetches a file the data folder lacks from the game server into receivedPath. False only when the
// server went quiet before logging in.
bool FetchDataFileFromServer(const char* path, const char* receivedPath);

// ApplyConstantLine as a registry handler.
int ConstantFileLineHandler(int lineIndex, const char* line);
