// The accelerometer device: a desktop has none, so once readings are started it reports the
// device lying flat (X 0, Y 0, Z -1000).
#pragma once
#include <cstdint>

constexpr int32_t ACCELEROMETER_FLAT_Z = -1000;
