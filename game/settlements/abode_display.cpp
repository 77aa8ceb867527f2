// How abodes and temples show themselves: the building with its progress values, the population
// flag over a filling abode, the bars over a damaged or contested one, the belief ball, the names
// of an abode's followers and the story temple's mission label; and the speech bubble they and
// the followers' name plates share. Drawing reads the records; only the lazily loaded models and
// textures are kept here.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "anim/anim.h"
#include "frame/bitmap_font.h"
#include "frame/boot_data.h"
#include "frame/day_night.h"
#include "frame/game_clock.h"
#include "frame/frame_state.h"
#include "frame/game_reset.h"
#include "frame/locator.h"
#include "frame/picking.h"
#include "frame/quad_batch.h"
#include "frame/resource_classes.h"
#include "frame/resource_tables.h"
#include "frame/svc_hud.h"
#include "frame/seam_recorder.h"
#include "frame/texture_files.h"
#include "frame/tunables.h"
#include "frame/world.h"
#include "frame/world_draw.h"
#include "graphics/texture.h"
#include "gx/gx.h"
#include "level/names.h"
#include "population/follower_draw.h"
#include "render/object_neighbours.h"
#include "settlements/abode.h"
#include "settlements/building_display.h"
#include "settlements/drawn_rows.h"
#include "settlements/house_values.h"
#include "population/disasters.h"
#include "settlements/temple.h"

// Draws abodes and temples in the world, with the markers and labels that float over them.
// Abode::Render and Temple::Render turn build, floor and collapse timers into fractions for
// building.Render, then add their extras: a flag for an abode, base models and trees for a
// settlement temple. Text labels project a world point to the screen, measure the text, draw the
// bubble and then the lines on top. An abode's bar and label come through AbodeDrawExtra, a
// temple's label from its own pass 1. The textures in g_display load on first use, but the flag
// models need LoadAbodeFlagModels, and a reset clears both.
AUTOREG(HouseBeautifyScale, 1.0f);
AUTOREG(BeliefBallAnimSpeed, 1.0f);
AUTOREG(BeliefBallWobbleSize, 0.1f);
AUTOREG(BeliefBallWobbleSpeed, 6.0f);
AUTOREG(BeliefBallFramesX, 4.0f);
AUTOREG(BeliefBallFramesY, 4.0f);
AUTOREG(HouseNameDisplayEnabled, 1.0f);
AUTOREG(HouseNameDisplayZOffset, 1.2f);

