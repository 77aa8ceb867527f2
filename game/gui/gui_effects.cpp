/*
 * Runs the sprite GUI's moving extras: countdown cells, the spotlight veil, hint glows, the
 * currency pulse and low-belief warning, the message box, and two lines drawn over the GUI. Their
 * shared state sits in g_fx, which the reset hook frees and rebuilds from initialEffects. The
 * Update functions advance fades, timers and requests, and the Draw functions turn the results
 * into quads and texts. Some drawing also changes state: DrawCountdown moves the caller's fade,
 * DrawSpotlight loads its picture on first use and DrawScreenHints withdraws a request. The gem
 * effect and the belief warning share one pulse, so a change to its cycle or strength touches
 * both.
 */
#include "gui/gui_effects.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "frame/bitmap_font.h"
#include "frame/boot_data.h"
#include "frame/game_clock.h"
#include "frame/frame_state.h"
#include "frame/game_reset.h"
#include "frame/hashes.h"
#include "frame/quad_batch.h"
#include "frame/seam_recorder.h"
#include "frame/texture_files.h"
#include "frame/svc_gui.h"
#include "frame/svc_hud.h"
#include "frame/svc_online.h"
#include "frame/svc_render.h"
#include "render/sound.h"
#include "render/landscape_heights.h"
#include "frame/world.h"
#include "frame/world_draw.h"
#include "gui/god_powers.h"
#include "gui/gui_draw.h"
#include "gui/gui_neighbours.h"
#include "gui/gui_settings.h"
#include "gui/gui_tables.h"
#include "gui/gui_tunables.h"
#include "gui/menu_state.h"
#include "gui/story_map.h"
#include "hud/hud_manager.h"
#include "hud/gem_boost.h"
#include "hud/hud_coords.h"
#include "qxcrt/qxcrt.h"
#include "settlements/building.h"
#include "settlements/temple.h"
#include "settlements/wallet.h"
#include "terrain/landsculpt.h"

