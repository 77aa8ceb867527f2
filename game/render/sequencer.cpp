/*
 * Plays timed effect scripts. A script is an array of blocks with start and end times; an instance
 * holds its own clock plus a handle, an active flag and parameter slots for the script's blocks.
 * As the clock passes a block's start, fireBlock makes or changes something (emitter, ribbon,
 * flare, sound), and passing its end runs finishBlock. UpdateSequencer drives the frame:
 * shortcuts, then clocks, then the render pass, then the release of received models. State sits in
 * g_seq, built on first use by ensureBuilt and emptied by resetSequencer. A reload goes through
 * PrepareVfxScriptReload first and StoreVfxScript after.
 */
#include "render/sequencer.h"

#include <cstring>

#include "frame/bitmap_font.h"
#include "frame/dev_link.h"
#include "frame/game_clock.h"
#include "frame/game_log.h"
#include "frame/frame_state.h"
#include "frame/game_reset.h"
#include "frame/hashes.h"
#include "frame/keyboard.h"
#include "frame/resource_classes.h"
#include "frame/svc_boot.h"
#include "frame/svc_render.h"
#include "frame/tunables.h"
#include "frame/world.h"
#include "frame/world_update_state.h"
#include "gui/gui_settings.h"
#include "gx/gx.h"
#include "input/camera.h"
#include "qxcrt/qxcrt.h"
#include "qxcrt/zyr_api.h"
#include "render/particles.h"
#include "render/sound.h"
#include "render/vfx_draw.h"
#include "resources/resmanager.h"

AUTOREG(VisualiserForceDebugDisplay, 0.0f);

// Play events that get a sound record and can be stopped later. An event missing from this list is
// handled as a one-shot: its game object is freed right after the post and its stop event is not
// sent.
const uint32_t VfxLoopingEvents[VFX_LOOPING_EVENTS] = {0x0A7AD6BEu, 0x3235FB29u, 0x4ABE7072u, 0x76EEAA04u,
                                                       0x7DFD3816u, 0x87F51579u, 0x9AF4158Fu, 0x9B2BD2A0u,
                                                       0xB7497E58u, 0xB9409603u, 0xE9338795u};

