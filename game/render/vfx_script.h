// Effect scripts: the timed blocks the effect sequencer plays (render/sequencer.h), the text
// language they are written in, and the registries and gradient tables that parsing fills.
//
// A script is read line by line; a line with "=" holds an optional window ("@start-end:"), a
// keyword and a value. Setting keywords change the block in progress; a command keyword commits
// it, and the next block begins as a copy of it, so settings carry over to later commands.
// Resource keywords register particle files, textures and shader bindings; INCLUDE reads another
// script in place (16 levels at most); ERROR ends one file, END the whole parse.
//
// Scripts come from the data folder ("VFX/Scripts/%s.txt") and, when the development link is
// switched on, from the development host; both are outside data. Every table has a fixed size and
// a line that would overrun one is refused with one log line ("... full"); the script keeps what
// fitted. INCLUDE names holding "/", "\" or ".." are refused, so a script never reads outside the
// scripts folder. Values and names are cut at VFX_TOKEN_CHARS characters.
//
// Colour words are 0x00BBGGRR (red in the low byte). A colour may also be a ground-colour
// reference ("G+n", stored as n - 256) or a colour gradient reference (-g - 0x10000).
//
// Registries, gradients and sound pairs live for the whole run (the game's reset empties them);
// scripts keep their slot once loaded and a reload replaces their blocks in place.
//
// Application thread only.
#pragma once
#include <cstdint>

#include "render/shader_binding.h"

class CQxTexture;

constexpr int VFX_TOKEN_CHARS = 255;
constexpr int VFX_SCRATCH_BLOCKS = 64;  // blocks of a script (one of them the block in progress)
constexpr int VFX_FILE_RESOURCES = 64;  // TEX lines and SHDR lines of a script with its includes
constexpr int VFX_INCLUDE_DEPTH = 16;
constexpr int VFX_REGISTRY_ENTRIES = 256;
constexpr int VFX_GRADIENTS = 256;
constexpr int VFX_GRADIENT_ENTRIES = 64;  // entries of one gradient
constexpr int VFX_SETSP_VALUES = 4;
constexpr float VFX_NEVER = 1e23f;

// Commands of a block.
enum VfxCommand : int32_t {
  VFX_NONE = 0,
  VFX_SHOWGEO = 1,
  VFX_SHOWPTC = 2,
  VFX_TIME = 3,
  VFX_SHOWRIBBON = 4,
  VFX_UPDATERIBBON = 5,
  VFX_STOPRIBBON = 6,
  VFX_UPDATEPTC = 7,
  VFX_STOPPTC = 8,
  VFX_RESTARTPTC = 9,
  VFX_SHOWFLARE = 10,
  VFX_UPDATEFLARE = 11,
  VFX_STOPFLARE = 12,
  VFX_SETSP = 13,
  VFX_PLAYSOUND = 14,
  VFX_STOPSOUND = 15,
};

// Emitter options of a block.
constexpr uint32_t VFX_FLAG_LOOP = 0x1;
constexpr uint32_t VFX_FLAG_INFINITE = 0x2;
constexpr uint32_t VFX_FLAG_RANDOM = 0x4;
constexpr uint32_t VFX_FLAG_WINDMODIFY = 0x8;

constexpr uint32_t VFX_NO_TINT = 0xFFFFFF;
constexpr int32_t VFX_NO_GRADIENT = -1;

// The ribbon's parameters, copied whole from a block into its ribbon.
struct RibbonParams {
  float width, height;
  float amplitude[3];  // wobble amplitudes A1 (random), A2, A3
  float speed[3];      // wobble speeds
  float spread[3];     // wobble spreads
  float instanceRandomness;
  int32_t steps;  // main vertex rows
  float texScroll;
  int32_t alphaMode;  // 0 none, 1 blend, 2 (or 3) additive
  uint32_t tint;      // a colour word or a colour gradient reference
  uint32_t edgeAlpha;  // byte 0 top, 1 bottom, 2 left, 3 right
  float borderTop, borderBottom, borderLeft, borderRight;
  uint32_t ribbonFlags;  // bits 0-1 vertex markers, bit 2 wire overlay
  int32_t widthGradient, wobbleGradient, alphaGradient;  // float gradients, -1 none
  CQxTexture* texture0;
  CQxTexture* texture1;
  const VfxShaderBinding* binding;
};