namespace {

// ---- countdown ---------------------------------------------------------------------------------------
constexpr float kCountdownFadeRate = 2.0f;  // the panel fades in and out in 0.5 s each

// ---- spotlight, version, glows, message box -----------------------------------------------------------
constexpr const char* kSpotlightTexture = "sprites/SpotlightTexture.png";
constexpr float kSpotlightSquare = 0.8f;  // one texture square spans this much of the height
constexpr uint32_t kVersionColour = 0xFF1A1A1Au;
constexpr uint32_t kVersionBacking = 0x60FFFFFFu;
constexpr float kGlowU = 0.44433594f, kGlowV = 0.6279297f, kGlowSize = 0.0546875f;
// The box and refusal colours carry no alpha, because the drawing code ORs in a fade alpha from
// alphaOf or a shift each frame.
constexpr uint32_t kBoxShadow = 0x200101u;
constexpr uint32_t kBoxColour = 0xC0F0FFu;
// The belief counter: a dark panel as the HUD's counters have, the belief colour of the floating
// numbers a collection raises, white figures.
constexpr uint32_t kBeliefCounterBack = 0xD82A1A3Au;
constexpr uint32_t kBeliefCounterIcon = 0xFFC040FFu;
constexpr uint32_t kBeliefCounterText = 0xFFFFFFFFu;
constexpr uint32_t kRefusalBand = 0x101010u;
constexpr uint32_t kRefusalText = 0xFFFFFFu;
constexpr float kRefusalFadeSeconds = 0.5f;  // the drawn line fades over its last half second
// Fades shrink by a tenth per update and so only approach zero; below this value a glow is no
// longer drawn. From 1 that takes 66 updates.
constexpr float kHintEpsilon = 0.001f;
constexpr int32_t kHintStoryTemple = 3;  // hint numbers: 1 << n
constexpr int32_t kHintHouse = 2;
constexpr int32_t kHintSpinningCard = 4;
constexpr int32_t kHintPowerBar = 0;
constexpr int32_t kStoryTempleKind = 0;
constexpr int32_t kTempleComplete = 7;
constexpr int32_t kSurveyGroupFirst = 39;
constexpr int32_t kSurveyLines = 5;  // groups 40 to 44 follow definition lines 2 to 6

// The battle screen's default players, each known by up to four names, with their pictures.
struct DefaultPlayer {
  // Unused places are null, and FindDefaultPlayer skips them.
  const char* names[4];
  const char* avatar;
};
// The order is the player index: FindDefaultPlayer returns it and GetAvatarSpriteFile takes it.
constexpr DefaultPlayer kDefaultPlayers[DEFAULT_PLAYERS] = {
    {{"Aldra", "The Shepherd", nullptr, nullptr}, "sprites/avatar_aldra.png"},
    {{"Borun", "The Mason", nullptr, nullptr}, "sprites/avatar_borun.png"},
    {{"Cerise", "The Weaver", nullptr, nullptr}, "sprites/avatar_cerise.png"},
    {{"Dunmor", "The Hermit", nullptr, nullptr}, "sprites/avatar_dunmor.png"}};

// One instance holds everything, and a reset assigns a fresh one. A new plain field is therefore
// reset without further work, but a field that owns something must also be released in
// resetEffects.
struct EffectsState {
  float spotlightFade;
  CQxTexture* spotlightTexture;
  // Set before the load is tried, so a picture that fails to load is not tried again every frame.
  bool spotlightLoaded;
  bool spotlightEven;         // its picture is of one colour,
  uint32_t spotlightTexel;  // this one (8-bit channels, red in the low byte)
  bool surveyCheck;
  bool surveyDisabled;
  bool surveyActive;
  HintState hints;
  CurrencyPulseState pulse;
  // The target is either 0 or 1, which is why it can be compared exactly; the fade trails after
  // it.
  float boxTarget, boxFade;
  // Only the place of the text is kept; messageText looks it up on each draw.
  int32_t boxTable, boxRow;
  char boxTitle[64];
  char boxText[512];  // the text of a box shown with its own text (MESSAGE_TABLE_TEXT)
  char gemsText[32];  // room for the widest signed 64-bit count
};

// The currency icon's corners at rest as x, y pairs. UpdateCurrencyPulse writes its moving corners
// in the same order, so the two must change together.
constexpr float kRestCorners[4][2] = {{0.0f, 0.4f}, {0.5f, 0.4f}, {0.0f, 0.9f}, {0.5f, 0.9f}};

// Zeroes every field first, then sets those whose resting value is not zero.
EffectsState initialEffects() {
  EffectsState s{};
  s.surveyCheck = true;
  s.hints.requested = HINT_INITIAL_REQUEST;
  std::memcpy(s.pulse.iconCorners, kRestCorners, sizeof kRestCorners);
  s.pulse.warningColour = 0xFFFFFFFFu;
  s.pulse.cycle = 1.0f;  // no cycle running
  return s;
}
EffectsState g_fx = initialEffects();

// The stop event goes out while the object still exists, then the object is freed. The null
// pointer makes a second call do nothing and lets the next warning start its sound anew.
void stopWarningSound() {
  if (!g_fx.pulse.warningSound) return;
  SoundPostEventOnObject(SOUND_LOW_BELIEF_STOP, nullptr, 0, g_fx.pulse.warningSound, 0);
  SoundFreeGameObject(g_fx.pulse.warningSound);
  g_fx.pulse.warningSound = nullptr;
}

// Both resources must be released before the assignment, which overwrites their pointers.
void resetEffects() {
  SoundFreeGameObject(g_fx.pulse.warningSound);
  FreeTextureFile(g_fx.spotlightTexture);
  g_fx = initialEffects();
}
GAME_RESET_HOOK(GuiEffects, resetEffects);

float W() { return gFrame.ScreenWidth; }
float H() { return gFrame.ScreenHeight; }
// The clamp keeps the value within one byte before the shift: 300 gives 0xFF000000. The low 24
// bits stay zero, so a colour can be ORed in.
uint32_t alphaOf(float a) { return static_cast<uint32_t>(std::clamp(a, 0.0f, 255.0f)) << 24; }

// Rounds to the nearest second, so 59.6 gives 60. The cap keeps the cast inside the 32-bit range
// for huge times.
int32_t secondsValue(float seconds) { return static_cast<int32_t>(std::min(seconds + 0.5f, 2.0e9f)); }

// The first limit belongs to the larger count and the second to the smaller one: exactly
// COUNTDOWN_TWO_CELLS_ABOVE seconds gives one cell.
int32_t cellsFor(float seconds, int32_t compact) {
  if (!compact || seconds >= COUNTDOWN_THREE_CELLS_FROM) return 3;
  return seconds > COUNTDOWN_TWO_CELLS_ABOVE ? 2 : 1;
}

// Keeps the rightmost cells of hours, minutes and seconds. Without an hour cell the minutes are
// not wrapped at 60: 3725 seconds give 1, 2, 5 in three cells and 62, 5 in two. layout.cells must
// be set before the call.
void fillValues(CountdownLayout& layout, float seconds) {
  const int32_t v = secondsValue(seconds);
  const int32_t all[3] = {v / 3600, layout.cells == 3 ? (v / 60) % 60 : v / 60, v % 60};
  for (int32_t i = 0; i < layout.cells; ++i) layout.values[i] = all[3 - layout.cells + i];
}

void drawCell(float x, float y, float anchorX, float anchorY, float t, int32_t unit, int32_t value, uint32_t tint,
              float scale) {
  // Three buffers used in turn, so the text given to DrawGuiShape stays unchanged while the next
  // two cells are drawn.
  static char values[3][8];
  static int32_t slot = 0;
  char* text = values[slot++ % 3];
  // The upper limit has seven digits, which with the terminator fill the eight bytes exactly.
  std::snprintf(text, 8, "%02d", std::clamp(value, 0, 9999999));
  const GuiCountdownShapes& c = GuiCountdownCell;
  DrawGuiShape(x, y, 0, 0, anchorX, anchorY, t, c.cellHidden, c.cellShown, 4, gGuiBindings.uiSheet, tint, 0, scale,
               scale);
  DrawGuiShape(x, y, 0, 0, anchorX, anchorY, t, c.unitHidden, c.unitShown, 2, COUNTDOWN_UNIT_WORDS[unit], 0, 0, scale,
               scale);
  DrawGuiShape(x, y, 0, 0, anchorX, anchorY, t, c.valueHidden, c.valueShown, 2, text, 0, 0, scale, scale);
}

// Draws the given number of cells centred on x: three stand at x - pitch, x and x + pitch, two at
// half a pitch to either side. The values are worked out again because a cross-fade also draws a
// count other than the layout's own.
void drawLayout(float x, float y, float anchorX, float anchorY, const CountdownLayout& l, int32_t cells, float t,
                uint32_t tint, float scale, float pitch, float seconds) {
  CountdownLayout shown = l;
  shown.cells = cells;
  fillValues(shown, seconds);
  const float left = x - pitch * static_cast<float>(cells - 1) * 0.5f;
  for (int32_t i = 0; i < cells; ++i)
    drawCell(left + pitch * static_cast<float>(i), y, anchorX, anchorY, t, 3 - cells + 1 + i, shown.values[i], tint,
             scale);
}

float pitchOf(int32_t cells) { return cells == 3 ? COUNTDOWN_PITCH_THREE : COUNTDOWN_PITCH_FEWER; }

// ---- hints -------------------------------------------------------------------------------------------
uint32_t bit(int32_t n) { return 1u << n; }

// Visits the temples of kind 0 in the completed state that are near the focus; without a world it
// visits none. UpdateHints and DrawWorldHints share it, so the hint is requested for the same
// temples that glow.
template <typename Visit>
void forStoryTemplesNearFocus(Visit visit) {
  if (!G) return;
  for (Temple* t = G->temples.First(); t; t = G->temples.Next(t))
    if (t->Kind() == kStoryTempleKind && t->building.m_state == kTempleComplete && IsNearFocus(t->X(), t->Y())) visit(*t);
}

// The residents must exceed the row's value, not just reach it; a house without a row never wants
// one.
bool houseWants(const Abode& a) {
  const HouseValuesRow* row = a.GetHouseValues();
  return row && a.Residents() > row->baseSprogUnlock;
}

// Swings between 128 and 191 about twice a second. The value serves as the glow's alpha and,
// through glowSize, as its size.
float hintPulse() { return (std::sin(GetGameTime() * 12.0f) + 1.0f) * 63.0f * 0.5f + 128.0f; }
// The pulse's range of 128 to 191 gives about 2.5 % to 2.75 % of the screen width.
float glowSize(float p) { return (p / 25500.0f + 0.02f) * W(); }

void setHintRequest(int32_t n, bool on) {
  if (on)
    g_fx.hints.requested |= bit(n);
  else
    g_fx.hints.requested &= ~bit(n);
}

// ---- the warning's shake and colour ----------------------------------------------------------------
float zigzag(float p) {
  // Straight pieces through 0, 4, 0, -4 and 0 at p = 0, 0.25, 0.5, 0.75 and 1. They join without a
  // jump, and a finished cycle leaves no shake behind.
  if (p < 0.25f) return 16.0f * p;
  if (p < 0.5f) return 4.0f - 16.0f * (p - 0.25f);
  if (p < 0.75f) return -16.0f * (p - 0.5f);
  if (p < 1.0f) return 16.0f * (p - 0.75f) - 4.0f;
  return 0.0f;
}

// Doubling p and dropping the whole part gives two flashes per cycle. The blend weight is 255 at p
// = 0, falls to 127 at 0.25, is back at 255 at 0.5, and then repeats.
uint32_t warningColour(float p) {
  float q = 2.0f * p;
  q -= std::floor(q);
  const float t = -(2.0f * q - 1.0f);
  return LerpColour(0x880000FFu, 0xFFFFFFFFu, 127 + static_cast<int32_t>(128.0f * t * t));
}

// Null for an unknown table or a row out of range; DrawMessageBox then shows the box with its
// title alone.
const char* messageText(int32_t table, int32_t row) {
  if (table == MESSAGE_TABLE_STORY && row >= 0 && row < STORY_MESSAGE_ROWS)
    return gBootTables.storyMessages[row].message;
  if (table == MESSAGE_TABLE_TOOLTIPS && row >= 0 && row < TOOLTIP_ROWS) return gBootTables.tooltips[row].text;
  if (table == MESSAGE_TABLE_TEXT) return g_fx.boxText;
  return nullptr;
}

}  // namespace

