#include "frame/svc_null.h"
#include "frame/svc_population.h"

void SpawnFollowers() { SeamNote("SpawnFollowers"); }
void UpdateFollowers(float seconds) { SeamNote("UpdateFollowers", seconds); }
void UpdateWolves(float seconds) { SeamNote("UpdateWolves", seconds); }
void UpdateSpatialPartition() { SeamNote("UpdateSpatialPartition"); }
void DrawFollowers() { SeamNote("DrawFollowers"); }
void DrawFollowerExtras() { SeamNote("DrawFollowerExtras"); }
void DrawFollowerOverlays() { SeamNote("DrawFollowerOverlays"); }
void DrawFollowerEffects() { SeamNote("DrawFollowerEffects"); }
void DrawFollowerLabels() { SeamNote("DrawFollowerLabels"); }
void DrawWolves() { SeamNote("DrawWolves"); }
void DrawWolfShadows() { SeamNote("DrawWolfShadows"); }
void ReleaseAllWolves() { SeamNote("ReleaseAllWolves"); }
void ShutdownFollowers() { SeamNote("ShutdownFollowers"); }