namespace {

constexpr const char* kBeliefTexture = "sprites/BeliefFrames_small.png";
constexpr const char* kBubbleTexture = "sprites/speechBubble.png";
constexpr int32_t kFlagPoleModel = FLAG_POLE_MODEL_ROW;
constexpr int32_t kFlagTopModel = FLAG_TOP_MODEL_ROW;
constexpr int32_t kFlagModel = FLAG_MODEL_ROW;
constexpr int32_t kFlagFirstMaterial = FLAG_FIRST_TEXTURE_ROW;
constexpr int32_t kOwnFlags = FLAG_TEXTURE_ROWS;
constexpr float kFlagModelScale = 0.003f;
constexpr float kFlagRise = 3.0f;  // map units of the pole's pop and the flag's climb
constexpr float kFlagTilt = 0.4f;
constexpr float kFlagSwaySpeed = 4.0f;
constexpr float kFlagShrinkBelow = 0.2f;
constexpr float kFlagPopRate = 2.8f;
constexpr float kFlagPopFull = 0.5f;
constexpr float kFlagLeast = 0.001f;
constexpr float kTwoPi = 6.28318531f;
constexpr float kBuildFractionSeconds = 2.0f;  // the build fraction reaches 1 after this much building
constexpr float kTempleLeastBuildTime = 0.1f;
constexpr int32_t kStoryTempleExtraModel = STORY_TEMPLE_EXTRA_ROW;
constexpr int32_t kTreeBigModels = SETTLEMENT_TREE_BIG_ROW;
constexpr int32_t kTreeSmallModels = SETTLEMENT_TREE_SMALL_ROW;
constexpr float kExtraLift = 0.01f;
constexpr float kTempleSinkBuilding = 2.0f;
constexpr float kTempleSinkCollapse = 3.5f;
constexpr float kTreeSmallSink = 3.0f;
constexpr float kAbodeBallLift = 1.5f;
constexpr float kTempleBallLift = 3.5f;
// Pixels a name or label line takes at scale 1: 40 where the design has 32. The normal font's
// glyphs reach from 5 to 42 pixels below a line's top, so lines 32 apart put one line's descenders
// on the next line's capitals, and in a bubble sized by the same step the last line's "/" or "g"
// ran onto its bottom edge.
constexpr float kNameLine = 40.0f;
constexpr float kNameColumn = 60.0f;
constexpr float kNamePad = 10.0f;
constexpr float kBubbleTail = 20.0f;
constexpr float kBubbleCorner = 16.0f;
constexpr float kBubbleGrow = 8.0f;
constexpr uint32_t kWhite = 0xFFFFFFu;

// The flag models stay null until LoadAbodeFlagModels fills them, and drawAt skips a null model,
// so flags are simply absent before that. DrawFlag picks from ownFlags with an index of 0 to 3, so
// kOwnFlags must not drop below four.
struct BuildingDisplayState {
  CQxResource* pole;
  CQxResource* top;
  CQxResource* rivalFlag;
  CQxResource* ownFlags[kOwnFlags];
  CQxTexture* beliefAbode;
  CQxTexture* beliefTemple;
  CQxTexture* bubble;
  // These record that a load was tried, not that it worked, so a missing file is not looked up
  // again on every draw.
  bool beliefLoaded, bubbleLoaded;
};
BuildingDisplayState g_display{};

// Clearing the whole state also drops the loaded marks, so the textures load again at their next
// use. The flag models do not come back by themselves: LoadAbodeFlagModels has to run again.
void resetDisplay() {
  FreeTextureFile(g_display.beliefAbode);
  FreeTextureFile(g_display.beliefTemple);
  FreeTextureFile(g_display.bubble);
  g_display = BuildingDisplayState{};
}
GAME_RESET_HOOK(BuildingDisplay, resetDisplay);

CQxTexture* bubbleTexture() {
  BuildingDisplayState& s = g_display;
  if (!s.bubbleLoaded) {
    s.bubbleLoaded = true;
    s.bubble = LoadTextureFile(kBubbleTexture);
    // The bubble's pieces sit edge to edge on screen; mip levels would bleed between them.
    if (s.bubble) s.bubble->SetMipMapping(false);
  }
  return s.bubble;
}

CQxTexture* beliefTexture(bool temple) {
  BuildingDisplayState& s = g_display;
  if (!s.beliefLoaded) {
    s.beliefLoaded = true;
    // Abodes and temples each hold their own load of the same file, and resetDisplay frees each
    // one separately.
    s.beliefAbode = LoadTextureFile(kBeliefTexture);
    s.beliefTemple = LoadTextureFile(kBeliefTexture);
  }
  return temple ? s.beliefTemple : s.beliefAbode;
}

void drawAt(CQxResource* model, const CQxMat& m) {
  if (!model) return;
  if (QxGxStatePtr) QxGxSetModelMatrix(m);
  // The animation context is shared, so a skin or skeleton left by an earlier draw is cleared
  // before this unanimated model is rendered.
  QxAnimContext* context = QxAnimGetContext();
  context->skin = nullptr;
  context->skeleton = nullptr;
  if (gResourceClassLink->renderModel) gResourceClassLink->renderModel(model);
}

// The alpha byte 0..255 of a fraction.
int32_t alpha255(float alpha) { return static_cast<int32_t>((alpha > 0 ? std::min(alpha, 1.0f) : 0.0f) * 255.0f); }

// The name fade of a depth: 1 up to the start, 0 at the end; negative when not to be drawn, also
// behind the eye, where the projection would mirror the point onto the screen.
float nameAlpha(float depth) {
  // Written as negated comparisons so that a depth that is not a number is refused too. A result
  // of 0 or more also promises the caller a depth above zero, which Abode::DrawLabel relies on
  // when it divides by it.
  if (!(depth > 0) || !(depth < FollowerNameDisplayEndFadeAt)) return -1.0f;
  if (depth <= FollowerNameDisplayStartFadeAt) return 1.0f;
  // Reached only with the depth strictly between start and end, so the divisor is above zero. With
  // a start of 10 and an end of 20, a depth of 15 gives 0.5.
  return 1.0f - (depth - FollowerNameDisplayStartFadeAt) / (FollowerNameDisplayEndFadeAt - FollowerNameDisplayStartFadeAt);
}

// Measures the same shortened length that drawLines draws, so a bubble sized from it matches the
// visible text. Without a font or text the width is 0.
float measure(const char* text, float scale) {
  if (!gFrame.NormalFont || !text) return 0.0f;
  const FontText t{0, 0, scale, 0, 0, -1, NameDisplayLength(text), text};
  return gFrame.NormalFont->MeasureText(t);
}

// Lines of plain text, each centred within the name column left of the point, `step` apart.
void drawLines(const char* const* lines, int32_t count, float x, float y, float scale, int32_t alpha) {
  if (!gFrame.NormalFont) return;
  const uint32_t colour = static_cast<uint32_t>(alpha) << 24;  // black
  // The line step must stay the same kNameLine * scale that the callers use for the bubble's
  // height, or the text would leave the bubble.
  for (int32_t i = 0; i < count; ++i)
    gFrame.NormalFont->DrawTextAligned(x - kNameColumn / 2, y + static_cast<float>(i) * kNameLine * scale, kNameColumn,
                                       scale, 1, colour, 0, -1, NameDisplayLength(lines[i]), lines[i]);
}

// The belief ball over a building: an animated sprite of the frame grid, wobbling when full.
void drawBeliefBall(const Building& b, const float* base, float fraction, float size, float lift, bool temple) {
  const float h = BuildingPhase(b);
  // The building's phase changes the speed of the animation and not its starting point, so balls
  // with different phases drift out of step.
  const float t = GetGameTime() * (0.8f + 0.2f * h) * BeliefBallAnimSpeed;
  const int32_t framesX = std::max(static_cast<int32_t>(BeliefBallFramesX), 1);
  const int32_t framesY = std::max(static_cast<int32_t>(BeliefBallFramesY), 1);
  // The mask works as a modulo only while the number of frames is a power of two. With the 4 by 4
  // grid the mask is 15: a time of 18.7 becomes 18, then frame 2, which is column 2 of row 0.
  const int32_t frame = static_cast<int32_t>(static_cast<int64_t>(t) & (framesX * framesY - 1));
  const float du = 1.0f / static_cast<float>(framesX), dv = 1.0f / static_cast<float>(framesY);
  float width = size, height = size;
  // The sine less 1 runs from -2 to 0, so the wobble only shrinks the ball: at size 10 and wobble
  // 0.1 each side moves between 8 and 10. Height runs at a slightly faster rate than width, so the
  // two do not pulse together.
  if (fraction >= 0.999f && size * BeliefBallWobbleSize > 0) {
    width = size + (std::sin(t * BeliefBallWobbleSpeed) - 1.0f) * size * BeliefBallWobbleSize;
    height = size + (std::sin((BeliefBallWobbleSpeed + 1.1f) * t) - 1.0f) * size * BeliefBallWobbleSize;
  }
  const float point[4] = {base[0], base[1], base[2] + b.GetFloaterHeight(size, lift), 0};
  DrawSpriteTowardCamera(point, width, height, 0.0f, 0xFF000000u | kWhite, WORLD_BLEND_ALPHA, beliefTexture(temple),
                         static_cast<float>(frame % framesX) * du, static_cast<float>(frame / framesX) * dv, du, dv,
                         nullptr, nullptr);
}

bool isLocalTotemBuilding(const void* building) {
  // The allegiance indexes totems, so it is checked against the array's range first; without a
  // valid local player no building counts as the totem's.
  if (!G || G->playerAllegiance < 0 || G->playerAllegiance >= MAX_PLAYERS) return false;
  const PlayerTotem& totem = G->totems[G->playerAllegiance];
  return totem.buildingKind == 1 && totem.building == building;
}

}  // namespace

