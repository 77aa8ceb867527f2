// The game module's entry and its run: the loader calls _QxAppEntry once with its function table
// (binding) and once with null on the application's own stack (start-up, GameMain, exit).
// Settings read through the system layer: group "zyr" key "SysAppCaption" (argv[0], default "ZYR"),
// group "commandline" keys "argv[1]" to "argv[30]".
#pragma once
#include <cstdint>

#include "zyr/zyr_table.h"

// The game's main function, defined by the game; its result becomes the application's exit code.
int GameMain(int argc, char** argv);

constexpr int QX_APP_ARGUMENTS_MAX = 30;  // argv[1] to argv[30]

// Start-up, GameMain and exit, in that order.
void QxAppRunModule();
// Builds the arguments, calls GameMain and frees the arguments; GameMain's result.
int QxAppRunMain();
// A heap copy of the "commandline" setting "argv[i]", or null when there is none (or no memory
// for the copy: the argument list ends there either way).
char* QxAppReadArgument(int index);
// The library's load and unload notice (reason 1 load, 0 unload); always 1.
int QxAppDllEntry(void* instance, uint32_t reason, void* reserved);

// The module's three exports.
extern "C" {
__attribute__((visibility("default"))) const char* _QxAppEntry(zyrFunctionTable* table);
__attribute__((visibility("default"))) extern const unsigned char _QxAppVersionMajor;  // 4
__attribute__((visibility("default"))) extern const unsigned char _QxAppVersionMinor;  // 36
}
