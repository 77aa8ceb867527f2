// The effect sequencer: it plays effect scripts (render/vfx_script.h). Game code starts a running
// copy of a script, an instance, at a world position and optionally bound to a game object, and
// addresses it by the returned index. Twice a frame every instance's clock advances by the frame
// time; a block fires when the clock crosses its start and ends when it crosses its end. Blocks
// show particle emitters, ribbons, flares and development models, play and stop sounds, set
// shader parameters, jump the clock or act on what an earlier block started.
//
// Tables are fixed: 256 script slots (0 the parse scratch, 1 the development host's live script),
// 1,024 instance slots, 64 sound pairs and 128 active sounds. Instance 0 previews the live script
// and is never deleted automatically; other instances are deleted once finished (nothing ahead,
// nothing alive). Every instance call takes a negative index (a refused start) and does nothing.
//
// Headless, advancing, firing, sounds and deletion run as they do on screen; only the drawing of
// models, ribbons, flares and the overlay is skipped. A SHOWGEO block draws the models of a group
// the development host sent (its argument numbers the group), and the sequencer's development
// shortcuts answer only while the development aids are on ("DevLinkHost", docs/CONFIGURATION.md).
//
// Application thread only.
#pragma once
#include <cstdint>

#include "render/vfx_script.h"

constexpr int SEQUENCER_SCRIPT_SLOTS = 256;
constexpr int SEQUENCER_INSTANCE_COUNT = 1024;
constexpr int SEQUENCER_SOUND_PAIRS = 64;
constexpr int SEQUENCER_ACTIVE_SOUNDS = 128;
constexpr int SEQUENCER_LIVE_SCRIPT = 1;
constexpr int SEQUENCER_PREVIEW_SLOTS = 64;
constexpr float VFX_NO_POSITION = 1e23f;        // written into x at creation
constexpr float VFX_POSITION_UNSET = 1e22f;     // x at or above it: no position
constexpr float VFX_STOPPED_TIME = -100.0f;
constexpr uint32_t VFX_TIME_DISARMED = 0x713E5709u;
constexpr uint32_t VFX_NO_SOUND = 0xFFFF;
constexpr uint32_t VFX_NO_RIBBON = 0xFFFFFFFFu;  // -1
constexpr float VFX_FINISHED_AFTER = 0.2f;
constexpr int VFX_LOOPING_EVENTS = 11;
extern const uint32_t VfxLoopingEvents[VFX_LOOPING_EVENTS];

extern float VisualiserForceDebugDisplay;

struct SequenceInstance {
  float position[4];  // x at or above 1e22: no position (follows the camera focus until drawn)
  void* owner;
  int32_t slotCount;
  float* slots;  // slotCount x 4 floats
  float time;
  uint32_t* handles;  // one a block
  uint32_t* active;   // one a block
  int32_t blocksAllocated;
  int32_t scriptIndex;
};

// The bone callbacks are installed at start-up through SetAttachmentResolver and its kin
// (frame/svc_boot.h); unset ones make the feature inert. The parser's BONE lines ask this:
// the binding word for (script, attachment type, animation name hash, bone name), 0 for none.
uint32_t ResolveVfxBone(int32_t script, const char* type, uint32_t animationHash, const char* bone);

class Sequencer {
 public:
  // The instance's index, -1 when no slot is free. Blocks starting at 0 fire before it returns.
  int32_t StartInstance(int32_t script, const float* position, void* owner);
  // The slot or -1; slotCount negative: the script's own count.
  int32_t CreateInstance(int32_t script, void* owner, int32_t slotCount);
  // Runs the stop action of every active block and freezes the clock at -100.
  int32_t StopInstance(int32_t instance);
  int32_t DeleteInstance(int32_t instance);
  float GetInstanceTime(int32_t instance);
  // Sets the running time to time - 0.1.
  void SetInstanceTime(int32_t instance, float time);
  void SetInstancePosition(int32_t instance, const float* position);
  int32_t AdjustInstance(int32_t instance, float widthScale, float heightScale, uint32_t colour, int32_t flag);
  // True while the slot holds a live instance of the script started for the owner. An instance
  // that has run to its end is freed by the update and its slot handed to the next start: an owner
  // that keeps the index past its effect's end asks this before it stops or deletes it.
  bool IsInstanceOf(int32_t instance, const void* owner, int32_t script);
  void UpdateInstances(float seconds);
  void RenderInstances(float seconds);
};

// Stops and forgets the instance; a negative index is returned unchanged (the caller's "none").
int32_t VfxDeleteInstance(int32_t instance);
Sequencer& GetSequencer();
// Once a frame after the world is drawn.
void UpdateSequencer(float seconds);
float GetSequencerTime();
void SetSequencerDebugLevel(int32_t level);

// ---- what the script parser and tests use ----
VfxScript* GetVfxScript(int32_t index);  // null for an empty slot
int32_t GetVfxScriptCount();
// The slot holding the key (from 1 up), or -1.
int32_t FindVfxScript(uint32_t key);
SequenceInstance* GetSequenceInstance(int32_t index);  // null for an empty slot
int32_t GetSequenceInstanceHigh();
// Rewinds every live instance of the script, clears their positions and empties the script.
void PrepareVfxScriptReload(int32_t index);
// Copies the scratch script's blocks into the key's slot (a new one when the key is new); the
// slot, or 0 when no slot is left.
int32_t StoreVfxScript(uint32_t key);
// A new sound pair's index, or -1 (one log line) when all 64 are taken.
int32_t AddVfxSoundPair(uint32_t playEvent, uint32_t stopEvent);
int32_t GetActiveSoundCount();