// ---- shared ----

int32_t NameDisplayLength(const char* text) {
  if (!text) return 0;
  int32_t bytes = 0;
  // Counts characters but returns bytes. The bytes that continue a UTF-8 sequence go with their
  // lead byte, so the cut never splits a character: an "n" followed by a two-byte letter is two
  // characters and gives 3. The terminating zero is no continuation byte, so the inner loop stops
  // there.
  for (int32_t chars = 0; text[bytes] && chars < NAME_DISPLAY_MAX_CHARS; ++chars) {
    ++bytes;
    while ((static_cast<uint8_t>(text[bytes]) & 0xC0) == 0x80) ++bytes;  // the rest of a sequence
  }
  return bytes;
}

// Builds the bubble from a grid of three rows and five columns of quads, with the tail hung under
// the middle column. Corners and middle column keep their proportions while the side columns and
// the middle row stretch. The tail is extra height below the body, in pixels as given.
void DrawSpeechBubble(float x, float y, float width, float height, float tail, int32_t alpha) {
  const float s = GetScreenScale();
  const uint32_t colour = static_cast<uint32_t>(std::clamp(alpha, 0, 255)) << 24 | kWhite;
  const float H = height + kBubbleGrow * s;
  // The corner is cut to whole pixels and held to half the height, so the top and bottom rows
  // cannot overlap. At screen scale 1 and height 40, H is 48, the corner 16 and the middle row 16.
  const auto c = static_cast<float>(std::min(static_cast<int32_t>(kBubbleCorner * s), static_cast<int32_t>(H / 2)));
  // The corners take one c each and the middle column two, and the sides share the rest: with
  // width 164 and c 16 the columns are 16, 50, 32, 50 and 16.
  const float side = (width - 4 * c) / 2;
  const float columnX[5] = {x, x + c, x + c + side, x + 3 * c + side, x + 3 * c + 2 * side};
  const float columnW[5] = {c, side, 2 * c, side, c};
  static constexpr float kU[5] = {0, 0.1875f, 0.3125f, 0.6875f, 0.8125f};
  static constexpr float kDu[5] = {0.1875f, 0.125f, 0.375f, 0.125f, 0.1875f};
  // The three rows end at 0.78125 of the texture, where the tail's piece begins and takes the
  // remaining 0.21875. Changing one of these means changing the tail's coordinates as well.
  static constexpr float kV[3] = {0, 0.1875f, 0.59375f};
  static constexpr float kDv[3] = {0.1875f, 0.40625f, 0.1875f};
  const float middle = H - 2 * c;
  const float rowY[3] = {y, y + c, y + H - c};
  const float rowH[3] = {c, middle, c};
  CQxTexture* texture = bubbleTexture();
  for (int r = 0; r < 3; ++r) {
    if (r == 1 && !(middle > 0)) continue;
    for (int k = 0; k < 5; ++k)
      DrawQuad(columnX[k], rowY[r], columnW[k], rowH[r], 0, colour, texture, 0, kU[k], kV[r], kDu[k], kDv[r], 0, 1);
  }
  DrawQuad(columnX[2], y + H, columnW[2], tail, 0, colour, texture, 0, 0.3125f, 0.78125f, 0.375f, 0.21875f, 0, 1);
}

