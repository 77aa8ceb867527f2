// The location extension "zyrLocation" (also registered as "Location"): no location service exists
// here, so its init fails and the registry reports the extension unavailable to every request.
// The table is complete all the same.
#pragma once
#include <cstdint>

#include "zyr/zyr_types.h"

void locationRegister();

// The functions in table order (reachable only by the loader's own tests, since the init fails).
int32_t locationRegisterCallback(int32_t callbackId, zyrCallback function, void* userData);
int32_t locationUnRegisterCallback(int32_t callbackId, zyrCallback function);
const char* locationGetErrorString();
uint32_t locationGetError();
int32_t locationStart();
int32_t locationStop();
int32_t locationGet(void* out48);
int32_t locationGetInt(int32_t property);
int32_t locationSetAccuracy(int32_t value);
int32_t locationSetInterval(int32_t value);
