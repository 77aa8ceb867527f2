// The loader's spine: start-up, the exec stack of applications to run, the run loop that loads,
// binds, runs and unloads one application module after the other, and shut-down.
// Settings read: [ZYR]/[Loader] gameExecutablex86, gameExecutable; [ZYR] SysStackSize,
// SysAppVersionPermitNewer, MemRequiredToRunApp, MemTooSmallSkipCheck, MemTooSmallToLoadApp.
#pragma once
#include <cstddef>

#include "zyr/zyr_table.h"

constexpr int EXEC_STACK_MAX = 3;
constexpr int EXEC_PATH_MAX = 512;
constexpr int EXEC_DATA_FOLDER_MAX = 128;

struct ExecEntry {
  char path[EXEC_PATH_MAX];                // native path of the module
  char dataFolder[EXEC_DATA_FOLDER_MAX];   // folder part of the module's drive path, or empty
  char* prepend;                           // configuration text parsed before the files, or null
  char* append;                            // configuration text parsed after them, or null
};

struct ExecStack {
  ExecEntry entries[EXEC_STACK_MAX];  // entry 0 is the newest
  int count;
};
ExecStack& execStack();

struct AppRecord {
  void* library;
  char path[EXEC_PATH_MAX];  // as pushed, whole: a restart pushes it again
};
// The running application, or null.
AppRecord* currentApp();
zyrFunctionTable& currentTable();

int loaderMain(int argc, char** argv);
int loaderStartup(const char* dataFolderText);
int loaderRunLoop();
void loaderStopAll();

int appModuleFind(char* out, size_t size);
int execPushModule(const char* name, const char* dataFolderText, const char* prepend,
                   const char* append);
void execPop();

// Whether the module file holds every byte its program headers map: a half-copied module would be
// mapped past the end of the file and fault on its first touch inside the system's library loader.
// False with why ("the game module ... is damaged or incomplete (N bytes, M expected)") when it is
// cut short. A file that is no 64-bit ELF object passes: the library loader refuses it itself.
bool appModuleFileWhole(const char* path, char* why, size_t size);
// The function that opens the game module (null: dlopen), so a test can see what the start has
// done by the time the module opens, and make the open fail.
using AppModuleOpener = void* (*)(const char* path, int flags);
void appModuleSetOpener(AppModuleOpener opener);

int appMemoryCheck();
void memoryShortageReport();
void appVersionCheck();

// Set by every failed OS allocation; read and cleared by the start-up and the run loop.
extern bool g_outOfMemory;
// True while the application's main function runs.
extern bool g_appRunning;