// Fetches the one flag model row several times: once with no texture passed for rival abodes, then
// once with each own flag texture. The building model source must exist by then, as it is used
// unchecked.
void LoadAbodeFlagModels() {
  BuildingDisplayState& s = g_display;
  ShaderTechniqueRef* technique = BuildingTechniqueRef();
  s.pole = gBuildingModelSource->row(kFlagPoleModel, technique, nullptr);
  s.top = gBuildingModelSource->row(kFlagTopModel, technique, nullptr);
  s.rivalFlag = gBuildingModelSource->row(kFlagModel, technique, nullptr);
  for (int32_t i = 0; i < kOwnFlags; ++i) {
    auto* texture = reinterpret_cast<CQxTexture*>(GetResource(RESOURCE_TEXTURE, kFlagFirstMaterial + i, nullptr));
    s.ownFlags[i] = gBuildingModelSource->row(kFlagModel, technique, texture);
  }
}

// ---- abodes ----

void Abode::Render(int32_t pass) {
  // Both fractions stay at 1 outside the four states below, or without a locator, so the abode is
  // drawn whole.
  float f = 1.0f, c = 1.0f;
  const int32_t state = building.m_state;
  if (building.m_locator &&
      (state == ABODE_BUILDING || state == ABODE_ADDING_FLOOR || state == ABODE_COLLAPSING || state == ABODE_BURNING)) {
    const float buildTime = GetBuildTime();
    if (state == ABODE_BUILDING)
      f = buildTime > 0 ? m_buildProgress / buildTime : 1.0f;
    else if (state == ABODE_ADDING_FLOOR)
      f = timeToBuildFloor > 0 ? m_floorTimer / timeToBuildFloor : 1.0f;
    else
      f = ExplosionTime > 0 ? 1.0f - m_collapseProgress / ExplosionTime : 0.0f;
    // The second fraction fills over the first 2 seconds of building, or over half the build time
    // if that is shorter. With a build time of 10 and f at 0.1, one second is done and c is 0.5;
    // from f = 0.2 on it is 1. In a collapse f runs backwards, so c stays at 1 until f falls below
    // 0.2.
    const float d = std::min(kBuildFractionSeconds, buildTime * 0.5f);
    c = d > 0 ? std::min(1.0f, buildTime * f / d) : 1.0f;
  }
  // Set again before each abode because Temple::Render sets its own values through the same call.
  SetBeautifyScale(HouseBeautifyScale);
  building.Render(pass, f, c, m_rank);
  if (QxGxStatePtr) QxGxSetModelMatrix(building.m_transform);
  DrawFlag(pass);
}