namespace {

// Ends the free list of sound records. Record indices share its 16 bits, so
// SEQUENCER_ACTIVE_SOUNDS must stay below 65535.
constexpr uint16_t kNoNode = 0xFFFF;
constexpr int32_t kSoundCategory = 3;
constexpr int32_t kFreeBytesProperty = 2;
constexpr int32_t kLargestFreeProperty = 4;
constexpr float kBytesPerMb = 1048576.0f;
constexpr float kOverlayScale = 0.75f;
constexpr uint32_t kOverlayWhite = 0xFFFFFFFFu;
constexpr uint32_t kOverlayMemoryColour = 0xFFFFC0C0u;
constexpr float kGroundStep = 0.3f;

// The events of one PLAYSOUND entry; a block names its pair by index through its argument field.
struct SoundPair {
  uint32_t play, stop;
};
// A looping sound that is still playing. Its index in the sounds array is the handle the block
// keeps, and next means something only while the record is free.
struct ActiveSound {
  uint32_t play, stop;
  int32_t* object;
  uint16_t next;  // free list
  bool used;
};

// Everything the sequencer remembers between calls. Script slot 0 is the scratch script that
// StoreVfxScript copies from. Instances at or above instanceHigh are empty, and those below it may
// have holes, so every walk tests for null.
struct SequencerState {
  bool built;
  VfxScript* scripts[SEQUENCER_SCRIPT_SLOTS];
  SequenceInstance* instances[SEQUENCER_INSTANCE_COUNT];
  int32_t scriptCount;
  int32_t instanceHigh;
  SoundPair pairs[SEQUENCER_SOUND_PAIRS];
  int32_t pairCount;
  bool pairsFullReported;
  ActiveSound sounds[SEQUENCER_ACTIVE_SOUNDS];
  uint16_t freeSound;
  int32_t activeSounds;
  int32_t debugLevel;
  bool debugKeysBound;
  int32_t debugKeys[4];
  AttachmentResolver boneLookup;
  AttachmentPositionCallback bonePosition;
  AttachmentTimeCallback boneTime;
};
// Constant initialisation means no constructor runs at startup, so the state is already zeroed for
// code that reaches it early; what needs memory waits for ensureBuilt.
constinit SequencerState g_seq{};
Sequencer g_sequencer;

// The active flags and slots point into the block that handles owns, so one free releases all
// three, and all three must be cleared together.
void freeInstanceWords(SequenceInstance* inst) {
  qxcrt::free(inst->handles);
  inst->handles = nullptr;
  inst->active = nullptr;
  inst->slots = nullptr;
}

// Accepts null because resetSequencer passes every slot, filled or not.
void freeScript(VfxScript* script) {
  if (!script) return;
  qxcrt::free(script->blocks);
  qxcrt::free(script);
}

void resetSequencer() {
  // Ribbons and emitters belong to tables that reset themselves; only our own memory goes here.
  for (SequenceInstance*& inst : g_seq.instances) {
    if (!inst) continue;
    freeInstanceWords(inst);
    qxcrt::free(inst);
  }
  for (VfxScript*& script : g_seq.scripts) freeScript(script);
  // Clears built as well, so the next call builds the scratch and live scripts anew. The
  // attachment callbacks, sound pairs and debug key bindings are gone too and must be set again.
  g_seq = SequencerState{};
}
GAME_RESET_HOOK(Sequencer, resetSequencer);

// Returns null with nothing left allocated when either allocation fails. The new script has a
// blockCount of 0 and is not valid, so its instances stand still until StoreVfxScript fills it.
VfxScript* newScript(uint32_t key, int32_t capacity) {
  auto* script = static_cast<VfxScript*>(qxcrt::calloc(1, sizeof(VfxScript)));
  if (!script) return nullptr;
  script->blocks = static_cast<VfxBlock*>(qxcrt::calloc(static_cast<size_t>(capacity), sizeof(VfxBlock)));
  if (!script->blocks) {
    qxcrt::free(script);
    return nullptr;
  }
  script->blockCapacity = capacity;
  script->key = key;
  for (int32_t i = 0; i < capacity; ++i) ResetVfxBlock(script->blocks[i]);
  return script;
}

// Chains the records 0, 1, 2 and so on, with the last one pointing at kNoNode, so playSound takes
// the lowest record first.
void initSoundRecords() {
  for (int i = 0; i < SEQUENCER_ACTIVE_SOUNDS; ++i) {
    g_seq.sounds[i] = ActiveSound{};
    g_seq.sounds[i].next = static_cast<uint16_t>(i + 1 < SEQUENCER_ACTIVE_SOUNDS ? i + 1 : kNoNode);
  }
  g_seq.freeSound = 0;
  g_seq.activeSounds = 0;
}

// Built on first use rather than by a static initialiser: it allocates.
void ensureBuilt() {
  if (g_seq.built) return;
  // Must be set before the work below: CreateInstance calls ensureBuilt itself and would otherwise
  // recurse without end.
  g_seq.built = true;
  g_seq.scripts[0] = newScript(0, VFX_SCRATCH_BLOCKS);
  g_seq.scripts[SEQUENCER_LIVE_SCRIPT] = newScript(SEQUENCER_LIVE_SCRIPT, VFX_SCRATCH_BLOCKS);
  g_seq.scriptCount = 2;
  initSoundRecords();
  // The preview instance is the first one created, so it takes slot 0, which the Ctrl+R shortcut
  // replays. It gets a fixed number of slots because its script has no blocks yet to count them
  // from.
  g_sequencer.CreateInstance(SEQUENCER_LIVE_SCRIPT, nullptr, SEQUENCER_PREVIEW_SLOTS);
}

VfxScript* scriptOf(const SequenceInstance& inst) {
  return inst.scriptIndex >= 0 && inst.scriptIndex < SEQUENCER_SCRIPT_SLOTS ? g_seq.scripts[inst.scriptIndex]
                                                                            : nullptr;
}

// The handle word a block's command reads as "nothing made yet".
uint32_t noneHandle(int32_t command) {
  if (command == VFX_SHOWRIBBON) return VFX_NO_RIBBON;
  // Sound record 0 is a real handle, so the zero that calloc leaves cannot stand for "no sound".
  if (command == VFX_PLAYSOUND) return VFX_NO_SOUND;
  return 0;
}

// Reads the total off the last block alone, which holds as long as slot bases rise in block order.
// A last block with base 5 and 2 parameters gives 7 slots.
int32_t scriptSlotCount(const VfxScript* script) {
  if (!script || script->blockCount <= 0) return 0;
  const VfxBlock& last = script->blocks[script->blockCount - 1];
  return last.slotBase + last.paramCount;
}

// One zeroed allocation for the handles, active flags and parameter slots. Handles start at
// their command's "none", so an action aimed at a block that never fired finds nothing to free.
bool sizeInstance(SequenceInstance& inst, const VfxScript* script) {
  const int32_t blocks = script ? script->blockCount : 0;
  // An instance that already had memory loses its slot count here, while a new one keeps the count
  // CreateInstance chose. The old handles are dropped without ending what they refer to, so
  // callers finish the blocks first.
  if (inst.handles) {
    freeInstanceWords(&inst);
    inst.slotCount = 0;
  }
  // Two words per block and four floats per slot. With 3 blocks and 2 slots that is 14 words:
  // handles in 0 to 2, active flags in 3 to 5, slots in 6 to 13.
  const size_t words = 2u * static_cast<size_t>(blocks) + 4u * static_cast<size_t>(inst.slotCount);
  // At least one word is requested, so handles is not null even for a script without blocks; a
  // null handles pointer means the instance has no memory.
  auto* memory = static_cast<uint32_t*>(qxcrt::calloc(words ? words : 1, sizeof(uint32_t)));
  if (!memory) {
    LogPrint(LOG_SEQUENCER, "*** SequenceInstance memory allocation error requesting space for %d blocks", blocks);
    inst.blocksAllocated = 0;
    inst.slotCount = 0;
    return false;
  }
  inst.handles = memory;
  inst.active = memory + blocks;
  inst.slots = reinterpret_cast<float*>(memory + 2 * blocks);
  inst.blocksAllocated = blocks;
  for (int32_t i = 0; i < blocks; ++i) inst.handles[i] = noneHandle(script->blocks[i].command);
  return true;
}

// The target's own command, or VFX_NONE when the block names no target.
int32_t targetCommand(const VfxScript& script, const VfxBlock& b) {
  return b.target >= 0 && b.target < script.blockCount ? script.blocks[b.target].command : VFX_NONE;
}

// The command that a targeted command acts on; a name that leads to a block of another kind finds
// nothing there to act on, rather than reading its handle as something it is not.
int32_t wantedTarget(int32_t command) {
  switch (command) {
    case VFX_UPDATERIBBON:
    case VFX_STOPRIBBON:
      return VFX_SHOWRIBBON;
    case VFX_UPDATEPTC:
    case VFX_STOPPTC:
    case VFX_RESTARTPTC:
      return VFX_SHOWPTC;
    case VFX_UPDATEFLARE:
    case VFX_STOPFLARE:
      return VFX_SHOWFLARE;
    case VFX_STOPSOUND:
      return VFX_PLAYSOUND;
    default:
      return VFX_NONE;
  }
}

// ---- development shortcuts ----

constexpr int32_t kKeyR = 40;
constexpr int32_t kKeyZ = 48;
constexpr uint32_t kDevRequestLiveScript = 0x1000008u;  // a status message of 8 bytes

// Shift+R asks the host for the live script again, Ctrl+R replays it, Z steps the simulation one
// frame and Shift+Z holds it. Bound on first use, so a run without the development setting never
// takes the keys from the player. Shift+Z while held lets the simulation run again: without that a
// hold would last for the rest of the run.
void rewindInstance(SequenceInstance& inst);

void developmentShortcuts() {
  if (!IsDevelopmentSettingOn()) return;
  if (!g_seq.debugKeysBound) {
    g_seq.debugKeysBound = true;
    g_seq.debugKeys[0] = RegisterDebugKey(kKeyR, true, false, false);
    g_seq.debugKeys[1] = RegisterDebugKey(kKeyR, false, true, false);
    g_seq.debugKeys[2] = RegisterDebugKey(kKeyZ, false, false, false);
    g_seq.debugKeys[3] = RegisterDebugKey(kKeyZ, true, false, false);
  }
  if (IsDebugKeyPressed(g_seq.debugKeys[0])) SendDevHostRequest(kDevRequestLiveScript, 1);
  // Slot 0 holds the preview instance that ensureBuilt makes.
  if (IsDebugKeyPressed(g_seq.debugKeys[1]) && g_seq.instances[0]) rewindInstance(*g_seq.instances[0]);
  if (IsDebugKeyPressed(g_seq.debugKeys[2])) FrameStepMode = FRAME_STEP_ONE;
  if (IsDebugKeyPressed(g_seq.debugKeys[3]))
    FrameStepMode = FrameStepMode == FRAME_STEP_HOLD ? FRAME_STEP_RUN : FRAME_STEP_HOLD;
}

// Every model of a group the development host sent, turned about the vertical by the block's
// rotation in degrees, placed at the block's position and scaled by its scale.
void drawReceivedModels(CQxResGroup* group, const VfxBlock& b, const float* position) {
  CQxResList* models = group->GetList("CQxModel");
  if (!models || !gResourceClassLink->renderModel) return;
  CQxMat m;
  m.SetAxisAngle(0, 0, 1, b.rotate * 0.017453292f);
  // Scaling comes before the translation is written, so the position stays unscaled.
  for (float& e : m.m) e *= b.scale;
  m.tx = position[0];
  m.ty = position[1];
  m.tz = position[2];
  // The caller's model matrix is put back after the loop, so later drawing is not moved by this
  // block.
  const CQxMat before = QxGx().modelMatrix;
  QxGxSetModelMatrix(m);
  for (int32_t i = 0; i < models->m_resources.Length(); ++i)
    if (models->m_resources[i]) gResourceClassLink->renderModel(models->m_resources[i]);
  QxGxSetModelMatrix(before);
}

// ---- positions and tints ----

void focusPoint(float* fx, float* fy) {
  *fx = G ? G->cameraFocusX : 0.0f;
  *fy = G ? G->cameraFocusY : 0.0f;
}

// Chooses between three origins: the block's bone if a position callback is set, the camera focus
// while the instance has no position, else the instance's own position. With the focus at (10, 20)
// and an offset of (2, 0, 1), the result is (12, 20) at the land height of that point plus 1.
void blockPosition(const VfxBlock& b, const SequenceInstance& inst, float* out) {
  const float ox = b.offset[0] + b.addOffset[0];
  const float oy = b.offset[1] + b.addOffset[1];
  const float oz = b.offset[2] + b.addOffset[2];
  if (b.bone && g_seq.bonePosition) {
    const float offset[4] = {ox, oy, oz, 0};
    // The output starts as the plain offset, so a callback that writes nothing still leaves
    // defined values.
    std::memcpy(out, offset, sizeof offset);
    g_seq.bonePosition(static_cast<int32_t>(b.bone), offset, inst.owner, out);
    return;
  }
  if (inst.position[0] >= VFX_POSITION_UNSET) {
    float fx, fy;
    focusPoint(&fx, &fy);
    out[0] = fx + ox;
    out[1] = fy + oy;
    out[2] = GetLandHeight(out[0], out[1], 0) + oz;
    out[3] = 0;
    return;
  }
  out[0] = inst.position[0] + ox;
  out[1] = inst.position[1] + oy;
  out[2] = inst.position[2] + oz;
  out[3] = inst.position[3];
}

// A plain colour is returned as it is; a ground reference is looked up in the land under the
// effect. A reference of 0xFFFFFF02 is -254 as a signed number, so n is 2 and the lookup point is
// raised by 2.1 * 0.3 = 0.63. Only the low 24 bits of the looked-up entry are kept.
uint32_t evaluateTint(const VfxBlock& b, const float* position) {
  if (!IsGroundColourReference(b.tint)) return b.tint;
  const int32_t n = static_cast<int32_t>(b.tint) + 256;
  const float raised[4] = {position[0], position[1], position[2] + (static_cast<float>(n) + 0.1f) * kGroundStep,
                           position[3]};
  return static_cast<uint32_t>(GetHeightLevelEntry(raised)) & 0xFFFFFFu;
}

// ---- sounds ----

bool isLooping(uint32_t event) {
  for (uint32_t e : VfxLoopingEvents)
    if (e == event) return true;
  return false;
}

// Returns a record index for a looping sound, and VFX_NO_SOUND for a one-shot or when nothing
// could be played.
uint32_t playSound(const VfxBlock& b, const float* position) {
  if (b.argument < 0 || b.argument >= g_seq.pairCount) return VFX_NO_SOUND;
  const SoundPair pair = g_seq.pairs[b.argument];
  const uint16_t index = g_seq.freeSound;
  // Tested before anything is posted, because a loop started without a record could not be
  // stopped. One-shots are held back by a full pool too.
  if (index == kNoNode) return VFX_NO_SOUND;
  int32_t* object = SoundAllocGameObject();
  if (!object) return VFX_NO_SOUND;
  SoundPostEventOnObject(pair.play, position, kSoundCategory, object, 0);
  if (!isLooping(pair.play)) {
    // A one-shot needs no stop, so its object goes back at once and the record at the head of the
    // free list stays free.
    SoundFreeGameObject(object);
    return VFX_NO_SOUND;
  }
  ActiveSound& record = g_seq.sounds[index];
  g_seq.freeSound = record.next;
  record = ActiveSound{pair.play, pair.stop, object, kNoNode, true};
  ++g_seq.activeSounds;
  return index;
}

void stopSound(uint32_t handle) {
  // The used test makes a second stop of the same handle harmless; without it the record would
  // enter the free list twice.
  if (handle >= static_cast<uint32_t>(SEQUENCER_ACTIVE_SOUNDS) || !g_seq.sounds[handle].used) return;
  ActiveSound& record = g_seq.sounds[handle];
  SoundPostEventOnObject(record.stop, nullptr, kSoundCategory, record.object, 0);
  SoundFreeGameObject(record.object);
  // The object is released above, before this wipes the only pointer to it. The record then goes
  // to the head of the free list and is the next one handed out.
  record = ActiveSound{};
  record.next = g_seq.freeSound;
  g_seq.freeSound = static_cast<uint16_t>(handle);
  --g_seq.activeSounds;
}

// ---- block actions ----

void finishBlock(SequenceInstance& inst, VfxScript& script, int32_t i, bool stop);

// Runs the start action of block i. Commands that act on another block reach it through
// targetHandle, which is null unless the target has the matching command.
void fireBlock(SequenceInstance& inst, VfxScript& script, int32_t i) {
  VfxBlock& b = script.blocks[i];
  uint32_t& handle = inst.handles[i];
  // A block that fires again while still active (a clock jumped back) ends first, so what it
  // made is not left behind in the ribbon table or the sound pool.
  if (inst.active[i]) finishBlock(inst, script, i, false);
  inst.active[i] = 1;
  const int32_t targetIs = targetCommand(script, b);
  const bool hasTarget = targetIs != VFX_NONE;
  // SETSP accepts a target of any command, so it tests hasTarget instead of this pointer.
  uint32_t* targetHandle = hasTarget && targetIs == wantedTarget(b.command) ? &inst.handles[b.target] : nullptr;
  float position[4];
  switch (b.command) {
    case VFX_SHOWPTC:
      if (b.emitter) {
        blockPosition(b, inst, position);
        // The block's loop flag is passed as the emitter's restart argument.
        handle = StartParticleEmitter(b.emitter, position, b.scale, b.startTime, (b.flags & VFX_FLAG_RANDOM) != 0,
                                      (b.flags & VFX_FLAG_LOOP) != 0, (b.flags & VFX_FLAG_WINDMODIFY) != 0);
        SetParticleEmitterInfinite(handle, (b.flags & VFX_FLAG_INFINITE) != 0);
        if (b.tint != VFX_NO_TINT) SetParticleEmitterTint(handle, evaluateTint(b, position), b.tintStrength);
      }
      break;
    case VFX_TIME:
      // The jump takes effect from the next advance, since advanceInstance goes on comparing the
      // remaining blocks with the times it has already read. StopInstance leaves the handle
      // disarmed, which keeps the block from moving the clock.
      if (handle != VFX_TIME_DISARMED) inst.time = b.jumpTime;
      break;
    case VFX_SHOWRIBBON: {
      blockPosition(b, inst, position);
      RibbonParams params = b.ribbon;
      params.tint = evaluateTint(b, position);
      const int32_t ribbon = CreateRibbon(position, params);
      handle = static_cast<uint32_t>(ribbon);
      // Without a binding of its own the ribbon takes the graphics module's default program.
      SetRibbonShader(ribbon, b.ribbon.binding);
      break;
    }
    case VFX_UPDATERIBBON:
      if (targetHandle) {
        RibbonParams params = b.ribbon;
        // Without a tint of its own the update passes on the tint stored in the block's ribbon
        // parameters.
        if (b.tint != VFX_NO_TINT) {
          blockPosition(b, inst, position);
          params.tint = evaluateTint(b, position);
        }
        SetRibbonParams(static_cast<int32_t>(*targetHandle), params);
      }
      break;
    case VFX_STOPRIBBON:
      if (targetHandle) {
        // The target's handle is cleared along with the ribbon, so the target's own end does not
        // free it again and isFinished no longer waits for it.
        FreeRibbon(static_cast<int32_t>(*targetHandle));
        *targetHandle = VFX_NO_RIBBON;
      }
      break;
    case VFX_UPDATEPTC:
      if (targetHandle && b.tint != VFX_NO_TINT) {
        blockPosition(b, inst, position);
        SetParticleEmitterTint(*targetHandle, evaluateTint(b, position), b.tintStrength);
      }
      break;
    case VFX_STOPPTC:
      // The target keeps its handle, so a later RESTARTPTC can find the emitter, and isFinished
      // still waits while it is alive.
      if (targetHandle) StopParticleEmitter(*targetHandle);
      break;
    case VFX_RESTARTPTC:
      if (targetHandle) {
        RestartParticleEmitter(*targetHandle);
        // Set again after the restart, from the flags of the block that made the emitter and not
        // from those of this block.
        SetParticleEmitterInfinite(*targetHandle, (script.blocks[b.target].flags & VFX_FLAG_INFINITE) != 0);
      }
      break;
    case VFX_SHOWFLARE:
      // A flare is no object elsewhere: 1 just means "on", and the render pass draws it while the
      // block is active and the handle is not zero.
      handle = 1;
      break;
    case VFX_STOPFLARE:
      if (targetHandle) *targetHandle = 0;
      break;
    case VFX_SETSP: {
      if (!hasTarget || b.spParam < 0) break;
      // Slots are numbered across the whole script. A target with slotBase 3 and spParam 1 gives
      // slot 4, whose four floats start at index 16.
      const int32_t slot = script.blocks[b.target].slotBase + b.spParam;
      // Slots are dropped when a reload resized the instance; a write past them would land in
      // another instance's memory.
      if (slot < 0 || slot >= inst.slotCount) break;
      float* values = inst.slots + 4 * slot;
      if (b.spValues[0] == VFX_CODE_RANDOM_PER_INSTANCE)
        values[0] = RandomRange(0.0f, 1.0f);
      else
        std::memcpy(values, b.spValues, sizeof b.spValues);
      break;
    }
    case VFX_PLAYSOUND:
      blockPosition(b, inst, position);
      handle = playSound(b, position);
      break;
    case VFX_STOPSOUND:
      if (targetHandle && *targetHandle != VFX_NO_SOUND) {
        stopSound(*targetHandle);
        *targetHandle = VFX_NO_SOUND;
      }
      break;
    default:
      break;
  }
}

// The end action (stop false) or the stop action of an active block.
void finishBlock(SequenceInstance& inst, VfxScript& script, int32_t i, bool stop) {
  // Keeps the end action to once per firing, whichever comes first: the end time, a stop, a rewind
  // or a second start.
  if (!inst.active[i]) return;
  uint32_t& handle = inst.handles[i];
  switch (script.blocks[i].command) {
    case VFX_SHOWPTC:
      // A stop interrupts the emitter through StopParticleEmitter, while a normal end kills it.
      // The handle is cleared in both cases, so isFinished does not wait for a stopped emitter.
      if (stop)
        StopParticleEmitter(handle);
      else if (handle)
        KillParticleEmitter(handle);
      handle = 0;
      break;
    case VFX_TIME:
      handle = stop ? VFX_TIME_DISARMED : 0;
      break;
    case VFX_SHOWRIBBON:
      FreeRibbon(static_cast<int32_t>(handle));
      handle = VFX_NO_RIBBON;
      break;
    case VFX_PLAYSOUND:
      if (handle != VFX_NO_SOUND) stopSound(handle);
      handle = VFX_NO_SOUND;
      break;
    default:
      handle = 0;
      break;
  }
  inst.active[i] = 0;
}

// Moves one clock by dt and runs the blocks it passed, in script order and not in order of time.
// An instance whose script is being reloaded is not valid and stands still.
void advanceInstance(SequenceInstance& inst, float dt) {
  VfxScript* script = scriptOf(inst);
  if (!script || !script->valid) return;
  // The script may have changed its number of blocks since the memory was made; the loops below
  // index the handles by the script's count.
  if (inst.blocksAllocated != script->blockCount || !inst.handles) {
    if (!sizeInstance(inst, script)) return;
  }
  const float prev = inst.time;
  // StartInstance advances by 0 and wants blocks with start 0 to fire at once. The nudge makes the
  // test 0 <= 0 < 0.0001 true, and the next step begins at 0.0001, so they do not fire twice.
  if (dt == 0 && inst.time == 0) dt = 0.0001f;
  // A clock at -1 or below stands still; one between -1 and 0 runs up normally.
  if (inst.time > -1) inst.time += dt;
  if (g_seq.boneTime) {
    for (int32_t i = 0; i < script->blockCount; ++i) {
      if (!script->blocks[i].bone) continue;
      const float t = g_seq.boneTime(static_cast<int32_t>(script->blocks[i].bone), inst.owner);
      // An answer of 1e22 or more leaves the clock alone. When several blocks have bones, the last
      // usable answer wins.
      if (t < 1e22f) inst.time = t;
    }
  }
  const float now = inst.time;
  for (int32_t i = 0; i < script->blockCount; ++i) {
    const VfxBlock& b = script->blocks[i];
    // The lower bound counts and the upper does not, so steps that follow each other hit a start
    // once. With steps 0.10 to 0.12 and 0.12 to 0.14, a start of 0.12 fires in the second.
    if (prev <= b.start && b.start < now) fireBlock(inst, *script, i);
    // Tested after the start, so a block shorter than the step is made and ended in the same pass:
    // for a step from 1.00 to 1.05, start 1.01 and end 1.02 both lie inside.
    if (prev <= b.end && b.end < now) finishBlock(inst, *script, i, false);
  }
}

// Puts the clock at 0 and ends the active blocks with the end action, so emitters are killed
// rather than left to run out. Memory is resized only after that, because the handles are needed
// to end things.
void rewindInstance(SequenceInstance& inst) {
  inst.time = 0;
  VfxScript* script = scriptOf(inst);
  if (!script || !inst.handles) return;
  // The smaller of the two counts, because the script may have grown or shrunk since the instance
  // was sized; a larger index would leave one of the arrays.
  const int32_t n = inst.blocksAllocated < script->blockCount ? inst.blocksAllocated : script->blockCount;
  for (int32_t i = 0; i < n; ++i) finishBlock(inst, *script, i, false);
  if (inst.blocksAllocated != script->blockCount) sizeInstance(inst, script);
}

// True once every block's start has been passed and nothing it made is left. A ribbon, flare or
// looping sound holds the instance until its handle is cleared; an emitter holds it only while it
// is alive.
bool isFinished(const SequenceInstance& inst) {
  if (inst.time < VFX_FINISHED_AFTER) return false;
  const VfxScript* script = scriptOf(inst);
  if (!script) return true;
  const int32_t n = inst.blocksAllocated < script->blockCount ? inst.blocksAllocated : script->blockCount;
  // A block fires once the clock has moved past its start; a clock standing on it still waits.
  for (int32_t i = 0; i < script->blockCount; ++i)
    if (inst.time <= script->blocks[i].start) return false;
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t h = inst.handles[i];
    switch (script->blocks[i].command) {
      case VFX_SHOWPTC:
        if (h && IsParticleEmitterAlive(h)) return false;
        break;
      case VFX_SHOWFLARE:
        if (h != 0) return false;
        break;
      case VFX_SHOWRIBBON:
        if (h != VFX_NO_RIBBON) return false;
        break;
      case VFX_PLAYSOUND:
        if (h != VFX_NO_SOUND) return false;
        break;
      default:
        break;
    }
  }
  return true;
}

