// What every HUD source shares from start-up on: the name hashes of the game's modes and temple
// kinds, and the layout records of the sprite-drawn HUD elements (the info bubble and a second
// group), which the sprite GUI's element tables point to. All of it is constant: the hashes are
// made by the compiler, the layouts from a handful of size constants.
#pragma once
#include <cstdint>

#include "util/hash.h"

namespace hudnames {
inline constexpr uint32_t kStory = QxStringHashConst("story");
inline constexpr uint32_t kVsFriend = QxStringHashConst("vsFriend");
inline constexpr uint32_t kVsOther = QxStringHashConst("vsOther");
inline constexpr uint32_t kFertility = QxStringHashConst("fertility");
inline constexpr uint32_t kSpeed = QxStringHashConst("speed");
inline constexpr uint32_t kSettlement = QxStringHashConst("settlement");
inline constexpr uint32_t kHealing = QxStringHashConst("healing");
inline constexpr uint32_t kExploration = QxStringHashConst("exploration");
inline constexpr uint32_t kHead = QxStringHashConst("head");
inline constexpr uint32_t kShip = QxStringHashConst("ship");
inline constexpr uint32_t kRockCircle1 = QxStringHashConst("rockCircle1");
inline constexpr uint32_t kRockCircle2 = QxStringHashConst("rockCircle2");
inline constexpr uint32_t kRockCircle3 = QxStringHashConst("rockCircle3");
inline constexpr uint32_t kShrine1x1 = QxStringHashConst("shrine1x1");
inline constexpr uint32_t kShrine2x2 = QxStringHashConst("shrine2x2");
inline constexpr uint32_t kShrineLandExp = QxStringHashConst("shrineLandExp");
// In the order the sources list them.
inline constexpr uint32_t kAll[16] = {kStory,   kVsFriend,    kVsOther,     kFertility,  kSpeed,     kSettlement,
                                      kHealing, kExploration, kHead,        kShip,       kRockCircle1,
                                      kRockCircle2, kRockCircle3, kShrine1x1, kShrine2x2, kShrineLandExp};
}  // namespace hudnames

// One sprite element's place: position and size in HUD units, an offset, and its colour (ARGB).
struct HudSpriteLayout {
  float x, y, w, h;
  float offsetX, offsetY;
  uint32_t colour;
};

// The info bubble's keyframe tables: the resting layout, one a stage of a house or plot bubble
// (1..4) and the temple's.
constexpr int HUD_BUBBLE_KEYFRAME_BASE = 0;
constexpr int HUD_BUBBLE_KEYFRAME_TEMPLE = 5;
constexpr int HUD_BUBBLE_KEYFRAMES = 6;
constexpr int HUD_BUBBLE_KEY_ELEMENTS = 8;  // elements a keyframe table places
constexpr int HUD_BUBBLE_TEXTS = 4;
// Elements of a keyframe table the sprite GUI places its panels by.
constexpr int BOOST_ELEMENT_BACKGROUND = 0;
constexpr int BOOST_ELEMENT_GEM_BUTTON = 6;
constexpr int HUD_BUBBLE_BARS = 2;
constexpr int HUD_SECOND_GROUP_ELEMENTS = 6;

struct HudBubbleLayout {
  HudSpriteLayout base;
  HudSpriteLayout keyframes[HUD_BUBBLE_KEYFRAMES][HUD_BUBBLE_KEY_ELEMENTS];
  HudSpriteLayout texts[HUD_BUBBLE_TEXTS];
  HudSpriteLayout bars[HUD_BUBBLE_BARS];
};

// Filled before the first frame and never changed.
extern const HudBubbleLayout HudInfoBubbleLayout;
// How far a plot's size bar runs a unit of "House Values" size.
extern const float HudPlotBarScale;
extern const HudSpriteLayout HudSecondGroupLayout[HUD_SECOND_GROUP_ELEMENTS];