// ---- countdown ---------------------------------------------------------------------------------------

CountdownLayout DescribeCountdown(float secondsLeft, int32_t compact) {
  // A negative, infinite or NaN time counts as zero, so the integer conversion in secondsValue
  // gets a finite number.
  const float s = std::isfinite(secondsLeft) ? std::max(secondsLeft, 0.0f) : 0.0f;
  CountdownLayout l{};
  l.cells = cellsFor(s, compact);
  // Counts units from 1 for hours to 3 for seconds, so two cells start at 2. drawLayout uses the
  // same numbering for its unit words.
  l.firstUnit = 3 - l.cells + 1;
  fillValues(l, s);
  if (compact) {
    // Just above a limit the smaller layout fades in. The amount grows from 0 at the band's upper
    // end to 1 at the limit itself, where cellsFor takes over with the smaller count, so the
    // change shows no jump.
    if (s >= COUNTDOWN_THREE_CELLS_FROM && s < COUNTDOWN_THREE_CELLS_FROM + COUNTDOWN_CROSS_FADE) {
      l.fadeToCells = 2;
      l.fadeAmount = (COUNTDOWN_THREE_CELLS_FROM + COUNTDOWN_CROSS_FADE - s) / COUNTDOWN_CROSS_FADE;
    } else if (s > COUNTDOWN_TWO_CELLS_ABOVE && s < COUNTDOWN_TWO_CELLS_ABOVE + COUNTDOWN_CROSS_FADE) {
      l.fadeToCells = 1;
      l.fadeAmount = (COUNTDOWN_TWO_CELLS_ABOVE + COUNTDOWN_CROSS_FADE - s) / COUNTDOWN_CROSS_FADE;
    }
  }
  return l;
}

