// The per-frame world update, UpdateFrame's 39 steps in one fixed order: the online pump, the boot
// gate, the simulation, the world's draw passes and the services after them; with the small
// mechanisms that live in it (auto-save in single play, the first-house card, the ageing of
// disaster and wonder events, meteors, the enemy-totem belief drain, floating numbers, the reaction
// to reloaded data tables, the release of level sounds), the end of a level and the card and
// commandment indexes.
//
// Everything runs whether or not anything is drawn: the draw passes skip their drawing headless,
// and a pass that also updates what it draws (trees and rocks near the focus, burn levels, plot
// ticks, mined gems, navigation groups) runs that update first, so the simulation is the same
// with drawing off.
//
// What the other folders share of the update's state (the level's end, the frame stepping, the
// level sounds' hold, the totem drain) is in frame/world_update_state.h, and the card and
// commandment indexes in frame/card_index.h.
//
// Application thread only.
#pragma once
#include <cstdint>

// Tunables.
extern float Speedup;
extern float AutoSaveTime;
extern float timeToPanic;
extern float timeToAdmire;
extern float FirstCardIndex;
extern float TotemMinFollowersForBeliefLoss;
extern float TotemMaxFollowersForBeliefLoss;
extern float TotemBeliefLossPerFollowerPerSecond;
extern float TotemMinBeliefBeforeDeduction;
extern float floatingNumberLifeTime;
extern float FloatingNumberScale;
extern float FloatingNumberThinFont;
extern float DebugHideTerrainOpaque;
extern float DebugHideTerrainAlpha;
extern float DebugHideFollowers;
extern float DebugHideAbodes;
extern float DebugHideTrees;
extern float DebugHideAlphaStuff;
extern float AUTO_GLITCH_ON;
extern float SECONDS_PER_FPS_GLITCH;
extern float GLITCH_DELAY_SECOND;

constexpr float CAMERA_FOCUS_MIN = -64.0f;  // a focus outside these goes back to the map's middle
constexpr float CAMERA_FOCUS_MAX = 1088.0f;
constexpr float CAMERA_FOCUS_HOME = 512.0f;
constexpr int32_t LANDSCAPE_FOCUS_OFFSET = 24;
constexpr float AUTO_SAVE_DT_MAX = 0.1f;
constexpr float TEMPLE_EFFECT_RATE = 0.25f;
constexpr float FLOATING_NUMBER_RISE = 0.2f;  // map units a second
constexpr float FLOATING_NUMBER_BOX = 40.0f;  // pixels
constexpr uint32_t TOTEM_DRAIN_COLOUR = 0x602080u;
constexpr int32_t TOTEM_DRAIN_REASON = 9;
constexpr int32_t LEVEL_SOUND_HOLD_FRAMES = 5;  // the release waits for more frames than this
constexpr uint32_t SOUND_LEVEL_START = 0x82C590CBu;
constexpr uint32_t SOUND_LEVEL_END_PENDING = 0x2D6103C9u;
constexpr uint32_t SOUND_LEVEL_WON = 0x210F600Fu;
constexpr uint32_t SOUND_LEVEL_LOST = 0x46438B63u;
constexpr int COMMANDMENT_INDEX_MAX = 34;  // the rows and two "noData" entries

void UpdateFrame(float seconds);

// Indexes the "Commandments Info" rows by their type text (FindCommandmentRow reads the index).
void RebuildCommandmentIndex();

void UpdateAutoSave(float seconds);
void UpdateFirstHouseCard(float seconds);
void UpdateMeteors(float seconds);
void DrawMeteors();
