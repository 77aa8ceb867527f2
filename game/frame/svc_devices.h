// What the game uses of the loader's devices: keyboard and pointer state and callbacks, typed
// characters and key names, through the bound system layer. A desktop answers pointer properties
// 0, 2 and 4 with 1, 1 and 0 (a mouse, no multi-touch).
#pragma once
#include "qxcrt/zyr_api.h"