// The caller's state runs from 0 to 1 while fading in, rests at 1 while time is left, and runs on
// to 2 while fading out. The answer is 1 once it has reached 2, else 0. Without a state each call
// starts from 0.
int32_t DrawCountdown(float x, float y, float anchorX, float anchorY, float secondsLeft, int32_t compact, float* state,
                      float frameTime, uint32_t tint, float scale) {
  int32_t seamAnswer = 0;
  // An answer from the seam returns before the caller's state is touched, so the fade does not
  // advance on such a call.
  if (SeamOverride("DrawCountdown", &seamAnswer, x, y, compact, secondsLeft, tint, scale, frameTime))
    return seamAnswer;
  float local = 0.0f;
  float& s = state ? *state : local;
  // A finished state stays finished even if time is added; the caller must set it back to use the
  // panel again.
  if (s >= 2.0f) return 1;
  const float seconds = std::isfinite(secondsLeft) ? std::max(secondsLeft, 0.0f) : 0.0f;
  // A frame time of zero holds the fade still.
  if (frameTime > 0.0f) {
    s += kCountdownFadeRate * frameTime;
    // With time left the state stops at 1, and at zero seconds it may run on to 2. A panel that
    // gets time again during its fade-out goes straight back to 1.
    s = std::min(s, seconds > 0.0f ? 1.0f : 2.0f);
  }
  if (s >= 2.0f) return 1;
  // Folds the state into an opacity: 0.25 gives 0.25, and 1.5 on the way out gives 0.5.
  const float visibility = s <= 1.0f ? s : 2.0f - s;
  // Tested after the state has moved, so a countdown also ends when nothing is drawn. The negated
  // comparison rejects NaN as well.
  if (GuiDrawingSkipped() || !(visibility > 0.0f)) return 0;
  const CountdownLayout l = DescribeCountdown(seconds, compact);
  if (l.fadeToCells == 0) {
    drawLayout(x, y, anchorX, anchorY, l, l.cells, visibility, tint, scale, pitchOf(l.cells), seconds);
  } else {
    // Both layouts use one blended pitch and their opacities add up to the panel's visibility. At
    // 0.25 the larger layout has three quarters of it and the smaller one a quarter.
    const float f = l.fadeAmount;
    const float pitch = pitchOf(l.cells) * (1.0f - f) + pitchOf(l.fadeToCells) * f;
    drawLayout(x, y, anchorX, anchorY, l, l.cells, visibility * (1.0f - f), tint, scale, pitch, seconds);
    drawLayout(x, y, anchorX, anchorY, l, l.fadeToCells, visibility * f, tint, scale, pitch, seconds);
  }
  return 0;
}

// ---- spotlight and version ------------------------------------------------------------------------

void UpdateSpotlight(float frameTime) {
  const float target = gFrame.Hud && gFrame.Hud->IsActive() ? 1.0f : 0.0f;
  const float step = std::isfinite(frameTime) ? std::max(frameTime, 0.0f) : 0.0f;
  float& f = g_fx.spotlightFade;
  // Moves by one per second in either direction; min and max stop it exactly at the target, so a
  // long frame cannot overshoot.
  f = f < target ? std::min(target, f + step) : std::max(target, f - step);
}

float GetSpotlightFade() { return g_fx.spotlightFade; }

namespace {

// Whether every texel of the picture has one colour, and that colour.
bool readEvenColour(const char* path, uint32_t* colour) {
  int width = 0, height = 0;
  uint32_t* texels = ReadImageColours(path, &width, &height);
  // An unreadable picture counts as uneven and leaves the colour untouched; DrawSpotlight then
  // takes the texture path.
  if (!texels) return false;
  const uint32_t* end = texels + static_cast<size_t>(width) * static_cast<size_t>(height);
  const bool even = std::all_of(static_cast<const uint32_t*>(texels), end, [&](uint32_t t) { return t == texels[0]; });
  *colour = texels[0];
  // The first texel must be copied out before this, since the buffer is gone afterwards.
  qxcrt::free(texels);
  return even;
}

// The quad colour times the texel, channel by channel and rounded, as the plain technique's
// product reaches 8-bit pixels. Both keep the channel GL reads first in the low byte.
uint32_t timesTexel(uint32_t colour, uint32_t texel) {
  // Adding 127 before the division rounds to nearest: 0x80 times 0x80 is 16384, which gives 64. A
  // factor of 255 leaves the other channel unchanged.
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8)
    out |= ((((colour >> shift) & 0xFFu) * ((texel >> shift) & 0xFFu) + 127u) / 255u) << shift;
  return out;
}

}  // namespace

void DrawSpotlight() {
  // A fade below 1/255 truncates to zero and draws nothing, so the picture is not loaded before
  // the veil can be seen.
  const auto alpha = static_cast<int32_t>(g_fx.spotlightFade * 255.0f);
  if (alpha == 0 || GuiDrawingSkipped()) return;
  if (!g_fx.spotlightLoaded) {
    g_fx.spotlightLoaded = true;
    g_fx.spotlightEven = readEvenColour(kSpotlightTexture, &g_fx.spotlightTexel);
    if (!g_fx.spotlightEven) g_fx.spotlightTexture = LoadTextureFile(kSpotlightTexture);
  }
  const uint32_t colour = (static_cast<uint32_t>(alpha) << 24) | 0xFFFFFFu;
  // The veil covers the whole screen. A picture of one colour repeated over it is that colour
  // everywhere, so it is drawn as a quad of that colour without a picture: the same pixels,
  // without a texel read for every one of them.
  if (g_fx.spotlightEven) {
    DrawQuad(0.0f, 0.0f, W(), H(), 0.0f, timesTexel(colour, g_fx.spotlightTexel), nullptr, 0, 0.0f, 0.0f, 1.0f, 1.0f,
             0.0f, 0.0f);
    return;
  }
  // The texture square keeps its shape on any window and stays centred. At 1920 x 1080 the span is
  // 864, so du is 2.22 and dv 1.25, and the coordinates start at -0.61 and -0.125.
  const float span = kSpotlightSquare * H();
  const float du = W() / span, dv = H() / span;
  DrawQuad(0.0f, 0.0f, W(), H(), 0.0f, colour, g_fx.spotlightTexture, 0, (1.0f - du) * 0.5f, (1.0f - dv) * 0.5f,
           du, dv, 0.0f, 0.0f);
}

