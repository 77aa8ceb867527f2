// The HUD's coordinate system and the small widgets every panel shares.
//
// A HUD position is an offset a along one axis and a side b: b = 0 measures from the left or top
// edge, b = 1 from the right or bottom edge (other values interpolate). Normalised x runs -1..1
// across the screen and y -H/W..H/W, so a HUD unit is the same length on both axes. Inputs: the
// surface size W x H (the game frame's), "Core Size" S and "Font Size" F of "GUI/hud.csv", and the
// HUD slide G of the sprite GUI (0 on screen, moving towards 2 while the GUI is switched off),
// which shifts the margin m = 0.1 - G so the HUD slides off the screen and back. The demo data's
// "Core Size" is 0.15 (a unit is 0.15 of half the window's width), so the god-power bar fits a
// 720-pixel-high window.
//
// FlashAnchor asks the movie where one of its clips lies on the stage; HudCountdown shows a
// duration in days, hours, minutes and seconds on three digit clips; MenuIconTextures is a sprite
// menu's list of icon textures.
#pragma once
#include <cstdint>

#include "flash/movie.h"

class CQxTexture;

float HudUnitPixels();
float HudToNdcX(float a, float b);
float HudToNdcY(float a, float b);
float NdcToHudX(float x, float b);
float NdcToHudY(float y, float b);
float NdcToScreenX(float x);
float NdcToScreenY(float y);
float HudToScreenX(float a, float b);
float HudToScreenY(float a, float b);
float ScreenToHudX(float px, float b);
float ScreenToHudY(float py, float b);
// The four sprite-dialog fade values add up to 1 or more.
bool IsModalDialogUp();

class FlashAnchor {
 public:
  // Takes the member clip of the parent and its stage position; a missing clip leaves the anchor
  // unbound silently, a position without "x" or "y" is logged and leaves it unbound.
  void Bind(const movie::Value& parent, const char* name);
  // Reads the clip's stage position again; an unbound anchor is logged and keeps its last one.
  void Refresh();

  bool bound = false;
  double x = 0.0, y = 0.0;
  movie::Value clip;
};

struct HudDuration {
  uint32_t days, hours, minutes, seconds;
};
HudDuration SplitDuration(uint32_t seconds);

constexpr int32_t HUD_UNIT_DAYS = 0;
constexpr int32_t HUD_UNIT_HOURS = 1;
constexpr int32_t HUD_UNIT_MINUTES = 2;
constexpr int32_t HUD_UNIT_SECONDS = 3;
constexpr int32_t HUD_UNIT_NONE = 4;
constexpr int HUD_COUNTDOWN_SLOTS = 3;

class HudCountdown {
 public:
  struct DigitSlot {
    int32_t unit = HUD_UNIT_NONE;
    movie::Value clip;
    movie::Value number;  // its "obj_AnimNumber"
    movie::Value title;   // its "txt_title"
    const char* label = nullptr;
  };
  // Takes "obj_Big", "obj_Med" and "obj_Small" of the container with their number clips and title
  // fields.
  void Bind(const movie::Value& container);
  // Shows the duration: the three largest units from the largest that is not 0, and as many digit
  // clips as the type allows (0: up to 3, 1: up to 2, 2: 1, 3: none).
  void SetSeconds(uint32_t seconds, int32_t type);
  // Sends the digit count, then each slot whose value changed since the last split (a slot
  // without a unit is always sent).
  void Refresh();
  void SetDigit(int slot, const char* label, uint32_t value);

  bool bound = false;
  movie::Value container;
  DigitSlot slots[HUD_COUNTDOWN_SLOTS];
  int32_t displayType = 3;
  int32_t digitsShown = 0;
  HudDuration current = {};
  HudDuration previous = {};
};

constexpr int32_t MENU_ICON_SLOTS = 32;
constexpr int32_t GAME_TEXTURE_IDS = 103;  // the game's textures by id, 0..102

using MenuIconIdFn = int32_t (*)(int32_t slot);

class MenuIconTextures {
 public:
  // Takes the texture of each slot 0..highest from the id function: an id 0..102 selects a game
  // texture (its group bound when not loaded, sizes that are not powers of two accepted), any
  // other leaves the slot null. A highest slot past the 32 slots is refused with a log line.
  // A sprite menu with icons would call it; nothing does, as no menu of the game shows icons.
  void Load(int32_t highest, MenuIconIdFn idOf);
  // The slot's texture; null before Load or outside 0..highest.
  CQxTexture* Get(int32_t slot) const;

  bool loaded = false;
  uint32_t highest = 0;
  CQxTexture* textures[MENU_ICON_SLOTS] = {};
  MenuIconIdFn idOf = nullptr;
};
// The sprite menu's icon ids: slots 0..17 from a fixed list, any other slot 9.
int32_t MenuIconTextureId(int32_t slot);
// The game texture of that id (0..102), its group bound first; null for other ids or a texture
// the tables do not hold.
CQxTexture* GetGameTexture(int32_t id);
