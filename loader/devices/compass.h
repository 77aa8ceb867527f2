// The compass extension "zyrCompass" (also registered as "Compass"): a compass without a sensor.
// It starts and stops, and its heading is always -1 (unknown).
#pragma once
#include <cstdint>

// Registers both names unless registered already (the registry's built-ins call it in place).
void compassRegister();

// The functions in table order.
int32_t compassStart();
void compassStop();
int32_t compassHeading();
int32_t compassHeadingRecord(int32_t* out);