void DrawVersionText(float y, int32_t mainMenu) {
  if ((VersionOnMainMenuOnly > 0.0f && mainMenu) || GlobalGUIDisable || GuiDrawingSkipped()) return;
  const bool menuOpen = IsMenuOpen();
  // With the setting off the line stands 40 pixels above the bottom edge and y is ignored; with it
  // on the line follows y.
  float lineY = H() - 40.0f;
  if (VersionOnMainMenuOnly > 0.0f) {
    lineY = y + 20.0f;
    if (menuOpen)
      DrawQuad(0.3f * W(), y + 20.0f - 0.01f * H(), 0.4f * W(), 0.04f * H(), 0.0f, kVersionBacking, nullptr, 0, 0, 0,
               1, 1, 0, 0);
  }
  if (VersionOnMainMenuOnly > 0.0f && !menuOpen) return;
  // The scale is the height divided by 1280, so a 720-pixel window gives 0.5625.
  DrawTextF(gFrame.NormalFont, 0.0f, lineY, W(), 0.00078125f * H(), 1, kVersionColour, FONT_SHADOW, 0, 0, "%s",
            VERSION_TEXT);
}

// ---- survey -------------------------------------------------------------------------------------------

void ShowSurveyGroups(bool on) {
  GuiGroups[kSurveyGroupFirst].target = on ? 1.0f : 0.0f;
  for (int32_t i = 0; i < kSurveyLines; ++i) {
    const char* line = gBootTables.advancedQuoteLines[i + 1];
    // Entry 0 is the survey's key, so the lines start at entry 1: i = 0 opens group 40 for entry
    // 1. A missing or empty line keeps its group closed even when the survey is shown.
    GuiGroups[kSurveyGroupFirst + 1 + i].target = on && line && *line ? 1.0f : 0.0f;
  }
}

void UpdateSurveyPrompt() {
  // The check runs once: the flag is cleared below and comes back only with a reset.
  if (!g_fx.surveyCheck || g_fx.surveyDisabled) return;
  g_fx.surveyCheck = false;
  const char* key = gBootTables.advancedQuoteLines[0];
  const bool named = key && *key;
  // The prompt needs a key, the survey card, and no held item under that key; holding the item
  // marks the survey as done with.
  if (named && IsRankRewardCard("survey") && GetItemHeldCount(HashStringId(key)) == 0) {
    g_fx.surveyActive = true;
    ShowSurveyGroups(true);
  } else if (g_fx.surveyActive && named && GetItemHeldCount(HashStringId(key)) == 0) {
    ShowSurveyGroups(true);
  }
}

// ---- hints ---------------------------------------------------------------------------------------------

const HintState& GetHintState() { return g_fx.hints; }
// A dismissal lasts until the reset, as nothing else clears these bits. The range test keeps the
// shift within 32 bits.
void DismissHint(int32_t n) {
  if (n >= 0 && n < 32) g_fx.hints.dismissed |= bit(n);
}
// A dismissal outweighs a request, so a later request cannot bring a dismissed hint back. The
// range is tested before the shift.
bool IsHintActive(int32_t n) {
  return n >= 0 && n < HINT_COUNT && (g_fx.hints.requested & bit(n)) && !(g_fx.hints.dismissed & bit(n));
}

bool AnyHouseWantsFollower() {
  if (!IsHintActive(kHintHouse) || !G) return false;
  for (Abode* a = G->abodes.First(); a; a = G->abodes.Next(a))
    if (houseWants(*a)) return true;
  return false;
}

void OfferHouseGemBoost(void* abode) { GemBoostOffer::SetTarget(1, abode, 1); }

// Requests and dismissals are settled first and the fades last, so each fade already follows this
// call's decisions.
void UpdateHints(float frameTime) {
  HintState& h = g_fx.hints;
  const bool textDone = IsStoryTextDone();
  // Once requested, this hint stays until the story text is done, even if the focus leaves the
  // temple. The temples are searched only while it is inactive and the text is still open.
  if (IsHintActive(kHintStoryTemple)) {
    if (textDone) setHintRequest(kHintStoryTemple, false);
  } else if (!textDone) {
    bool near = false;
    forStoryTemplesNearFocus([&](const Temple&) { near = true; });
    if (near) setHintRequest(kHintStoryTemple, true);
  }
  const float dt = std::isfinite(frameTime) ? std::max(frameTime, 0.0f) : 0.0f;
  // Counts only unbroken time: as soon as the tiny card panel is down it starts again from zero.
  h.spinningCardTimer = IsTinyCardPanelUp() ? h.spinningCardTimer + dt : 0.0f;
  // Both comparisons are strict, so a timer exactly at the limit leaves the request as it was.
  if (SpinningCardNotificationTime < h.spinningCardTimer && !(h.dismissed & bit(kHintSpinningCard)))
    setHintRequest(kHintSpinningCard, true);
  else if (SpinningCardNotificationTime > h.spinningCardTimer)
    setHintRequest(kHintSpinningCard, false);
  if (GetItemHeldCount(HashStringId("METRIC_FIRST_SPROG")) != 0) DismissHint(kHintHouse);
  // Moves a tenth of the way to its goal per call, whatever the frame time: 0, 0.1, 0.19, 0.271
  // and on towards 1.
  for (int32_t n = 0; n < HINT_COUNT; ++n) h.fade[n] = h.fade[n] * 0.9f + (IsHintActive(n) ? 0.1f : 0.0f);
}

// x and y are the quad's corner, not its centre, and alpha is on a scale of 0 to 255. It does not
// test the draw-skip flag, so callers must.
void DrawHintGlow(float x, float y, float size, float alpha) {
  DrawQuad(x, y, size, size, 0.0f, alphaOf(alpha) | 0xFFFFFFu, gGuiBindings.uiSheet, 0, kGlowU, kGlowV, kGlowSize,
           kGlowSize, 0.0f, 0.0f);
}

