// Stands in until the landscape's drawing is built: nothing is drawn.
#include "frame/svc_null.h"
#include "render/landscape_draw.h"

void DrawLandscape(int32_t pass) { SeamNote("DrawLandscape", pass); }
