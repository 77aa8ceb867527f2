// The extension registry: named tables of functions that reach applications outside the fixed
// function table. The loader registers its built-in extensions when the Ext subsystem starts and
// loads the extension modules of the folder "extensions" beside the loader program during start-up;
// applications fetch a table by name (or by the name's case-folded hash) on first use, which starts
// the extension and, once the application runs, wraps its functions.
//
// Table sizes are in bytes: a table of n functions is n x sizeof(void*) bytes. Flag words are one
// 32-bit word a function (bits as in zyrFunctionFlags).
//
// Calling assumption of wrapped extension functions: the wrappers are compiled in advance (no code
// is made at run time) and know nothing of an extension function's prototype. Each forwards twelve
// integer-class argument words and hands back both integer result registers, so every extension
// function reached through the registry takes at most twelve arguments of integer or pointer type
// (or structures passed in integer registers) and returns nothing, an integer, a pointer or a
// two-word integer structure. Floating-point arguments or results and variadic functions are not
// supported through a wrapper.
//
// Settings read: [ZYR] MemSizeDebug (the debug heap), SysEnableTestExtension (registers zyrTest).
#pragma once
#include <cstddef>
#include <cstdint>

#include "errors.h"
#include "zyr/zyr_table.h"
#include "zyr/zyr_types.h"

constexpr int EXT_MAX_RECORDS = 64;
constexpr int EXT_THUNK_SLOTS = 1024;  // wrappers for extension functions, shared by all records
constexpr size_t EXT_FOLDER_MAX = 256;  // characters of the extensions folder's path

struct zyrExtensionRecord {
  uint32_t hash;               // djb2 of the name with A-Z folded
  uint8_t started;             // the init callback has run successfully
  uint8_t failed;              // the start failed; every later look-up fails at once
  const char* name;            // the caller's text, not copied
  zyrExtInitFn init;           // 1 = failure; may be null
  zyrExtTerminateFn terminate; // may be null
  zyrFn* table;                // the loader's copy, size bytes
  uint32_t* flags;             // one word a function, or null
  uint32_t size;               // bytes of the table
  uint8_t wrapped;             // the copy's functions have been replaced by wrappers
  zyrErrorSlot errorSlot;      // errors of the extension, addressed by its hash
  void* globals;               // zero-filled block made at the start, or null
  uint32_t globalsSize;
  void* library;               // the module that registered it, null for built-ins
};

// The first record with the hash, or null.
zyrExtensionRecord* extFindByHash(uint32_t hash);
int extRegistryCount();
zyrExtensionRecord* extRecordAt(int index);

// Where the extension modules are looked for: "extensions" beside the loader program unless a
// folder was set (tests point it elsewhere; null goes back to the default). False when the path
// does not fit EXT_FOLDER_MAX characters.
void extSetModuleFolder(const char* folder);
bool extModuleFolder(char* out, size_t size);
// Loads every extension module of that folder (start-up, after the configuration has been read).
// Only regular files ending in ".so" are loaded; other entries are skipped with a report, and the
// whole folder is skipped with a report when users other than its owner may write to it.
// Returns the number of modules whose _QxMain accepted the table.
int extLoadModules();

// The wrapper of an extension function: takes the loader lock unless noLock, records the running
// function and runs it on the loader's stack. The function itself when wrappers are not in use;
// null for null or when every wrapper is taken (after the report).
zyrFn extMakeThunk(zyrFn target, bool noLock);

// Library operations (the library extension and the kit's zyrEdkLibrary entries).
void* extLibraryOpen(const char* path);
int32_t extLibraryClose(void* library);
void* extLibraryGetSymbol(void* library, const char* name);

// The main window's handle for zyrEdkGetHwnd; set by the window when it exists.
void extSetMainWindow(void* handle);

// Built-in extensions defined in files of their own.
// The thread extension: registers "zyrThread".
void extThreadRegister();
// Closes every lock and semaphore of the thread extension still open (at the Ext stop, just before
// the thread core stops).
void extThreadTablesClear();
// Registers "zyrTest" when [ZYR] "SysEnableTestExtension" is on and it is not registered yet.
void extTestRegisterIfEnabled();
