/*
 * Builds the constant layout records of the sprite-drawn HUD at compile time. MakeBubble pairs
 * each keyframe's scale with its lift and has FillStage place eight elements from them; the second
 * group is written out directly from the same size constants. Bubble coordinates centre on x 0,
 * with the object's anchor at y 0 and negative y upwards, so a change to one size constant moves
 * everything derived from it.
 */
#include "hud/hud_tables.h"

namespace {

// The size constants every record is made of.
constexpr float kBubbleWidth = 1.7f;
constexpr float kBubbleHeight = 0.6f;
constexpr float kIconSize = 0.52f;
constexpr float kPad = 0.08f;
constexpr float kBarWidth = 1.04f;
constexpr float kBarHeight = 0.16f;

constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kBackground = 0xDD333333u;
constexpr uint32_t kTimerBar = 0xFF8A6A00u;
constexpr uint32_t kGemBar = 0xFF2A8AD0u;

constexpr HudSpriteLayout Element(float x, float y, float w, float h, uint32_t colour) {
  return HudSpriteLayout{x, y, w, h, 0.0f, 0.0f, colour};
}

// A stage's eight elements: background, icon, two text rows, two bars, the gem button and its
// icon, each grown by the stage's scale about the bubble's anchor.
constexpr void FillStage(HudSpriteLayout* out, float scale, float lift) {
  // Only the box, the icon and the widths of rows and bars scale; pads and bar heights keep their
  // size. At scale 0.6 and lift 0 the box is 1.02 by 0.36 with its top left corner at (-0.51,
  // -0.36).
  const float w = kBubbleWidth * scale, h = kBubbleHeight * scale;
  out[0] = Element(-w * 0.5f, -h - lift, w, h, kBackground);
  out[1] = Element(-w * 0.5f + kPad, -h - lift + kPad, kIconSize * scale, kIconSize * scale, kWhite);
  out[2] = Element(-w * 0.5f + kIconSize * scale + 2 * kPad, -h - lift + kPad, kBarWidth * scale, kBarHeight, kWhite);
  out[3] = Element(-w * 0.5f + kIconSize * scale + 2 * kPad, -h - lift + kPad + kBarHeight + kPad,
                   kBarWidth * scale, kBarHeight, kWhite);
  out[4] = Element(-w * 0.5f + kIconSize * scale + 2 * kPad, -lift - kPad - kBarHeight, kBarWidth * scale,
                   kBarHeight, kTimerBar);
  out[5] = Element(-w * 0.5f + kIconSize * scale + 2 * kPad, -lift - kPad - kBarHeight, 0.0f, kBarHeight, kGemBar);
  // The button is 0.32 square and centred on the box's top edge, and the icon after it shares its
  // centre at half the size.
  out[6] = Element(w * 0.5f - kPad - kBarHeight * 2, -h - lift - kBarHeight, kBarHeight * 2, kBarHeight * 2,
                   kWhite);
  out[7] = Element(w * 0.5f - kPad - kBarHeight * 1.5f, -h - lift - kBarHeight * 0.5f, kBarHeight, kBarHeight,
                   kWhite);
}

constexpr HudBubbleLayout MakeBubble() {
  HudBubbleLayout b{};
  b.base = Element(-kBubbleWidth * 0.5f, -kBubbleHeight, kBubbleWidth, kBubbleHeight, kBackground);
  // The resting bubble is small and low; each stage grows it and lifts it off its object, and the
  // temple's shows its texts at full size at once.
  const float scales[HUD_BUBBLE_KEYFRAMES] = {0.6f, 0.8f, 1.0f, 1.04f, 1.08f, 1.0f};
  // Paired with scales by index: keyframe 5, the temple's, gets scale 1.0 and lift 0.16, the same
  // as keyframe 2.
  const float lifts[HUD_BUBBLE_KEYFRAMES] = {0.0f, kPad, kPad * 2, kPad * 3, kPad * 4, kPad * 2};
  for (int s = 0; s < HUD_BUBBLE_KEYFRAMES; ++s) FillStage(b.keyframes[s], scales[s], lifts[s]);
  for (int t = 0; t < HUD_BUBBLE_TEXTS; ++t)
    b.texts[t] = Element(-kBubbleWidth * 0.5f + kIconSize + 2 * kPad, -kBubbleHeight + kPad + t * (kBarHeight + kPad * 0.5f),
                         kBarWidth, kBarHeight, kWhite);
  b.bars[0] = Element(-kBubbleWidth * 0.5f + kIconSize + 2 * kPad, -kPad - kBarHeight, kBarWidth, kBarHeight, kTimerBar);
  b.bars[1] = Element(-kBubbleWidth * 0.5f + kIconSize + 2 * kPad, -kPad - kBarHeight, kBarWidth, kBarHeight, kGemBar);
  return b;
}

}  // namespace

constinit const HudBubbleLayout HudInfoBubbleLayout = MakeBubble();
// A size of 16 fills the bar: 1.04 / 16 is 0.065 units for each unit of size, so size 8 runs 0.52.
constinit const float HudPlotBarScale = kBarWidth / 16.0f;

constinit const HudSpriteLayout HudSecondGroupLayout[HUD_SECOND_GROUP_ELEMENTS] = {
    Element(kPad, kPad, kBubbleWidth, kBubbleHeight, kBackground),
    Element(kPad * 2, kPad * 2, kIconSize, kIconSize, kWhite),
    Element(kPad * 3 + kIconSize, kPad * 2, kBarWidth, kBarHeight, kWhite),
    Element(kPad * 3 + kIconSize, kPad * 3 + kBarHeight, kBarWidth, kBarHeight, kTimerBar),
    Element(kPad, kPad * 2 + kBubbleHeight, kBubbleWidth, kBarHeight, kBackground),
    Element(kPad * 2, kPad * 2 + kBubbleHeight, kBarWidth, kBarHeight, kWhite),
};