// Releases memory only. What the blocks made must already be gone: DeleteInstance rewinds first
// and UpdateInstances waits for isFinished.
void freeInstance(int32_t n) {
  SequenceInstance* inst = g_seq.instances[n];
  freeInstanceWords(inst);
  qxcrt::free(inst);
  g_seq.instances[n] = nullptr;
}

// A negative number gives null without a log line, so the -1 of a failed creation can be passed
// on. A number too large or an empty slot is logged if a format is given, which must take one
// integer.
SequenceInstance* liveInstance(int32_t n, const char* errorFormat) {
  ensureBuilt();
  if (n < 0) return nullptr;
  SequenceInstance* inst = n < SEQUENCER_INSTANCE_COUNT ? g_seq.instances[n] : nullptr;
  if (!inst && errorFormat) LogPrint(LOG_SEQUENCER, errorFormat, n);
  return inst;
}

bool drawingOn() { return QxGxStarted() && QxGx().hardware; }

// A forced level above 0 overwrites the stored one and stays after the force returns to 0.
// Fractions are cut and large values capped: 3.7 gives 3, 20 gives 8, and 0.5 gives 0, which turns
// the display off.
void drawOverlay() {
  if (VisualiserForceDebugDisplay > 0)
    g_seq.debugLevel = VisualiserForceDebugDisplay < 8 ? static_cast<int32_t>(VisualiserForceDebugDisplay) : 8;
  if (g_seq.debugLevel == 0 || GlobalDebugInfoDisable != 0) return;
  DrawWarningMessages();
  BitmapFont* font = gFrame.NormalFont;
  DrawTextFormatted(font, 0, 0, kOverlayScale, kOverlayWhite, 0, -1, "ParticleCount: %d", GetParticleCount());
  DrawTextFormatted(font, 0, 28, kOverlayScale, kOverlayMemoryColour, 0, -1, "FreeMem: %1.2fmb (%1.2fmb LFB)",
                    static_cast<float>(zyrMemoryGetInt(kFreeBytesProperty)) / kBytesPerMb,
                    static_cast<float>(zyrMemoryGetInt(kLargestFreeProperty)) / kBytesPerMb);
  if (g_seq.debugLevel >= 2) DrawParticleEmitterList();
}

}  // namespace

