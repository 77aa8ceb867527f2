// The gem boost offer as the player meets it in the sprite GUI: held on a house being built, its
// bubble (group 53) and pay button (group 54) fade in where the offer's layout puts them, and a
// press on the pay button through the GUI's pointer entry buys the rest of the build; a press once
// the offer has faded buys nothing.
#include <gtest/gtest.h>

#include <cmath>

#include "frame/svc_world_input.h"
#include "frame/world.h"
#include "frame/world_update.h"
#include "gui/gui_main_draw.h"
#include "gui/gui_tables.h"
#include "gui/gui_touch.h"
#include "gui/menus.h"
#include "house_gui_fixture.h"
#include "hud/gem_boost.h"
#include "hud/hud_coords.h"
#include "hud/hud_event_flags.h"
#include "hud/hud_tunables.h"
#include "online/transactions.h"
#include "settlements/abode.h"
#include "settlements/wallet.h"

namespace {

constexpr float kFrame = 1.0f / 30.0f;
constexpr int32_t kPayRow = 227;

class GemOfferPanel : public guitest::HouseGuiTest {
 protected:
  void SetUp() override {
    HouseGuiTest::SetUp();
    GemBoostOffer::Reset();
    // What the demo does at its start: the gem spending is shown, so offers are not held back.
    HudEventFlags::Set(HUD_EVENT_GEM_SPEND);
    GainGems(500, TRT_IAP_REWARD);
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

}  // namespace
