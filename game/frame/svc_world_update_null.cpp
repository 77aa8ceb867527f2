#include "frame/svc_null.h"
#include "frame/svc_world_update.h"
#include "level/level_content.h"

void UpdateAbodeEffects(float seconds) { SeamNote("UpdateAbodeEffects", seconds); }
void UpdatePlotEffects(float seconds) { SeamNote("UpdatePlotEffects", seconds); }
void DrawUnlockMarkers() { SeamNote("DrawUnlockMarkers"); }
// No plot is rebuilt, but the dirty marks are taken as the plots' rebuild takes them, so the grids'
// upkeep does not redo the same cells every frame.
void UpdateGodPowers() { SeamNote("UpdateGodPowers"); }

void DrawBuildingEffects() { SeamNote("DrawBuildingEffects"); }
void DrawAbodeOverlays() { SeamNote("DrawAbodeOverlays"); }
void DrawBuildingLabels() { SeamNote("DrawBuildingLabels"); }

bool TakeLowestActiveValueRequest() { return SeamAnswer("TakeLowestActiveValueRequest", false); }
void SetHudGemSpendDisplay(int32_t on) { SeamNote("SetHudGemSpendDisplay", on); }

