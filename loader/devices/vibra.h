// The vibration device (device 17). This platform has no vibration motor: the subsystem's start
// prepares its state and then reports failure, so the device is never started and every request
// to vibrate answers UNAVAIL. Properties: 0 available (0), 1 enabled (1), 2 level threshold (0).
#pragma once
#include <cstdint>

// The per-yield service: finds no vibration due.
void vibraUpdate();