// ---- the instance calls ----

int32_t Sequencer::CreateInstance(int32_t script, void* owner, int32_t slotCount) {
  ensureBuilt();
  if (script < 1 || script >= g_seq.scriptCount || !g_seq.scripts[script]) {
    if (script != 0) LogPrint(LOG_SEQUENCER, "ERROR: sequencer.CreateInstance: no script %d", script);
    return -1;
  }
  int32_t slot = -1;
  // Holes left by freed instances are filled first, so a number can come to mean a different
  // instance later.
  for (int32_t i = 0; i < g_seq.instanceHigh && slot < 0; ++i)
    if (!g_seq.instances[i]) slot = i;
  if (slot < 0) {
    if (g_seq.instanceHigh >= SEQUENCER_INSTANCE_COUNT) return -1;
    slot = g_seq.instanceHigh;
  }
  auto* inst = static_cast<SequenceInstance*>(qxcrt::calloc(1, sizeof(SequenceInstance)));
  if (!inst) return -1;
  const VfxScript* s = g_seq.scripts[script];
  // Only the first coordinate marks the position as unset; blockPosition and RenderInstances test
  // that one alone.
  inst->position[0] = VFX_NO_POSITION;
  inst->owner = owner;
  inst->scriptIndex = script;
  inst->slotCount = slotCount < 0 ? scriptSlotCount(s) : slotCount;
  if (!sizeInstance(*inst, s)) {
    qxcrt::free(inst);
    return -1;
  }
  g_seq.instances[slot] = inst;
  if (slot == g_seq.instanceHigh) ++g_seq.instanceHigh;
  return slot;
}

