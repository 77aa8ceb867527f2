// The level's content placement keeps the plot grid that the plots are rebuilt from; the land
// marks it through MarkPlotGridDirty.
#pragma once
#include "level/level_content.h"
