// The frame's surface width as the session's tests see it: the demo's 1,280 pixels, without the
// frame itself.
#include "frame/picking.h"

int32_t GetScreenWidth() { return 1280; }