int32_t Sequencer::StartInstance(int32_t script, const float* position, void* owner) {
  const int32_t n = CreateInstance(script, owner, -1);
  if (n < 0) return -1;
  SequenceInstance& inst = *g_seq.instances[n];
  // Must come before the first advance, as blocks that start at 0 are placed during it. Without a
  // position they appear at the camera focus.
  if (position) std::memcpy(inst.position, position, sizeof inst.position);
  advanceInstance(inst, 0);
  return n;
}

// Runs the stop action on the active blocks and sets the clock to its stopped value. The slot is
// not freed here, and the result is 0 in every case.
int32_t Sequencer::StopInstance(int32_t n) {
  SequenceInstance* inst = liveInstance(n, "ERROR: sequencer.StopInstance(S32 n): m_pInstances[%d] is null");
  if (!inst) return 0;
  VfxScript* script = scriptOf(*inst);
  if (script && inst->handles) {
    const int32_t count = inst->blocksAllocated < script->blockCount ? inst->blocksAllocated : script->blockCount;
    for (int32_t i = 0; i < count; ++i) finishBlock(*inst, *script, i, true);
  }
  inst->time = VFX_STOPPED_TIME;
  return 0;
}

// Ends everything the instance made, then frees it. The answer is -1 in every case, so a caller
// can store it over the number it held.
int32_t Sequencer::DeleteInstance(int32_t n) {
  SequenceInstance* inst = liveInstance(n, "ERROR: sequencer.DeleteInstance(S32 n): m_pInstances[%d] is null");
  if (!inst) return -1;
  rewindInstance(*inst);
  freeInstance(n);
  return -1;
}

