// The loader functions the store extension calls, bound by BindLoaderFunctions.
#pragma once
#include <cstdarg>
#include <cstdint>

#include "zyr/zyr_types.h"

// Holds the loader entry points that the extension calls, as typed pointers. A fresh struct has
// null in each of them, so BindLoaderFunctions has to fill g_vantletCalls before any code calls
// through it.
struct VantletCalls {
  using RegisterFn = int32_t (*)(const char* name, const void* table, uint32_t size, const uint32_t* flags,
                                 zyrExtInitFn init, zyrExtTerminateFn terminate, uint32_t globalsSize);
  using RunOnOsVFn = void* (*)(zyrOSCallFn function, int32_t argCount, va_list args);
  using ConfigGetIntFn = int32_t (*)(const char* section, const char* key, int32_t* value);
  RegisterFn edkRegister = nullptr;
  RunOnOsVFn runOnOsV = nullptr;
  ConfigGetIntFn configGetInt = nullptr;
};
extern VantletCalls g_vantletCalls;