void DrawWorldHints() {
  if (GuiDrawingSkipped() || !G) return;
  const HintState& h = g_fx.hints;
  const float p = hintPulse(), size = glowSize(p);
  // Projects the world point and moves back by half the size, so the glow is centred on it. The
  // fade weakens the alpha but leaves the size alone.
  auto glowAt = [&](float x, float y, float z, float fade) {
    float s[4] = {};
    ProjectToScreen(s, x, y, z);
    DrawHintGlow(s[0] - size * 0.5f, s[1] - size * 0.5f, size, fade * p);
  };
  // Tests the fade, not the request, so the glow dies away smoothly after the hint has ended.
  if (h.fade[kHintHouse] > kHintEpsilon)
    for (Abode* a = G->abodes.First(); a; a = G->abodes.Next(a)) {
      const CQxMat& at = a->building.m_transform;
      if (houseWants(*a) && IsNearFocus(at.tx, at.ty)) glowAt(at.tx, at.ty, at.tz + 1.4f, h.fade[kHintHouse]);
    }
  if (h.fade[kHintStoryTemple] > kHintEpsilon)
    forStoryTemplesNearFocus([&](const Temple& t) {
      glowAt(t.X(), t.Y(), t.Z() + TempleInfoDisplayZOffset - 1.2f, h.fade[kHintStoryTemple]);
    });
}

void DrawScreenHints() {
  HintState& h = g_fx.hints;
  const float p = hintPulse(), size = glowSize(p);
  if (h.fade[kHintPowerBar] > kHintEpsilon) {
    // Comes before the draw-skip test, so the request is also withdrawn when nothing reaches the
    // screen.
    if (GuiGroups[12].visibility > 0.8f) setHintRequest(kHintPowerBar, false);
    if (!GuiDrawingSkipped()) {
      const float x = HudToScreenX(0.2f, 0.0f), y = HudToScreenY(0.0f, 0.5f);
      DrawHintGlow(x, y - size * 0.5f, size, std::trunc(h.fade[kHintPowerBar] * p));
    }
  }
  if (h.fade[kHintSpinningCard] > kHintEpsilon && !GuiDrawingSkipped())
    DrawHintGlow(0.1f * H(), 0.1f * H(), size, std::trunc(h.fade[kHintSpinningCard] * p));
}

// ---- currency pulse and low-belief warning ------------------------------------------------------------

const CurrencyPulseState& GetCurrencyPulse() { return g_fx.pulse; }

// The whole 64-bit count is written: a wallet past two thousand million gems must not show a
// wrapped, negative figure.
void FormatGemsText() {
  // The longest result is 27 characters, 7 of label and 20 for the lowest 64-bit value, so it fits
  // the 32 bytes.
  std::snprintf(g_fx.gemsText, sizeof g_fx.gemsText, "Gems - %lld", static_cast<long long>(GetGems()));
}
const char* GetGemsText() { return g_fx.gemsText; }

// UpdateCurrencyPulse takes off 0.5 a second, so a big change pulses for two seconds and a small
// one for one.
void SetGemChangeEffect(bool big) { g_fx.pulse.strength = big ? 1.0f : 0.5f; }

void EndGemChangeEffect() {
  // A running cycle is left to finish. Otherwise this starts one that UpdateLowBeliefWarning
  // carries on, without starting the warning sound.
  if (g_fx.pulse.cycle < 1.0f) return;
  g_fx.pulse.cycle = 0.0f;
  g_fx.pulse.strength = 0.5f;
}

void UpdateCurrencyPulse(float frameTime) {
  CurrencyPulseState& p = g_fx.pulse;
  if (!(p.strength > 0.0f)) return;
  const float dt = std::isfinite(frameTime) ? std::max(frameTime, 0.0f) : 0.0f;
  p.strength -= 0.5f * dt;
  // The step that uses up the strength puts the corners back; without this the icon would freeze
  // in mid-swing, as later calls return early.
  if (!(p.strength > 0.0f)) {
    std::memcpy(p.iconCorners, kRestCorners, sizeof kRestCorners);
    return;
  }
  // The swing slows from 20 radians a second at strength 1 towards 10 as the strength fades.
  p.phase += dt * (10.0f * p.strength + 10.0f);
  // Sine and cosine put width and height a quarter turn apart, so the icon is widest when its
  // height is at rest. Each edge moves by at most 0.075 times the strength.
  const float c = std::sin(p.phase) * 0.075f * p.strength, d = std::cos(p.phase) * 0.075f * p.strength;
  const float corners[4][2] = {{-c, 0.4f - d}, {0.5f + c, 0.4f - d}, {-c, 0.9f + d}, {0.5f + c, 0.9f + d}};
  std::memcpy(p.iconCorners, corners, sizeof corners);
}