float Sequencer::GetInstanceTime(int32_t n) {
  SequenceInstance* inst = liveInstance(n, "ERROR: sequencer.GetInstanceTime(S32 nInstance): m_pInstances[%d] is null");
  return inst ? inst->time : 0.0f;
}

void Sequencer::SetInstanceTime(int32_t n, float time) {
  SequenceInstance* inst =
      liveInstance(n, "ERROR: sequencer.SetInstanceTime(S32 nInstance, F32 fTime): m_pInstances[%d] is null");
  // The clock lands 0.1 before the requested time: asking for 2.0 stores 1.9, so a block starting
  // at 2.0 is still ahead. Blocks that are jumped over are neither fired nor ended.
  if (inst) inst->time = time - 0.1f;
}

void Sequencer::SetInstancePosition(int32_t n, const float* position) {
  SequenceInstance* inst = liveInstance(n, nullptr);
  if (!inst || !position) return;
  // Copies the whole position, so the caller's array must be as long as the instance's, fourth
  // value included.
  std::memcpy(inst->position, position, sizeof inst->position);
  const VfxScript* script = scriptOf(*inst);
  if (!script || !inst->handles) return;
  const int32_t count = inst->blocksAllocated < script->blockCount ? inst->blocksAllocated : script->blockCount;
  for (int32_t i = 0; i < count; ++i) {
    if (!inst->active[i]) continue;
    if (script->blocks[i].command == VFX_SHOWPTC) MoveParticleEmitter(inst->handles[i], position);
    if (script->blocks[i].command == VFX_SHOWRIBBON) MoveRibbon(static_cast<int32_t>(inst->handles[i]), position);
  }
}

