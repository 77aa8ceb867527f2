// Running the application's main function on a stack of its own.
#pragma once
#include <cstddef>

#include "zyr/zyr_table.h"

using AppEntryFn = const char* (*)(zyrFunctionTable*);

// Calls entry(nullptr) on an application stack of stackSize bytes and returns when the
// application's main function has returned or the application has been left.
void appStackRun(AppEntryFn entry, size_t stackSize);