constexpr uint32_t FLARE_FLAG_ADDITIVE = 0x1;
constexpr uint32_t FLARE_FLAG_WORLD_SIZE = 0x10000;

struct FlareParams {
  float size;
  uint32_t colour;
  int32_t alpha;  // 0..255
  uint32_t flags;
  float flickerMin, flickerMax, flickerSpeed, flickerRnd;
  float halfPeriod, direction, elapsed;  // flicker state
  int32_t alphaGradient;                 // float gradient, -1 none
  CQxTexture* texture0;
  CQxTexture* texture1;
  const VfxShaderBinding* binding;
};

struct VfxBlock {
  float start, end;
  uint32_t nameHash;
  float scale, rotate, rotateSpeed;
  float offset[3], addOffset[3];
  int32_t command;
  int32_t argument;     // model group, sound pair
  uint32_t emitter;     // SHOWPTC: the emitter template, 0 none
  float jumpTime;       // TIME
  int32_t target;       // absolute index of the named block, -1 when not found
  uint32_t bone;
  uint32_t tint;
  float tintStrength;
  uint32_t flags;
  float startTime;
  int32_t slotBase;
  RibbonParams ribbon;
  FlareParams flare;
  int32_t paramCount;
  const VfxShaderBinding* binding;          // the block's own (RIBBON.shader)
  const VfxShaderBinding* bindingOfTarget;  // SETSP: the target block's
  int32_t spParam;  // -1 none
  int32_t spValueCount;
  float spValues[VFX_SETSP_VALUES];
};

struct VfxScript {
  VfxBlock* blocks;
  int32_t blockCount;
  int32_t blockCapacity;
  uint32_t key;
  bool valid;
  float length;
};

// A block with every setting at its default.
void ResetVfxBlock(VfxBlock& block);

// ---- loading ----
// The script's slot; 0 when the file cannot be opened. The key is QxStringHash(path).
int32_t LoadVfxScript(const char* path);
// Parses the text under the key (1 is the development host's live script) into the key's slot,
// replacing its blocks when the key is loaded already. The slot; 0 for a null text or when no
// slot is left.
int32_t ParseVfxScript(uint32_t key, const char* text);

// Scripts, includes and particle files are read from the data folder; a test may serve them from
// memory instead. The reader answers a new NUL-terminated buffer (freed with qxcrt::free) and its
// size, or null; null as reader restores the data folder. The reader outlives the game's reset.
using VfxFileReader = char* (*)(const char* path, uint32_t* size);
void SetVfxFileReader(VfxFileReader reader);

// ---- registries ----
// Adding a key that is present counts it again and replaces its pointer. False (one log line)
// when all 256 entries hold other keys.
bool RegisterVfxTexture(uint32_t key, CQxTexture* texture, uint32_t tag);
CQxTexture* FindVfxTexture(uint32_t key);
bool RegisterVfxShaderBinding(uint32_t key, VfxShaderBinding* binding, uint32_t tag);
VfxShaderBinding* FindVfxShaderBinding(uint32_t key);

// ---- values ----
// "xRRGGBB", "r,g,b" (0..1 each) or "G+n" / "G-n"; anything else reads as black.
uint32_t ParseVfxColour(const char* text);
// A colour gradient's reference word, or VFX_NO_TINT when the value holds no entry or the table
// is full.
uint32_t ParseColourGradient(const char* text);
// A float gradient's index, or -1.
int32_t ParseFloatGradient(const char* text);
// Along the height (p > 0), else along the time axis (t > 0), else the first entry. An unknown
// or empty gradient gives white (colours) and 1.0 (floats).
uint32_t EvalColourGradient(uint32_t reference, float p, float t);
float EvalFloatGradient(int32_t index, float p, float t);
bool IsColourGradientReference(uint32_t word);
bool IsGroundColourReference(uint32_t word);

// ---- state a test reads ----
struct VfxParseView {
  int32_t textureCount;  // TEX lines of the last parse
  int32_t shaderCount;
  int32_t colourGradients;
  int32_t floatGradients;
  int32_t soundPairs;
  int32_t textureEntries;  // registry entries in use
  int32_t bindingEntries;
};
VfxParseView GetVfxParseView();
// The sound pair {play event, stop event} of a PLAYSOUND block; false for an index not handed out.
bool GetVfxSoundPair(int32_t index, uint32_t* playEvent, uint32_t* stopEvent);