// Pass 1 draws only the flag's top piece, at the flag point itself; other passes draw the pole and
// the swaying flag. m_fullness drives the pop, the climb and the size, and an empty abode shows
// none of them.
void Abode::DrawFlag(int32_t pass) {
  if (isLocalTotemBuilding(this)) return;
  const BuildingDisplayState& s = g_display;
  // Ranks below 4 get a flag of half the height and half the climb; its other two dimensions do
  // not change.
  const float k = m_rank >= 4 ? 1.0f : 0.5f;
  float at[3] = {X(), Y(), Z()};
  int32_t count = 0;
  // Without a flag point on the model, the flag stands at the abode's own position.
  const LocatorPoint* flag = building.m_locator ? building.m_locator->KindPoints(LOCATOR_FLAG, &count) : nullptr;
  if (flag && count > 0) {
    const CQxVec3 point = building.TransformPoint(flag[0].x, flag[0].y, flag[0].z);
    at[0] = point.x;
    at[1] = point.y;
    at[2] = point.z;
  }
  CQxMat m{{kFlagModelScale, 0, 0, 0, kFlagModelScale, 0, 0, 0, k * kFlagModelScale}, at[0], at[1], at[2]};
  if (pass == 1) {
    if (m_fullness > kFlagLeast) drawAt(s.top, m);
    return;
  }
  if (!(m_fullness > 0)) return;
  float p = 1.0f;
  if (m_fullness <= kFlagPopFull) {
    // The pole pops out of the roof, overshoots a little and settles.
    p = kFlagPopRate * m_fullness;
    // The two folds must run in this order. A fullness of 0.41 gives 1.148, folded to 1.052; 0.45
    // gives 1.26, then 1.06; 0.5 gives 1.4, then 1.2, then 1.0. The curve therefore meets the
    // constant 1 used above one half without a jump.
    if (p > 1.2f) p -= 0.2f;
    if (p > 1.1f) p = 2.2f - p;
  }
  if (p <= kFlagLeast) return;
  CQxMat pole = m;
  // At p = 1 the pole stands at the flag point; near 0 it is almost 3 units lower, and in the
  // overshoot slightly higher.
  pole.tz += (p - 1.0f) * kFlagRise;
  drawAt(s.pole, pole);

  // The angle is kept within one turn so the sine does not work on an ever larger number, and the
  // phase gives buildings different sway speeds.
  const float a = std::fmod((0.75f + 0.25f * BuildingPhase(building)) * GetGameTime() * kFlagSwaySpeed, kTwoPi);
  const float tilt = kFlagTilt * std::sin(a);
  const float ct = std::cos(tilt), st = std::sin(tilt);
  // Swaying about x: rows y and z turn by the tilt.
  CQxMat flagM = m;
  flagM.m[3] = 0;
  flagM.m[4] = kFlagModelScale * ct;
  flagM.m[5] = kFlagModelScale * st;
  flagM.m[6] = 0;
  flagM.m[7] = -k * kFlagModelScale * st;
  flagM.m[8] = k * kFlagModelScale * ct;
  if (m_fullness < kFlagShrinkBelow) {
    // Five times the 0.2 limit is 1, so the size does not jump there; a fullness of 0.1 gives half
    // size. Only rows y and z shrink, and x keeps its scale.
    const float shrink = 5.0f * m_fullness;
    for (int i = 3; i < 9; ++i) flagM.m[i] *= shrink;
  }
  // The flag climbs with fullness and also follows the pole's pop. With k at 0.5 and fullness
  // 0.25, p is 0.7, so the climb of 0.375 and the pop of -0.9 leave it 0.525 below the point.
  flagM.tz += k * m_fullness * kFlagRise + (p - 1.0f) * kFlagRise;
  CQxResource* model = s.rivalFlag;
  if (building.m_Allegiance == 0) {
    // A resident kind other than 0 selects the second pair of flags, and an abode at capacity the
    // second flag of its pair: a full one with highest kind 0 uses index 1.
    const int32_t other = building.m_residents.GetHighestKind() != 0 ? 2 : 0;
    const int32_t full = Residents() == GetHouseValues()->capacity ? 1 : 0;
    model = s.ownFlags[other + full];
  }
  drawAt(model, flagM);
}

