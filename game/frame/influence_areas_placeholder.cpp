// Stands in until the influence areas are built: there are none to clear.
#include "frame/influence_areas.h"
#include "frame/svc_null.h"

void ClearInfluenceAreas() { SeamNote("ClearInfluenceAreas"); }
