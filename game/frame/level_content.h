// The level's content placement as far as the land needs it: the plot grid that the plots are
// rebuilt from.
#pragma once
#include <cstdint>

// Marks the plot-grid cell (32 x 32 map cells) holding the map cell, and its eight neighbours on
// the grid, for a rebuild: called by whatever changes the land or what stands on it.
void MarkPlotGridDirty(int32_t x, int32_t y);