// One bar at most is drawn: while m_ambientOn is set the fight bar replaces the health bar, even
// on a damaged abode.
void Abode::DrawStatusBar() {
  if (building.m_ambientOn)
    building.DrawFightBar();
  else if (building.m_health < 1.0f)
    building.DrawHealthBar();
}

void Abode::DrawLabel() {
  // An abode of a settlement shows nothing of its own: its settlement temple shows the ball.
  if (m_settlement >= 0) return;
  const HouseValuesRow* row = GetHouseValues();
  const float fraction = building.GetBeliefFraction(building.m_state == ABODE_COMPLETE, row->minBelief, GetMaxBelief());
  // The ball is shown only to the player who owns the abode, but the names below have no such
  // check.
  if (fraction > 0 && G && building.m_Allegiance == G->playerAllegiance) {
    const float base[3] = {X(), Y(), Z()};
    drawBeliefBall(building, base, fraction, GetCollectEffectScale(fraction), kAbodeBallLift, false);
  }

  if (!(HouseNameDisplayEnabled > 0) || building.m_names.empty()) return;
  float screen[4];
  ProjectToScreen(screen, X(), Y(), Z() + HouseNameDisplayZOffset);
  const float alpha = nameAlpha(screen[2]);
  if (alpha < 0) return;
  float scale = GetScreenScale() * FollowerNameDisplayScale;
  // Dividing by the depth makes names shrink with distance. The depth is above zero here because
  // nameAlpha has already refused the rest.
  if (FollowerNameDisplayScales3D != 0) scale /= screen[2];
  const auto& pool = GetNamePool();
  const char* lines[BUILDING_NAME_LINES];
  int32_t count = 0;
  float widest = 0;
  for (uint32_t entry : building.m_names) {
    if (count >= BUILDING_NAME_LINES) break;
    // Only the masked bits of an entry are the key into the name pool. An entry that is not found
    // or has no text takes up no line, so the bubble fits the names really drawn.
    const auto it = pool.find(entry & NAME_ID_MASK);
    if (it == pool.end() || !it->second.text) continue;
    lines[count++] = it->second.text;
    widest = std::max(widest, measure(it->second.text, scale));
  }
  if (count == 0) return;
  DrawSpeechBubble(screen[0] - widest / 2 - kNamePad, screen[1], widest + 2 * kNamePad,
                   static_cast<float>(count) * kNameLine * scale, kBubbleTail, alpha255(alpha));
  drawLines(lines, count, screen[0], screen[1], scale, alpha255(alpha));
}

