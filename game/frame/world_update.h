// The per-frame world update: the online pump, the boot gate, the simulation in one fixed order,
// the world's draw passes in one fixed order and the services after them; with the small
// mechanisms that live in it (auto-save, the first-house card, the ageing of disaster and wonder
// events, meteors, the enemy-totem belief drain, floating numbers, the reaction to reloaded data
// tables, the release of level sounds), the end of a level and the card and commandment indexes.
//
// Everything runs whether or not anything is drawn: the draw passes skip their drawing headless,
// and a pass that also updates what it draws (trees and rocks near the focus, burn levels, plot
// ticks, mined gems, navigation groups) runs that update first, so the simulation is the same
// with drawing off.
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
constexpr int32_t HUD_EVENT_GEM_SPEND = 6;
constexpr int COMMANDMENT_INDEX_MAX = 34;  // the rows and two "noData" entries

// The development shortcuts' frame stepping: 0 runs, 2 holds the simulation (the world is still
// drawn, as under a menu), 1 lets one frame through and then holds.
enum FrameStep : int32_t { FRAME_STEP_RUN = 0, FRAME_STEP_ONE = 1, FRAME_STEP_HOLD = 2 };
extern int32_t FrameStepMode;

void UpdateFrame(float seconds);

// Ends the current level once (the level start clears the finished flag).
void FinishLevel(bool won);
void FinishLevelWon();
void FinishLevelLost();
// The level start's part of it: the next FinishLevel counts again.
void ClearLevelFinished();

void RebuildCardIndex();
// The boot table row of the card, -1 when the index has none.
int32_t FindCardRow(uint32_t cardHash);
// Indexes the "Commandments Info" rows by their type text.
void RebuildCommandmentIndex();
// The first row of the type ("noData" finds the rows without one), -1 when none.
int32_t FindCommandmentRow(const char* type);

void UpdateAutoSave(float seconds);
void UpdateFirstHouseCard(float seconds);
void UpdateMeteors(float seconds);
void DrawMeteors();
// The belief that the raised totem owes and the frame has not charged yet is forgiven (the totem
// was raised or lowered).
void ClearTotemBeliefLoss();

// The level start holds level sounds back (only categories 1 to 3 play) until more than
// LEVEL_SOUND_HOLD_FRAMES frames and the release time have passed; the frame then lets every
// category play and, for a fresh world, posts the level's start sound at the camera.
struct LevelSoundHold {
  int32_t pending;
  int32_t frames;
  float releaseTime;  // game seconds
  int32_t freshWorld;
};
extern LevelSoundHold gLevelSoundHold;

// What a test reads of the update's own state.
struct WorldUpdateView {
  float autoSaveCountdown;
  float totemDrain;
  bool levelFinished;
  bool devStatusOwed;
  int32_t waterParity;
};
WorldUpdateView GetWorldUpdateView();
