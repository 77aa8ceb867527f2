// Stands in until the level's content placement is built: no plot grid keeps dirty marks.
#include "frame/level_content.h"
#include "frame/svc_null.h"

void MarkPlotGridDirty(int32_t x, int32_t y) { SeamNote("MarkPlotGridDirty", x, y); }