// ---- temples ----

void Temple::Render(int32_t pass) {
  // The floor on the build time keeps T and d above zero for the divisions below.
  const float T = m_buildTime > 0 ? m_buildTime : kTempleLeastBuildTime;
  const float d = std::min(kBuildFractionSeconds, T * 0.5f);
  SetBeautifyScale(Kind() == TEMPLE_SETTLEMENT ? SettlementBeautifyScale : TempleBeautifyScale);
  const bool destroying = State() == TEMPLE_COLLAPSING;
  const float destroyed = timeToDestroyTemple > 0 ? m_destroyProgress / timeToDestroyTemple : 1.0f;
  // A collapse runs the build fraction backwards from 1. A temple with no destroy time set counts
  // as fully destroyed at once.
  const float f = destroying ? 1.0f - destroyed : m_buildElapsed / T;
  building.Render(pass, f, m_buildElapsed / d, 1);
  // The parts below and the label are drawn in pass 1 alone, so other passes do not repeat them.
  if (pass != 1) return;
  if (G && G->buildingTechnique) SetShaderTechnique(G->buildingTechnique);
  if (Kind() == TEMPLE_SETTLEMENT) {
    // Clamped because the elapsed time may pass T; otherwise the parts would rise above their
    // places.
    const float built = std::clamp(m_buildElapsed / T, 0.0f, 1.0f);
    const bool rising = State() == TEMPLE_BUILDING;
    CQxMat base = GetFloaterTransform();
    if (rising) base.tz -= kTempleSinkBuilding * (1.0f - built);
    if (destroying) base.tz -= kTempleSinkCollapse * destroyed;
    for (int32_t i = 0; i < 2; ++i) {
      CQxMat m = base;
      // The second base model sits 0.01 higher, so the two do not lie at the same depth.
      m.tz += kExtraLift * static_cast<float>(i);
      drawAt(gBuildingModelSource->row(kStoryTempleExtraModel + i, nullptr, nullptr), m);
    }
    for (const int kind : {LOCATOR_TREE_BIG, LOCATOR_TREE_SMALL}) {
      int32_t count = 0;
      const LocatorPoint* points = building.m_locator ? building.m_locator->KindPoints(kind, &count) : nullptr;
      const int32_t first = kind == LOCATOR_TREE_BIG ? kTreeBigModels : kTreeSmallModels;
      const float sink = kind == LOCATOR_TREE_BIG ? 1.0f : kTreeSmallSink;
      for (int32_t j = 0; points && j < count; ++j) {
        const CQxVec3 at = building.TransformPoint(points[j].x, points[j].y, points[j].z);
        // Each tree takes the building's rotation and scale, but its own locator point as
        // position.
        CQxMat m = building.m_transform;
        m.tx = at.x;
        m.ty = at.y;
        m.tz = at.z;
        // Small trees start 3 units down and big ones 1 unit, and both reach their place when
        // built is 1: halfway, a small tree is still 1.5 units low. In a collapse both kinds sink
        // by at most 1.
        if (rising) m.tz -= sink * (1.0f - built);
        if (destroying) m.tz -= destroyed;
        // Light and land parameters depend on the tree's own position, so they are set for each
        // tree before its two models are drawn.
        SetObjectLightFromMatrix(m.m);
        SetLandShaderParams(G ? G->buildingTechnique : nullptr, static_cast<int32_t>(std::lround(at.x)),
                            static_cast<int32_t>(std::lround(at.y)), nullptr, nullptr);
        drawAt(gBuildingModelSource->row(first, nullptr, nullptr), m);
        drawAt(gBuildingModelSource->row(first + 1, nullptr, nullptr), m);
      }
    }
  }
  DrawLabel();
}