int32_t Sequencer::AdjustInstance(int32_t n, float widthScale, float heightScale, uint32_t colour, int32_t flag) {
  SequenceInstance* inst = liveInstance(
      n, "ERROR: sequencer.AdjustInstance(S32 n, F32 fWScale, F32 fHScale, F32 fAlphaScale): m_pInstances[%d] is null");
  if (!inst) return 0;
  const VfxScript* script = scriptOf(*inst);
  if (!script || !inst->handles) return 0;
  const int32_t count = inst->blocksAllocated < script->blockCount ? inst->blocksAllocated : script->blockCount;
  for (int32_t i = 0; i < count; ++i) {
    if (!inst->active[i]) continue;
    const VfxBlock& b = script->blocks[i];
    const uint32_t h = inst->handles[i];
    if (b.command == VFX_SHOWPTC) {
      // Scales from the block's own value, so repeated calls do not add up: a width of 2 on a
      // block scale of 1.5 gives 3 each time. A width of 0 or less keeps the present scale, and a
      // colour of 0 keeps the present tint.
      if (widthScale > 0) SetParticleEmitterScale(h, widthScale * b.scale);
      if (colour != 0) SetParticleEmitterTint(h, colour, 1.0f);
    } else if (b.command == VFX_SHOWRIBBON) {
      AdjustRibbon(static_cast<int32_t>(h), widthScale, heightScale, colour, flag);
    }
  }
  return 0;
}

// Lets the holder of a number check that it still means the same effect, since freed slots are
// reused. A null owner matches nothing.
bool Sequencer::IsInstanceOf(int32_t n, const void* owner, int32_t script) {
  const SequenceInstance* inst = liveInstance(n, nullptr);
  return inst && owner && inst->owner == owner && inst->scriptIndex == script;
}

void Sequencer::UpdateInstances(float seconds) {
  ensureBuilt();
  for (int32_t n = 0; n < g_seq.instanceHigh; ++n) {
    SequenceInstance* inst = g_seq.instances[n];
    if (!inst) continue;
    advanceInstance(*inst, seconds);
    advanceInstance(*inst, seconds);
    // The preview instance is kept when it has run out, so it can be replayed. Freeing inside the
    // walk is fine because it only empties the slot and leaves instanceHigh alone.
    if (inst->scriptIndex != SEQUENCER_LIVE_SCRIPT && isFinished(*inst)) freeInstance(n);
  }
}

void Sequencer::RenderInstances(float seconds) {
  ensureBuilt();
  float fx, fy;
  focusPoint(&fx, &fy);
  const float fz = GetLandHeight(fx, fy, 0);
  // Pinning and the clocks of ribbons and flares are the effects' own state: they move also when
  // nothing is drawn.
  const bool drawing = drawingOn();
  for (int32_t n = 0; n < g_seq.instanceHigh; ++n) {
    SequenceInstance* inst = g_seq.instances[n];
    if (!inst || !inst->handles) continue;
    // An instance without a position is pinned to the ground below the camera focus the first time
    // it gets here, and from then on no longer follows the camera.
    if (inst->position[0] >= VFX_POSITION_UNSET) {
      inst->position[0] = fx;
      inst->position[1] = fy;
      inst->position[2] = fz;
      inst->position[3] = 0;
    }
    VfxScript* script = scriptOf(*inst);
    if (!script) continue;
    const int32_t count = inst->blocksAllocated < script->blockCount ? inst->blocksAllocated : script->blockCount;
    for (int32_t i = 0; i < count; ++i) {
      if (!inst->active[i]) continue;
      VfxBlock& b = script->blocks[i];
      // A resize sets the slot count to 0, so the block then draws without parameters. A block
      // with base 2 and 3 parameters needs at least 5 slots.
      const bool slotsFit = b.paramCount > 0 && b.slotBase + b.paramCount <= inst->slotCount;
      const float* slots = slotsFit ? inst->slots + 4 * b.slotBase : nullptr;
      float position[4];
      if (b.command == VFX_SHOWRIBBON && inst->handles[i] != VFX_NO_RIBBON) {
        blockPosition(b, *inst, position);
        const int32_t ribbon = static_cast<int32_t>(inst->handles[i]);
        // Placed anew every frame, so a ribbon on a bone follows it.
        MoveRibbon(ribbon, position);
        if (drawing)
          DrawVfxRibbon(ribbon, seconds, slots, slotsFit ? b.paramCount : 0);
        else
          AdvanceRibbonClock(ribbon, seconds);
      } else if (b.command == VFX_SHOWGEO) {
        CQxResGroup* group = drawing ? GetReceivedModelGroup(b.argument + 1) : nullptr;
        if (!group) continue;
        blockPosition(b, *inst, position);
        drawReceivedModels(group, b, position);
      } else if (b.command == VFX_SHOWFLARE && inst->handles[i] != 0) {
        blockPosition(b, *inst, position);
        if (drawing)
          DrawVfxFlare(b.flare, position, slots, inst->time);
        else
          StepFlareFlicker(b.flare, seconds);
      }
    }
  }
  if (drawing) drawOverlay();
}

int32_t VfxDeleteInstance(int32_t instance) {
  if (instance < 0) return instance;
  return g_sequencer.DeleteInstance(instance);
}

Sequencer& GetSequencer() {
  ensureBuilt();
  return g_sequencer;
}

// The per-frame entry. Clocks move before drawing, so a block that fires this frame is also drawn
// this frame.
void UpdateSequencer(float seconds) {
  ensureBuilt();
  developmentShortcuts();
  g_sequencer.UpdateInstances(seconds);
  g_sequencer.RenderInstances(seconds);
  // Must follow the render pass, which draws models out of the received groups.
  ReleaseReceivedGroups();
}

float GetSequencerTime() { return GetGameTime(); }
void SetSequencerDebugLevel(int32_t level) { g_seq.debugLevel = level; }