void UpdateLowBeliefWarning(float frameTime) {
  CurrencyPulseState& p = g_fx.pulse;
  const float dt = std::isfinite(frameTime) ? std::max(frameTime, 0.0f) : 0.0f;
  const bool cycleDone = p.cycle >= 1.0f;
  // The warning arms only once belief has reached the available level, and then stays armed until
  // the reset. A game that starts with little belief is therefore not warned at once.
  if (!p.armed) {
    if (static_cast<float>(GetBelief()) >= LowBeliefFlashAvailableLevel) p.armed = true;
    if (cycleDone) {
      stopWarningSound();
      return;
    }
  } else if (Landsculpt::GetBeliefBeforeDrags() >= LowBeliefFlashLevel) {
    // Belief is back above the limit: a cycle under way still runs to its end, and only then does
    // the sound stop.
    if (cycleDone) {
      stopWarningSound();
      return;
    }
  } else if (cycleDone) {
    // The object is kept from cycle to cycle, so the sound starts once per spell of low belief
    // while the flashing repeats. If none can be allocated the flash still runs, and the next
    // cycle tries again.
    if (!p.warningSound) {
      p.warningSound = SoundAllocGameObject();
      if (p.warningSound) {
        SoundPostEventOnObject(SOUND_LOW_BELIEF_WARNING, nullptr, 0, p.warningSound, 0);
        ++p.warningStarts;
      }
    }
    p.cycle = 0.0f;
    // Renews the strength with each cycle, so UpdateCurrencyPulse keeps the icon moving while the
    // warning lasts.
    p.strength = 0.5f;
  }
  // A cycle lasts half a second. The clamp ends it on exactly 1, where the shake is 0 and the
  // cycle counts as done.
  p.cycle = std::min(1.0f, p.cycle + 2.0f * dt);
  p.shake = zigzag(p.cycle);
  p.warningColour = warningColour(p.cycle);
}

// ---- message box ------------------------------------------------------------------------------------

void ShowMessageBox(int32_t table, int32_t row, const char* title) {
  // The fade is not touched, so a box reopened while fading out grows again from where it stands.
  g_fx.boxTarget = 1.0f;
  g_fx.boxTable = table;
  g_fx.boxRow = row;
  std::snprintf(g_fx.boxTitle, sizeof g_fx.boxTitle, "%s", title ? title : "");
}

void ShowMessageBoxText(const char* title, const char* text) {
  // Copied, so the caller's text need not outlive the call; it is cut at 511 characters, and null
  // becomes an empty text.
  std::snprintf(g_fx.boxText, sizeof g_fx.boxText, "%s", text ? text : "");
  ShowMessageBox(MESSAGE_TABLE_TEXT, 0, title);
}

bool TakeMessageBoxRequest() {
  bool answer = false;
  if (SeamOverride("TakeMessageBoxRequest", &answer)) return answer;
  // Taking the request also closes the box: the first call after opening answers true, further
  // ones false until it is shown again.
  if (g_fx.boxTarget != 1.0f) return false;
  g_fx.boxTarget = 0.0f;
  return true;
}

bool IsMessageBoxOpen() {
  bool answer = false;
  if (SeamOverride("IsMessageBoxOpen", &answer)) return answer;
  return g_fx.boxTarget == 1.0f;
}

// Differs from IsMessageBoxOpen, which turns false at once; a full box stays visible for 43 more
// updates while its fade runs down.
bool IsMessageBoxVisible() { return g_fx.boxFade >= 0.01f; }
float GetMessageBoxFade() { return g_fx.boxFade; }

void UpdateMessageBox() { g_fx.boxFade = 0.1f * g_fx.boxTarget + 0.9f * g_fx.boxFade; }

void DrawMessageBox() {
  const float fade = g_fx.boxFade;
  if (fade < 0.01f || GuiDrawingSkipped()) return;
  // Both sides follow the window's height, so the box keeps its shape: at 1920 x 1080 it is 810 x
  // 540 with its corner at 555, 270.
  const float w = 0.75f * H(), h = 0.5f * H();
  const float x = (W() - w) * 0.5f, y = (H() - h) * 0.5f;
  const float edge = 0.02f * H();
  const uint32_t alpha = alphaOf(std::trunc(255.0f * fade));
  // The shadow starts level with the box's top, reaches one edge past either side and two past the
  // bottom. It must be drawn first so that the box covers it.
  DrawQuad(x - edge, y - edge + edge, w + 2 * edge, h + 2 * edge, 0, alphaOf(std::trunc(128.0f * fade)) | kBoxShadow,
           nullptr, 0, 0, 0, 1, 1, 0, 0);
  DrawQuad(x, y, w, h, 0, alpha | kBoxColour, nullptr, 0, 0, 0, 1, 1, 0, 0);
  DrawTextF(gFrame.NormalFont, x, y + 0.03f * H(), w, 1.0f, 1, alpha, 0, 0, 0, "%s", g_fx.boxTitle);
  // The text is wrapped inside a margin and clipped 0.03 of the height above the box's bottom, so
  // a long message cannot run over the edge.
  if (const char* text = messageText(g_fx.boxTable, g_fx.boxRow))
    DrawTextBox(x + 0.03f * H(), y + 0.15f * H(), y + 0.15f * H(), y + h - 0.03f * H(), w - 0.06f * H(), 0.5f, -1.0f,
                3, alpha, text);
  const float side = 0.03f * H();
  const float cx = x + 0.045f * H(), cy = y + 0.045f * H();
  DrawRotatedQuad(cx, cy, side, side, 0, alpha | 0x0000FFu, nullptr, 0, 43.0f, 0, 0, 1, 1, 0, 0);
  DrawTextF(gFrame.NormalFont, cx - side * 0.5f, cy - side * 0.4f, side, 0.6f, 1, alpha | 0xFFFFFFu, 0, 0, 0, "x");
}

// ---- default players and sub-panels ----------------------------------------------------------------

int32_t FindDefaultPlayer(const char* name) {
  // Ignores case. A name that is null or unknown gives -1, which GetAvatarSpriteFile answers with
  // null.
  if (!name) return -1;
  for (int32_t i = 0; i < DEFAULT_PLAYERS; ++i)
    for (const char* alias : kDefaultPlayers[i].names)
      if (alias && qxcrt::strcasecmp(alias, name) == 0) return i;
  return -1;
}

const char* GetAvatarSpriteFile(int32_t index) {
  return index >= 0 && index < DEFAULT_PLAYERS ? kDefaultPlayers[index].avatar : nullptr;
}