// Handles two separate cases: a settlement temple shows the belief ball to its owner, and a
// completed story temple shows the mission's title and number. Unlike an abode's names, the
// mission label does not fade with distance and is only dropped behind the eye.
void Temple::DrawLabel() {
  if (Kind() == TEMPLE_SETTLEMENT && G && building.m_Allegiance == G->playerAllegiance) {
    const float fraction = building.GetBeliefFraction(State() == TEMPLE_COMPLETE, GetMinBelief(), GetMaxBelief());
    if (fraction > 0) {
      const CQxMat floater = GetFloaterTransform();
      const float base[3] = {floater.tx, floater.ty, floater.tz};
      drawBeliefBall(building, base, fraction, GetCollectEffectScale(), kTempleBallLift, true);
    }
  }
  if (Kind() != TEMPLE_STORY || State() != TEMPLE_COMPLETE) return;
  float screen[4];
  ProjectToScreen(screen, X(), Y(), Z() + TempleInfoDisplayZOffset);
  if (!(screen[2] > 0)) return;
  const float scale = GetScreenScale() * TempleInfoDisplayFontSize;
  const char* title = GetCurrentMissionTitle();
  char numbers[32];
  // The mission index counts from zero, so index 2 of 25 reads "3 / 25".
  std::snprintf(numbers, sizeof numbers, "%d / %d", FindCurrentMission() + 1, GetMissionCount());
  const char* lines[2] = {title ? title : "", numbers};
  const float widest = std::max(measure(lines[0], scale), measure(lines[1], scale));
  DrawSpeechBubble(screen[0] - widest / 2 - kNamePad, screen[1], widest + 2 * kNamePad, 2 * kNameLine * scale,
                   kBubbleTail, 255);
  drawLines(lines, 2, screen[0], screen[1], scale, 255);
}

// ---- what the world object passes ask of abodes and temples ----
// Each call is noted to a test's seam recorder.

void AbodeDraw(Abode* abode, int32_t pass) {
  // The note is made before the null check, so a call without an abode is recorded too, with index
  // -1.
  SeamNote("AbodeDraw", G && abode ? G->abodes.IndexOf(abode) : -1, pass);
  if (abode) abode->Render(pass);
}

void AbodeDrawExtra(Abode* abode) {
  SeamNote("AbodeDrawExtra", G && abode ? G->abodes.IndexOf(abode) : -1);
  if (!abode) return;
  abode->DrawStatusBar();
  abode->DrawLabel();
}

// The seconds are only recorded; Render works from the temple's own timers.
void TempleDraw(Temple* temple, int32_t pass, float seconds) {
  SeamNote("TempleDraw", G && temple ? G->temples.IndexOf(temple) : -1, pass, seconds);
  if (temple) temple->Render(pass);
}

// Everything an abode shows moves with what it draws (the flag, the parts, the belief ball are
// worked out from its record each draw), so its per-frame visual step has nothing to advance.
void AbodeUpdateVisuals(Abode* abode, float seconds) {
  SeamNote("AbodeUpdateVisuals", G && abode ? G->abodes.IndexOf(abode) : -1, seconds);
}

// The radius of the temple's footprint, as the partition holds it (half its kind's width).
float TempleGetRadius(const Temple* temple) {
  float scripted = 0;
  // A scripted answer comes before the temple's own radius, even when the temple is null.
  if (SeamOverride("TempleGetRadius", &scripted, G && temple ? G->temples.IndexOf(temple) : -1)) return scripted;
  return temple ? temple->m_partitionEntry.radius : 0.0f;
}
