// The land's influence areas, as far as the per-map tables use them.
#pragma once

// Forgets the current level's influence areas before another map's are read.
void ClearInfluenceAreas();
