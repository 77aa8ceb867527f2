/*
 * Fakes of per-frame update and draw steps and of one HUD switch: each notes its call, the two
 * timed ones with their seconds, and nothing is updated or drawn.
 */
#include "frame/svc_null.h"
#include "frame/svc_world_update.h"
#include "level/level_content.h"

void UpdateAbodeEffects(float seconds) { SeamNote("UpdateAbodeEffects", seconds); }
void UpdatePlotEffects(float seconds) { SeamNote("UpdatePlotEffects", seconds); }
void DrawUnlockMarkers() { SeamNote("DrawUnlockMarkers"); }
void UpdateGodPowers() { SeamNote("UpdateGodPowers"); }

void DrawBuildingEffects() { SeamNote("DrawBuildingEffects"); }
void DrawAbodeOverlays() { SeamNote("DrawAbodeOverlays"); }
void DrawBuildingLabels() { SeamNote("DrawBuildingLabels"); }

void SetHudGemSpendDisplay(int32_t on) { SeamNote("SetHudGemSpendDisplay", on); }

