// The level start: the one place where the world is reset and a level of one of three game modes
// begins (0 the player's home world, read from the save and caught up with the time away; 1 a story
// mission; 2 a multiplayer match). It ends what the previous level left running, undoes the
// previous mission's overrides, empties every pool and grid, picks the tunables' value set and the
// wallet, reads the save or prints the map's terrain image, places the content, the starting
// followers and the water sources, rebuilds navigation and the partition, applies the mission's
// set-up and holds the level's sounds back for a moment.
//
// A mission's "Config," and "Table," overrides are remembered as applied (the live value or cell
// with its value from before) and undone at the next level start, whichever mission or map comes
// next, so one mission's overrides never reach another.
//
// Settings read: "InitialFollowers" (16), "GAME_SOUNDS_INIT_LEVEL_DELAY" (2 s), "InitialBelief"
// (0), "InitialGems" (100), "InitialLife" (100, the life of a new follower).
//
// Application thread only.
#pragma once
#include <cstdint>

extern float InitialFollowers;
extern float GAME_SOUNDS_INIT_LEVEL_DELAY;
extern float InitialBelief;
extern float InitialGems;
extern float InitialLife;

constexpr uint32_t SOUND_STATE_GROUP_LEVEL = 0x0F8FE776u;
constexpr uint32_t SOUND_STATE_HOME = 0x083E7FE6u;
constexpr uint32_t SOUND_STATE_MISSION = 0x5EAA5587u;
constexpr uint32_t SOUND_MISSION_START = 0xD58A0513u;
constexpr uint32_t SOUND_ARMAGEDDON_END = 0x2D6103C9u;
constexpr int32_t LEVEL_SOUND_HOLD_MASK = 14;  // categories 1 to 3 while held
constexpr float FOLLOWER_EVENT_COUNTDOWN = 10.0f;
constexpr int32_t HUD_EVENT_WORLD_LOADED = 5;
constexpr int64_t CATCH_UP_MAX_SECONDS = 7 * 24 * 3600;  // time away beyond a week is not simulated

// Mode 0 the home world, 1 a story mission, 2 a multiplayer match; another number is refused with
// a log line and changes nothing.
void StartLevel(int32_t mode);
// Saves the home world, then starts the story mission the menus chose.
void SaveAndStartMission();
// The mission's time limit, when the intro flight ends (modes 1 and 2).
void SetLevelTimeLimit();
// Places count followers of the player on its start cells, in shuffled passes over them.
void PlaceInitialFollowers(int32_t player, int32_t count, bool networked);
void PlaceLocalInitialFollowers();
void ApplyMissionSetup();
void UndoLevelOverrides();
void PlaceLevelWaterSources();
// The catch-up of a home world read from the save: seconds away, already limited.
void CatchUpHomeWorld(int64_t secondsAway);
// The seconds between the save's stamp and now (UTC ms): 0 for a stamp in the future, at most a week.
int64_t SecondsAway(uint64_t saveStampMs, uint64_t nowMs);

// What a test reads: the overrides now applied.
int32_t AppliedOverrideCount();
