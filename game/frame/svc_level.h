// What the land below the level asks of the level's content placement (level/level_content.h,
// which includes this): the plot grid the plots are rebuilt from is marked where the land changed.
#pragma once
#include <cstdint>

// Marks the plot-grid cell holding the map cell and its neighbours inside the grid for a rebuild:
// called by whatever changes the land or what stands on it.
void MarkPlotGridDirty(int32_t x, int32_t y);
