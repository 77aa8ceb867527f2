// What the other folders share of the per-frame world update's state (app/world_update.h): the
// development shortcuts' frame stepping, the end of a level, the level sounds held back at a level's
// start, the totem drain a raised or lowered totem forgives, and the update's own state as a view.
//
// Application thread only.
#pragma once
#include <cstdint>

// The development shortcuts' frame stepping: 0 runs, 2 holds the simulation (the world is still
// drawn, as under a menu), 1 lets one frame through and then holds.
enum FrameStep : int32_t { FRAME_STEP_RUN = 0, FRAME_STEP_ONE = 1, FRAME_STEP_HOLD = 2 };
extern int32_t FrameStepMode;

// Ends the current level once (the level start clears the finished flag).
void FinishLevel(bool won);
void FinishLevelWon();
void FinishLevelLost();
// The level start's part of it: the next FinishLevel counts again.
void ClearLevelFinished();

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
