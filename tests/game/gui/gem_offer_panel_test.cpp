// The gem boost offer as the player meets it in the sprite GUI: held on a house being built, its
// bubble (group 53) and pay button (group 54) fade in where the offer's layout puts them, and a
// press on the pay button through the GUI's pointer entry buys the rest of the build; a press once
// the offer has faded buys nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "frame/quad_batch.h"
#include "frame/svc_world_input.h"
#include "frame/world.h"
#include "frame/bitmap_font.h"
#include "frame/frame_state.h"
#include "frame/game_log.h"
#include "gui/gem_offer_draw.h"
#include "gui/gui_draw.h"
#include "gui/gui_main_draw.h"
#include "gui/gui_tables.h"
#include "gui/gui_touch.h"
#include "gui/menus.h"
#include "house_gui_fixture.h"
#include "hud/gem_boost.h"
#include "hud/hud_coords.h"
#include "hud/hud_event_flags.h"
#include "hud/hud_tunables.h"
#include "hud/refusal_line.h"
#include "online/transactions.h"
#include "settlements/abode.h"
#include "settlements/temple.h"
#include "support/font_file.h"
#include "settlements/wallet.h"

namespace {

constexpr float kFrame = 1.0f / 30.0f;
constexpr int32_t kPayRow = 227;

class GemOfferPanel : public guitest::HouseGuiTest {
 protected:
  explicit GemOfferPanel(bool drawing = false) : HouseGuiTest(drawing) {}
  void SetUp() override {
    HouseGuiTest::SetUp();
    // Open, so that a refusal's line can be read back from the log.
    ASSERT_TRUE(LogOpen(static_cast<uint64_t>(world().utcMs() / 1000)));
    GemBoostOffer::Reset();
    // What the demo does at its start: the gem spending is shown, so offers are not held back.
    HudEventFlags::Set(HUD_EVENT_GEM_SPENDING_SHOWN);
    GainGems(500, TRT_IAP_REWARD);
  }
  void TearDown() override {
    LogClose();
    HouseGuiTest::TearDown();
  }
  static void frames(int n) {
    for (int i = 0; i < n; ++i) {
      gFrame.FrameTime = kFrame;
      DrawGui(kFrame);
    }
  }
  Abode* houseBuilding(float secondsLeft) {
    Abode* a = houses->found(guitest::kHouseAt, guitest::kHouseAt, 2, 1);
    a->m_buildProgress = a->GetBuildTime() - secondsLeft;
    return a;
  }
  // The screen pixel of the pay button's centre as the offer's layout places it.
  static void payPoint(float* x, float* y) {
    const GemBoostLayout& l = GemBoostOffer::State().layout;
    const HudSpriteLayout& b = l.elements[BOOST_ELEMENT_GEM_BUTTON];
    *x = HudToScreenX(l.anchorX + b.x + b.w * 0.5f, 0.0f);
    *y = HudToScreenY(l.anchorY + b.y + b.h * 0.5f, 0.0f);
  }
  // A press and release at the pixel, through the entry the pointer input hands the GUI, then
  // frames enough for a pressed button's animation to rise, fall and run its command.
  static void press(float x, float y) {
    HandleWorldClickGui(x, y, GUI_TOUCH_PRESS, 0, 0.0f);
    HandleWorldClickGui(x, y, GUI_TOUCH_RELEASE, 0, 0.0f);
    frames(15);
  }

};

TEST_F(GemOfferPanel, AHoldOnAHouseBeingBuiltShowsTheOfferWhereItsLayoutPutsItAndThePayButtonBuysTheBuild) {
  Abode* a = houseBuilding(60.0f);
  ASSERT_EQ(a->State(), ABODE_BUILDING);
  ASSERT_TRUE(GemBoostOffer::SetTarget(BOOST_TARGET_ABODE, a, BOOST_MODE_HOLD));
  frames(30);
  EXPECT_GT(GuiGroups[GUI_GROUP_BOOST_OFFER].visibility, 0.9f);
  EXPECT_GT(GuiGroups[GUI_GROUP_BOOST_PAY].visibility, 0.9f);
  EXPECT_STREQ(gGuiBindings.oneText, GemBoostOffer::State().layout.price) << "the button names the price";

  float x = 0, y = 0;
  payPoint(&x, &y);
  EXPECT_EQ(GuiElementUnder(x, y, nullptr), kPayRow) << "the pay button stands where the layout puts it";

  int64_t price = 0;
  ASSERT_TRUE(GemBoostOffer::CanAfford(&price));
  ASSERT_GT(price, 0);
  const int64_t before = GetGems();
  const size_t booked = GetTransactionChain().size();
  press(x, y);
  EXPECT_EQ(GetGems(), before - price) << "exactly the offer's price";
  ASSERT_GT(GetTransactionChain().size(), booked);
  EXPECT_EQ(GetTransactionChain().back().type, TRT_HOUSE_BOOST);
  a->Update(1.0f);
  EXPECT_NE(a->State(), ABODE_BUILDING) << "the house is complete";
}

TEST_F(GemOfferPanel, APressWhereTheOfferWasOnceItHasFadedBuysNothing) {
  Abode* a = houseBuilding(60.0f);
  ASSERT_TRUE(GemBoostOffer::SetTarget(BOOST_TARGET_ABODE, a, BOOST_MODE_TAP));
  frames(30);
  float x = 0, y = 0;
  payPoint(&x, &y);
  ASSERT_EQ(GuiElementUnder(x, y, nullptr), kPayRow);
  // Shown for two seconds, faded over one: after four it is gone.
  frames(120);
  EXPECT_EQ(GemBoostOffer::State().stage, BOOST_STAGE_NONE);
  EXPECT_LT(GuiGroups[GUI_GROUP_BOOST_PAY].visibility, 0.01f);
  const int64_t before = GetGems();
  const size_t booked = GetTransactionChain().size();
  press(x, y);
  EXPECT_EQ(GetGems(), before);
  EXPECT_EQ(GetTransactionChain().size(), booked);
  EXPECT_EQ(a->State(), ABODE_BUILDING);
}

TEST_F(GemOfferPanel, AHouseWithFiveSecondsOrLessToBuildShowsTheBubbleWithoutThePayButton) {
  Abode* a = houseBuilding(BOOST_MIN_WAIT);
  ASSERT_TRUE(GemBoostOffer::SetTarget(BOOST_TARGET_ABODE, a, BOOST_MODE_HOLD));
  frames(30);
  EXPECT_GT(GuiGroups[GUI_GROUP_BOOST_OFFER].visibility, 0.9f);
  EXPECT_EQ(GuiGroups[GUI_GROUP_BOOST_PAY].visibility, 0.0f);
  float x = 0, y = 0;
  payPoint(&x, &y);
  EXPECT_NE(GuiElementUnder(x, y, nullptr), kPayRow);
}

// With fewer gems than its price the pay button still shows it, dimmed; a press there buys nothing
// and says why, and the bubble stays (before, the button was hidden and the press fell through to
// the land behind it, which closed the bubble without a word). Once the wallet holds the price the
// button is plain again and buys.
TEST_F(GemOfferPanel, WithTooFewGemsThePayButtonShowsItsPriceDimmedAndAPressSaysWhy) {
  Abode* a = houseBuilding(60.0f);
  ASSERT_TRUE(GemBoostOffer::SetTarget(BOOST_TARGET_ABODE, a, BOOST_MODE_HOLD));
  int64_t price = 0;
  frames(30);
  ASSERT_TRUE(GemBoostOffer::OfferPrice(&price));
  ASSERT_TRUE(UseGems(GetGems() - price + 1, TRT_HOUSE_BOOST)) << "the wallet left one gem short of the price";
  frames(2);
  EXPECT_FALSE(GemBoostOffer::CanAfford());
  EXPECT_GT(GuiGroups[GUI_GROUP_BOOST_PAY].visibility, 0.9f) << "the button stays";
  EXPECT_STREQ(gGuiBindings.oneText, std::to_string(price).c_str()) << "with its price";
  EXPECT_EQ(gGuiBindings.boostPayTint, BOOST_PAY_TINT_DIMMED);
  float x = 0, y = 0;
  payPoint(&x, &y);
  ASSERT_EQ(GuiElementUnder(x, y, nullptr), kPayRow);
  const int64_t before = GetGems();
  const size_t logged = world().logText().size();
  press(x, y);
  EXPECT_EQ(GetGems(), before);
  EXPECT_EQ(a->State(), ABODE_BUILDING);
  EXPECT_NE(world().logText().find(REFUSAL_BOOST_NO_GEMS, logged), std::string::npos) << "the press said why";
  EXPECT_GT(GuiGroups[GUI_GROUP_BOOST_OFFER].visibility, 0.9f) << "the bubble stays";

  // The offer is bought while the wallet holds more than its price.
  GainGems(1, TRT_IAP_REWARD);
  frames(2);
  EXPECT_EQ(gGuiBindings.boostPayTint, BOOST_PAY_TINT_DIMMED) << "the price alone is not enough";
  GainGems(1, TRT_IAP_REWARD);
  frames(2);
  EXPECT_EQ(gGuiBindings.boostPayTint, BOOST_PAY_TINT);
  ASSERT_TRUE(GemBoostOffer::CanAfford(&price));
  payPoint(&x, &y);  // the bubble's stages move its button
  ASSERT_EQ(GuiElementUnder(x, y, nullptr), kPayRow);
  press(x, y);
  EXPECT_EQ(GetGems(), 1);
  // Pressed again at once, as a quick hand does: the finished build is not sold twice, and the
  // wallet's last gem is not the reason given.
  const size_t bought = world().logText().size();
  press(x, y);
  EXPECT_EQ(GetGems(), 1);
  EXPECT_EQ(world().logText().find(REFUSAL_BOOST_NO_GEMS, bought), std::string::npos);
  a->Update(1.0f);
  EXPECT_NE(a->State(), ABODE_BUILDING) << "the house is complete";
}

// The offer's own draw through the real DrawGui and quad batch: its bars, rating icons, signs and
// the temple's subtitle, each a quad of the frame's batch.
class GemOfferDrawn : public GemOfferPanel {
 protected:
  GemOfferDrawn() : GemOfferPanel(true) {}
  void SetUp() override {
    GemOfferPanel::SetUp();
    world().folder().write("test.font", testsupport::SampleFontFile().bytes());
    gFrame.NormalFont = new BitmapFont("test.font", 1.0f);
    ASSERT_TRUE(gFrame.NormalFont->Loaded());
  }
  void TearDown() override {
    delete gFrame.NormalFont;
    gFrame.NormalFont = nullptr;
    GemOfferPanel::TearDown();
  }
  struct Quad {
    float x0, x1, u0, v0;
    uint32_t colour;
  };
  // The quads of one more frame, their extent across and their texture's top-left corner.
  static std::vector<Quad> frameQuads() {
    frames(1);
    ResetQuadBatch();
    gFrame.FrameTime = kFrame;
    DrawGui(kFrame);
    std::vector<Quad> out;
    const QuadBatchCounts counts = GetQuadBatchCounts();
    const QuadVertex* v = GetQuadVertices();
    for (int32_t q = 0; v && q < counts.quads; ++q) {
      Quad d{1e9f, -1e9f, 1e9f, 1e9f, v[q * 4].colour};
      for (int c = 0; c < 4; ++c) {
        const QuadVertex& p = v[q * 4 + c];
        d.x0 = std::fmin(d.x0, p.x), d.x1 = std::fmax(d.x1, p.x);
        d.u0 = std::fmin(d.u0, p.u), d.v0 = std::fmin(d.v0, p.v);
      }
      out.push_back(d);
    }
    return out;
  }
  static std::vector<Quad> ofColour(const std::vector<Quad>& quads, uint32_t colour) {
    std::vector<Quad> out;
    for (const Quad& q : quads)
      if (q.colour == colour) out.push_back(q);
    return out;
  }
  // The rating strip's row the icons were cut from, one per icon (rating -3 is row 0).
  static std::vector<int> iconRows(const std::vector<Quad>& quads) {
    std::vector<int> rows;
    for (const Quad& q : quads)
      if (std::fabs(q.u0 - 624.0f / GUI_SHEET_TEXELS) < 1e-5f)
        rows.push_back(static_cast<int>(std::lround((q.v0 * GUI_SHEET_TEXELS - 272.0f) / 31.0f)));
    return rows;
  }
  std::vector<Quad> shown(int32_t kind, void* object) {
    GemBoostOffer::Reset();
    EXPECT_TRUE(GemBoostOffer::SetTarget(kind, object, BOOST_MODE_HOLD));
    frames(30);
    EXPECT_GT(GemBoostOffer::State().visibility, 0.99f);
    return frameQuads();
  }
  uint32_t textColour() const { return GemBoostOffer::State().layout.textColour; }
};

TEST_F(GemOfferDrawn, TheFirstBarIsAsLongAsItsSecondsLeftOfAMinuteAndAFullHouseShowsFullInsteadOfABar) {
  Abode* soon = houseBuilding(12.0f);
  const auto early = ofColour(shown(BOOST_TARGET_ABODE, soon), BOOST_COLOUR_PROGRESS);
  ASSERT_EQ(early.size(), 1u) << "one bar for a house being built";
  soon->m_buildProgress = soon->GetBuildTime() - 48.0f;
  const auto later = ofColour(shown(BOOST_TARGET_ABODE, soon), BOOST_COLOUR_PROGRESS);
  ASSERT_EQ(later.size(), 1u);
  EXPECT_NEAR((later[0].x1 - later[0].x0) / (early[0].x1 - early[0].x0), 4.0f, 0.01f) << "48 s against 12 s";
  EXPECT_NEAR(early[0].x0, later[0].x0, 0.01f) << "both fill from the bar's left";
  EXPECT_FLOAT_EQ(GemBoostBarFill(BOOST_KIND_HOUSE_BUILD, GemBoostBar{true, 90.0f, 0}), 1.0f) << "held at full";

  // A complete house with every resident and its belief bubble ready: both timers are 0.
  soon->m_buildProgress = soon->GetBuildTime();
  testsupport::AbodeWorld::complete(soon);
  while (soon->Residents() < soon->GetHouseValues()->capacity) soon->building.AddResident(100.0f, 0);
  soon->building.m_belief = soon->GetMaxBelief();
  const auto full = shown(BOOST_TARGET_ABODE, soon);
  ASSERT_EQ(GemBoostOffer::State().kind, BOOST_KIND_HOUSE_BELIEF);
  EXPECT_TRUE(ofColour(full, BOOST_COLOUR_FULL_TIMER).empty());
  EXPECT_TRUE(ofColour(full, BOOST_COLOUR_BUBBLE_TIMER).empty());
  EXPECT_STREQ(gGuiBindings.fullText, BOOST_FULL_TEXT);
}

TEST_F(GemOfferDrawn, RatingsAtTheEndsDrawTheStripsEndRowsAndTheirSignsOnlyOnceUnlocked) {
  Abode* a = houseBuilding(30.0f);
  a->m_treeRockBeauty = -1000.0f;
  auto quads = shown(BOOST_TARGET_ABODE, a);
  ASSERT_EQ(GemBoostOffer::State().beauty, -3);
  ASSERT_EQ(iconRows(quads).size(), 3u) << "three icons";
  EXPECT_EQ(iconRows(quads)[0], 0) << "rating -3 is the strip's first row";
  const size_t unsigned_ = ofColour(quads, textColour()).size();

  a->m_treeRockBeauty = 1000.0f;
  quads = shown(BOOST_TARGET_ABODE, a);
  ASSERT_EQ(GemBoostOffer::State().beauty, 3);
  EXPECT_EQ(iconRows(quads)[0], 6) << "rating +3 is its last";
  EXPECT_EQ(ofColour(quads, textColour()).size(), unsigned_) << "no signs while PlusMinusInfo is locked";

  testsupport::Unlock("PlusMinusInfo");
  quads = shown(BOOST_TARGET_ABODE, a);
  EXPECT_GT(ofColour(quads, textColour()).size(), unsigned_) << "the signs appear";
}

TEST_F(GemOfferDrawn, TheTempleBubbleShowsItsSubtitle) {
  Temple* t = G->temples.Allocate();
  t->building.Init(0, guitest::kHouseAt, guitest::kHouseAt, 0.0f, 0.0f, 2, 1.0f, nullptr, nullptr, 0, 0.0f);
  t->building.m_state = TEMPLE_BUILDING;
  t->m_buildTime = 100.0f;
  t->m_buildElapsed = 50.0f;
  const size_t without = ofColour(shown(BOOST_TARGET_TEMPLE, t), textColour()).size();
  std::snprintf(t->m_description, sizeof t->m_description, "Old stones");
  const size_t with = ofColour(shown(BOOST_TARGET_TEMPLE, t), textColour()).size();
  EXPECT_STREQ(GemBoostOffer::State().layout.subtitle, "Old stones");
  EXPECT_GT(with, without) << "the subtitle's glyphs";
}

}  // namespace
