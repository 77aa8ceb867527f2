// The gem boost offer's own draw.
#include "gui/gem_offer_draw.h"

#include <algorithm>

#include "frame/frame_state.h"
#include "frame/quad_batch.h"
#include "gui/gui_draw.h"
#include "gui/gui_main_draw.h"
#include "gui/gui_tables.h"
#include "hud/hud_coords.h"

namespace {

// HUD units from the bubble's centre: the bars fill the bar row's back (row 230) from its left,
// one above the other.
constexpr float kBarLeft = 0.26f - 0.48f, kBarWidth = 0.96f;
constexpr float kBarTop[BOOST_BARS] = {0.17f - 0.05f, 0.17f + 0.01f};
constexpr float kBarHeight = 0.04f;
// The rating icons stand where the bubble's rating marks stood (over its middle, a step apart).
constexpr float kIconY = -0.43f, kIconWidth = 0.18f, kIconHeight = 0.042f;
// The rating strip of the UI sheet (texels of GUI_SHEET_TEXELS): seven rows, rating -3 at the top,
// each filled from the left as far as its rating.
constexpr float kStripU = 624.0f, kStripTop = 272.0f, kStripStep = 31.0f, kStripDu = 112.0f, kStripDv = 26.0f;
constexpr float kSubtitleY = -0.05f, kSubtitleWidth = 1.1f;
constexpr float kSmallTextScale = 0.4f;  // of a HUD unit

float screenX(float hud) { return HudToScreenX(hud, 0.0f); }
float screenY(float hud) { return HudToScreenY(hud, 0.0f); }

// A rectangle given in HUD units, drawn in pixels.
void hudQuad(float left, float top, float width, float height, uint32_t colour, CQxTexture* texture, float u, float v,
             float du, float dv) {
  const float x0 = screenX(left), x1 = screenX(left + width);
  const float y0 = screenY(top), y1 = screenY(top + height);
  DrawQuad(std::min(x0, x1), std::min(y0, y1), std::abs(x1 - x0), std::abs(y1 - y0), 0.0f, colour, texture, 0, u, v,
           du, dv, 0.0f, 0.0f);
}

void hudText(float left, float top, float width, uint32_t colour, const char* text) {
  const float x0 = screenX(left), x1 = screenX(left + width), y = screenY(top);
  DrawTextBox(x0, y, -1e9f, 1e9f, x1 - x0, HudUnitPixels() * kSmallTextScale, 1.0f, 1, colour, text);
}

}  // namespace

float GemBoostBarFill(int32_t kind, const GemBoostBar& bar) {
  const float fill = kind == BOOST_KIND_PLOT ? bar.value : bar.value / BOOST_BAR_FULL_SECONDS;
  return std::clamp(fill, 0.0f, 1.0f);
}

void DrawGemBoostOffer() {
  const GemBoostState& s = GemBoostOffer::State();
  if (GuiDrawingSkipped() || s.visibility <= 0.0f || s.kind == BOOST_KIND_NONE) return;
  const GemBoostLayout& l = s.layout;
  const float cx = gGuiBindings.boostOfferX, cy = gGuiBindings.boostOfferY;
  for (int i = 0; i < BOOST_BARS; ++i) {
    const GemBoostBar& bar = l.bars[i];
    const float fill = bar.shown ? GemBoostBarFill(s.kind, bar) : 0.0f;
    if (fill > 0.0f)
      hudQuad(cx + kBarLeft, cy + kBarTop[i], kBarWidth * fill, kBarHeight, bar.colour, gFrame.WhiteTexture, 0.0f,
              0.0f, 1.0f, 1.0f);
  }
  if (l.subtitle[0]) hudText(cx + 0.26f - kSubtitleWidth * 0.5f, cy + kSubtitleY, kSubtitleWidth, l.textColour, l.subtitle);

  const float iconX[3] = {gGuiBindings.boostStar1X, gGuiBindings.boostStar2X, gGuiBindings.boostStar3X};
  const int32_t ratings[3] = {s.beauty, s.height, s.thirdRating};
  const uint32_t iconColour = (l.textColour & 0xFF000000u) | 0xFFFFFFu;
  for (int k = 0; k < 3; ++k) {
    const float row = static_cast<float>(l.ratingColumns[k] / RATING_ICON_STRIDE);
    const float left = iconX[k] - kIconWidth * 0.5f, top = cy + kIconY - kIconHeight * 0.5f;
    hudQuad(left, top, kIconWidth, kIconHeight, iconColour, gGuiBindings.uiSheet, kStripU / GUI_SHEET_TEXELS,
            (kStripTop + row * kStripStep) / GUI_SHEET_TEXELS, kStripDu / GUI_SHEET_TEXELS, kStripDv / GUI_SHEET_TEXELS);
    if (l.showSigns && ratings[k] != 0)
      hudText(left + kIconWidth, top, kIconHeight * 2.0f, l.textColour, ratings[k] > 0 ? "+" : "-");
  }
}
