// What the game frame and the land use of followers, creatures and navigation. Until that
// subsystem is built its null forms (svc_population_null.cpp) stand in: no followers and no wolves,
// so every step and draw pass does nothing.
#pragma once

void SpawnFollowers();
void UpdateFollowers(float seconds);
void UpdateWolves(float seconds);
void UpdateSpatialPartition();
void DrawFollowers();
void DrawFollowerExtras();
void DrawFollowerOverlays();
void DrawFollowerEffects();
void DrawFollowerLabels();
void DrawWolves();
void DrawWolfShadows();
// Shutdown: every live wolf and follower released.
void ReleaseAllWolves();
void ShutdownFollowers();