int32_t PanelThresholdEvent(int32_t parent, int32_t a, int32_t b, int32_t c, int32_t d) {
  auto valid = [](int32_t g) { return g >= 0 && g < GUI_GROUP_COUNT; };
  // All five indices are tested before any group is touched, so a bad one changes nothing.
  if (!valid(parent) || !valid(a) || !valid(b) || !valid(c) || !valid(d)) return PANEL_EVENT_NONE;
  const GuiGroup& g = GuiGroups[parent];
  int32_t event = PANEL_EVENT_NONE;
  if (g.target == 1.0f) {
    const float thresholds[4] = {0.2f, 0.4f, 0.6f, 0.8f};
    const int32_t groups[4] = {a, b, c, d};
    // Each sub-panel opens once, as its target then differs from 0. Only a and c report, and the
    // later one wins: a parent jumping to 0.65 opens a, b and c and returns 2.
    for (int32_t i = 0; i < 4; ++i) {
      GuiGroup& sub = GuiGroups[groups[i]];
      if (sub.target != 0.0f || !(g.visibility > thresholds[i])) continue;
      sub.target = 1.0f;
      if (i == 0) event = 0;
      if (i == 2) event = 2;
    }
  } else if (g.target == 0.0f) {
    // The closing order is not the opening order reversed: d shares a's threshold. A parent
    // falling to 0.7 closes a and d and returns 1; c closes below 0.4 and returns 3.
    const float thresholds[4] = {0.8f, 0.6f, 0.4f, 0.8f};
    const int32_t groups[4] = {a, b, c, d};
    for (int32_t i = 0; i < 4; ++i) {
      GuiGroup& sub = GuiGroups[groups[i]];
      if (sub.target != 1.0f || !(g.visibility < thresholds[i])) continue;
      sub.target = 0.0f;
      if (i == 0) event = 1;
      if (i == 2) event = 3;
    }
  }
  return event;
}

// ---- belief counter --------------------------------------------------------------------------------

void DrawBeliefCounter() {
  if (!G || GuiDrawingSkipped() || DisplayedBelief == DISPLAYED_BELIEF_UNSET) return;
  // Sized by the window's height, as the message box is, so it keeps its place on any window.
  const float u = H() / 720.0f;
  const struct {
    float x, y, w, h;
  } b{16.0f * u, 64.0f * u, 208.0f * u, 40.0f * u};
  const float shown = std::floor(DisplayedBelief);
  // A negative or NaN belief shows as 0.
  const double whole = shown > 0.0f ? static_cast<double>(shown) : 0.0;
  DrawQuad(b.x, b.y, b.w, b.h, 0, kBeliefCounterBack, nullptr, 0, 0, 0, 1, 1, 0, 0);
  const float icon = b.h * 0.6f;
  DrawQuad(b.x + b.h * 0.2f, b.y + b.h * 0.2f, icon, icon, 0, kBeliefCounterIcon, nullptr, 0, 0, 0, 1, 1, 0, 0);
  // Large counts shrink the figures to the panel's field rather than run past its edge and under
  // the tiny card beside it; they sink to stay centred on the line.
  char text[48];
  std::snprintf(text, sizeof text, "Belief %.0f", whole);
  // At 720 pixels of height the field is 208 - 48 = 160 wide. The text starts 40 from the panel's
  // left edge, which leaves 8 free at the right.
  const float field = b.w - b.h * 1.2f;
  const float full = 0.8f * b.h / 40.0f;
  float scale = full, sink = 0.0f;
  if (BitmapFont* font = gFrame.NormalFont) {
    const float width = font->MeasureText(FontText{0.0f, 0.0f, scale, 0, 0, -1, -1, text});
    // Text 200 wide in a field of 160 takes the scale from 0.8 to 0.64. The sink is then half the
    // height lost, measured on the letter B.
    if (width > field) scale *= field / width;
    sink = 0.5f * (full - scale) * font->fontScale * static_cast<float>(font->Glyph('B').height);
  }
  DrawTextF(gFrame.NormalFont, b.x + b.h, b.y + b.h * 0.1f + sink, field, scale, 0, kBeliefCounterText, 0, 0, 0, "%s",
            text);
}

void DrawRefusalOverGui() {
  if (!gFrame.Hud || GuiDrawingSkipped()) return;
  const HudManager& hud = *gFrame.Hud;
  const RefusalLine& line = hud.refusalLine;
  // Skipped when the HUD is laid out and not hidden, since the HUD then shows the line itself and
  // it would appear twice.
  if (line.left <= 0.0f || !line.shown || (hud.layoutReady && hud.visibilityMode != HUD_MODE_HIDDEN)) return;
  // The HUD's own line stands at its bottom; while a sprite screen hides the HUD the same words
  // stand there in the GUI's font, over a band that keeps them readable on any picture.
  const float u = H() / 720.0f;
  // Full until half a second is left, then falling evenly: at 0.25 seconds the text's alpha is 127
  // and the band's 96. The band never passes 192, so the picture shows through it.
  const float alpha = std::min(1.0f, line.left / kRefusalFadeSeconds);
  const auto a = static_cast<uint32_t>(alpha * 255.0f) << 24;
  const auto band = static_cast<uint32_t>(alpha * 192.0f) << 24;
  DrawQuad(0.2f * W(), 640.0f * u, 0.6f * W(), 34.0f * u, 0, band | kRefusalBand, nullptr, 0, 0, 0, 1, 1, 0, 0);
  DrawTextF(gFrame.NormalFont, 0.0f, 646.0f * u, W(), 0.5f * u, 1, a | kRefusalText, FONT_SHADOW, 0, 0, "%s", line.shown);
}