void SetAttachmentResolver(AttachmentResolver resolver) { g_seq.boneLookup = resolver; }
void SetAttachmentPositionCallback(AttachmentPositionCallback callback) { g_seq.bonePosition = callback; }
void SetAttachmentTimeCallback(AttachmentTimeCallback callback) { g_seq.boneTime = callback; }

// Without a resolver the answer is 0, which blockPosition reads as "no bone".
uint32_t ResolveVfxBone(int32_t, const char* type, uint32_t animationHash, const char* bone) {
  // The script is no object with bones: the lookup finds the bone by the type's names alone.
  return g_seq.boneLookup ? static_cast<uint32_t>(g_seq.boneLookup(nullptr, type, animationHash, bone)) : 0;
}

// ---- scripts ----

VfxScript* GetVfxScript(int32_t index) {
  ensureBuilt();
  return index >= 0 && index < SEQUENCER_SCRIPT_SLOTS ? g_seq.scripts[index] : nullptr;
}

// Counts the scratch and live scripts too, so it is 2 right after the build.
int32_t GetVfxScriptCount() {
  ensureBuilt();
  return g_seq.scriptCount;
}

int32_t FindVfxScript(uint32_t key) {
  ensureBuilt();
  // Starts at 1 to pass over the scratch script, whose key of 0 is no real one.
  for (int32_t k = 1; k < g_seq.scriptCount; ++k)
    if (g_seq.scripts[k] && g_seq.scripts[k]->key == key) return k;
  return -1;
}

SequenceInstance* GetSequenceInstance(int32_t index) {
  ensureBuilt();
  return index >= 0 && index < SEQUENCER_INSTANCE_COUNT ? g_seq.instances[index] : nullptr;
}

int32_t GetSequenceInstanceHigh() {
  ensureBuilt();
  return g_seq.instanceHigh;
}

// First half of a reload: stops the script's instances, ends what they made and unsets their
// positions. They stay still until StoreVfxScript marks the script valid again.
void PrepareVfxScriptReload(int32_t index) {
  VfxScript* script = GetVfxScript(index);
  if (!script) return;
  script->valid = false;
  for (int32_t n = 0; n < g_seq.instanceHigh; ++n) {
    SequenceInstance* inst = g_seq.instances[n];
    if (!inst || inst->scriptIndex != index) continue;
    rewindInstance(*inst);
    inst->position[0] = VFX_NO_POSITION;
  }
  // Cleared only after the loop, since rewindInstance needs the old count to find the blocks to
  // end.
  script->blockCount = 0;
  ResetVfxBlock(script->blocks[0]);
}

// Second half of a reload: copies the scratch script into the slot with this key, or into a new
// slot. Returns the index, or 0 when nothing was stored.
int32_t StoreVfxScript(uint32_t key) {
  ensureBuilt();
  const VfxScript* scratch = g_seq.scripts[0];
  if (!scratch) return 0;
  int32_t k = FindVfxScript(key);
  if (k < 0) {
    if (g_seq.scriptCount >= SEQUENCER_SCRIPT_SLOTS) {
      LogPrint(LOG_SEQUENCER, "Script slots full (%d): script %x not stored", SEQUENCER_SCRIPT_SLOTS, key);
      return 0;
    }
    // Room for at least one block, because PrepareVfxScriptReload resets block 0 of any script.
    VfxScript* made = newScript(key, scratch->blockCount > 0 ? scratch->blockCount : 1);
    if (!made) return 0;
    k = g_seq.scriptCount++;
    g_seq.scripts[k] = made;
  }
  VfxScript* script = g_seq.scripts[k];
  if (script->blockCapacity < scratch->blockCount) {
    // The larger array is allocated before the old one is freed, so a failure leaves the script
    // with its old blocks. Capacity does not shrink when a shorter script comes in.
    auto* grown = static_cast<VfxBlock*>(qxcrt::calloc(static_cast<size_t>(scratch->blockCount), sizeof(VfxBlock)));
    if (!grown) {
      LogPrint(LOG_SEQUENCER, "*** Script %x: no memory for %d blocks", key, scratch->blockCount);
      return 0;
    }
    qxcrt::free(script->blocks);
    script->blocks = grown;
    script->blockCapacity = scratch->blockCount;
  }
  std::memcpy(script->blocks, scratch->blocks, sizeof(VfxBlock) * static_cast<size_t>(scratch->blockCount));
  script->blockCount = scratch->blockCount;
  script->length = 0;
  // The script is as long as its latest end time, whichever block that belongs to.
  for (int32_t i = 0; i < script->blockCount; ++i)
    if (script->blocks[i].end > script->length) script->length = script->blocks[i].end;
  for (int32_t n = 0; n < g_seq.instanceHigh; ++n) {
    SequenceInstance* inst = g_seq.instances[n];
    // Instances get fresh handles and lose their parameter slots, so their effects must have been
    // ended by PrepareVfxScriptReload beforehand.
    if (inst && inst->scriptIndex == k) sizeInstance(*inst, script);
  }
  // Set last; after any early return above, a script that was being reloaded stays invalid and its
  // instances do not run.
  script->valid = true;
  return k;
}

// ---- sounds ----

int32_t AddVfxSoundPair(uint32_t playEvent, uint32_t stopEvent) {
  ensureBuilt();
  if (g_seq.pairCount >= SEQUENCER_SOUND_PAIRS) {
    LogPrint(LOG_SEQUENCER, "Sound pairs full (%d): PLAYSOUND dropped", SEQUENCER_SOUND_PAIRS);
    return -1;
  }
  g_seq.pairs[g_seq.pairCount] = SoundPair{playEvent, stopEvent};
  return g_seq.pairCount++;
}

// Either output pointer may be null when the caller wants only one of the events.
bool GetVfxSoundPair(int32_t index, uint32_t* playEvent, uint32_t* stopEvent) {
  if (index < 0 || index >= g_seq.pairCount) return false;
  if (playEvent) *playEvent = g_seq.pairs[index].play;
  if (stopEvent) *stopEvent = g_seq.pairs[index].stop;
  return true;
}

// Counts looping sounds only, as one-shots take no record.
int32_t GetActiveSoundCount() { return g_seq.activeSounds; }
