// What the game frame and the land use of the saved state and the online services: the save file
// (game/save), the game-server link (online/server_link.cpp), the store service's callbacks and
// analytics. The rest still has null forms (svc_online_null.cpp): the store service does not run
// (no persona name) and no analytics event is queued.
#pragma once
#include <cstdint>

void StartGameServerLink();
// True when no server host is configured or the server has been silent for over 10 seconds.
bool IsGameServerQuiet();
void SetServerConnectionNeeded(int32_t flag);
void SelectAnalyticsEnvironment(const char* name);
// The store service's callback pump; 1 when the service does not run.
int32_t VantletRunCallbacks();
void SteamUpdate(int32_t flag);
// The player's persona name from the store extension; empty when there is none.
const char* GetStorePersonaName();

void RegisterTimeSaveChunk();
void ReadSaveFile();
void WriteSaveFile();

void AnalyticsGameEnded();
void UpdateAnalytics();
// The progress-metric hook; it has no effect in this game.
void TrackMetric(const char* name, float value, int32_t flag);
