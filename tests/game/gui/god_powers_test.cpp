// God-power pricing, payment and selection on the test world: prices as the bar shows and the
// wallet pays them, the settlement price step, availability, what choosing each kind does, the
// timers, the totem's two prices, the champion's gathering and the power bar's order.
#include <cmath>
#include <string>
#include <vector>

#include "frame/boot_data.h"
#include "frame/game_log.h"
#include "frame/svc_gui.h"
#include "frame/svc_online.h"
#include "frame/svc_world_input.h"
#include "frame/tunables.h"
#include "frame/world.h"
#include "gui/god_powers.h"
#include "gui/gui_frame.h"
#include "gui/gui_tables.h"
#include "gui/gui_neighbours.h"
#include "gui/gui_touch.h"
#include "gui/gui_tunables.h"
#include "gui/menu_state.h"
#include "hud/refusal_line.h"
#include "hud/shop_catalogue.h"
#include "gui_fixture.h"
#include "online/server_link.h"
#include "online/transactions.h"
#include "population/spatial_partition.h"
#include "settlements/unlocks.h"
#include "settlements/wallet.h"

namespace {

// Drives the god-power calls on a test world built anew for a test and reads the outcome from G,
// the wallet, the transaction chain and the calls the fakes recorded. Belief is held in two
// places: the wallet, which payments are taken from, and DisplayedBelief, the shown counter that
// affordability is judged by. Tests set the two apart on purpose to see which one a call goes by.
// Choosing a power may only select it, may pay at once, or may start a timer that
// UpdateGodPowerTimers must then run out. The unlock key, the shop item and Armageddon's
// permission bear on availability, so a test sets up those it needs before it asks.
class GodPowers : public guitest::GuiTest {
 protected:
  // The base fixture comes up first, then the log, then the world, and TearDown undoes them in the
  // opposite order. A fatal failure here makes gtest skip the test's body, so no test runs on a
  // world that was not created.
  void SetUp() override {
    GuiTest::SetUp();
    // The test clock counts milliseconds, and the log is given whole seconds.
    ASSERT_TRUE(LogOpen(static_cast<uint64_t>(world().utcMs() / 1000)));
    ASSERT_TRUE(WorldCreate());
    G->localPlayer = 0;
    // Starts the test with an empty chain, so what a test later finds at its end comes from the
    // test's own payments.
    ResetTransactionChain();
  }
  void TearDown() override {
    WorldDestroy();
    LogClose();
    GuiTest::TearDown();
  }

  // Makes one made-up key the rule for all the power keys and then claims that key, so a single
  // claim opens them together. Price, shop item, totem, followers and Armageddon's permission
  // still apply afterwards.
  static void unlockAll() {
    for (const char* key : GodPowerUnlockKeys) AddUnlockRuleByName(key, "test_unlock_all");
    ClaimKeyByName("test_unlock_all");
  }
  // A wallet to start from, outside the ledger; the GUI's counter shows it.
  static void fund(int32_t belief, int32_t gems) {
    // The gains add to what the wallet already holds, while the counter below is set outright.
    // After a second call the two differ: fund(5000, 0) and then fund(100, 0) leave 5100 in the
    // wallet and 100 on the counter.
    GainBeliefWhole(belief, TRT_NONE);
    GainGems(gems, TRT_NONE);
    ResetTransactionChain();
    DisplayedBelief = static_cast<float>(belief);
  }
  // Bit 0 of both masks is player 0, the local player here. The masks are assigned whole, so any
  // other player's totem is gone afterwards. The state is written directly, without going through
  // the totem power, so no price is paid and no timer runs.
  static void raiseTotem(float x = 100, float y = 100) {
    G->totemPresentMask = 1;
    G->totemRaisedMask = 1;
    G->totems[0].position[0] = x;
    G->totems[0].position[1] = y;
  }
  int calls(const char* name) { return world().fakes().calls(name); }
  // Counts just the selection sound among all the sound events recorded so far in the test, so a
  // silent refusal shows as an unchanged number.
  int selectSounds() const {
    int n = 0;
    for (uint32_t e : sound_.events) n += e == SOUND_GOD_POWER_SELECT;
    return n;
  }
};

// ---- prices and payment -------------------------------------------------------------------------

TEST_F(GodPowers, GemPricesAreWholeGemsAndEveryOtherPriceIsBelief) {
  // A price of 1e20 or more is in gems, one gem for each 1e20: 5e21 is 50 gems and 1e22 is 100.
  // The cases stand on both sides of that limit, with 9.9e19 still belief, and 1.5e20 shows that a
  // part of a gem is charged as a whole one.
  struct Case {
    float price;
    bool gems;
    int64_t count;
  } cases[] = {{0, false, 0},      {9999, false, 0}, {9.9e19f, false, 0}, {1e20f, true, 1},
               {1.5e20f, true, 2}, {3e20f, true, 3}, {5e21f, true, 50},    {1e22f, true, 100}};
  for (const Case& c : cases) {
    EXPECT_EQ(IsGemPrice(c.price), c.gems) << c.price;
    if (c.gems) { EXPECT_EQ(GemCountOfPrice(c.price), c.count) << c.price; }
  }
}

// The step is the number of settlements already placed, so step 2 prices the third. With the third
// value set to 0, step 2 takes the second value, 7500, and not a price of nothing. Steps past the
// last value keep it: step 6 costs the same 1e22 as step 4.
TEST_F(GodPowers, TheSettlementPriceFollowsItsStepAndFallsBackPastEmptyValues) {
  struct Case {
    const char* name;
    const char* configuration;  // a line applied first, or null
    int32_t step;
    float price;
  } cases[] = {
      {"FirstSettlement", nullptr, 0, 2000},
      {"Third", nullptr, 2, 10000},
      {"FourthCostsFiftyGems", nullptr, 3, 5e21f},
      {"FifthAndLaterOneHundredGems", nullptr, 4, 1e22f},
      {"SeventhStaysAtTheLastValue", nullptr, 6, 1e22f},
      {"Use3ZeroFallsBackToUse2", "belief_Settlement_Use3,0", 2, 7500},
      {"Use4InBelief", "belief_Settlement_Use4,3000", 3, 3000},
  };
  for (const Case& c : cases) {
    // Starts the case from a reset game. The configuration line and the step must both be in
    // before UpdateSettlementPrice, which works the price out from them for GodPowerPrice to
    // return.
    GameResetAll();
    if (c.configuration) ApplyConstantLine(0, c.configuration);
    SetPowerPriceStep(c.step);
    UpdateSettlementPrice();
    EXPECT_EQ(GodPowerPrice(GOD_POWER_PLACE_SETTLEMENT), c.price) << c.name;
  }
}

// Step 3 gives 5e21, which is 50 gems. One gem short is refused without a partial payment; with 60
// more the wallet holds 109, and 59 are left after paying.
TEST_F(GodPowers, TheFourthSettlementIsShownAskedAndPaidInGems) {
  SetPowerPriceStep(3);
  UpdateSettlementPrice();
  // Belief is plentiful, so only the gems can cause the refusal.
  fund(100000, 49);
  EXPECT_FALSE(CanAffordGodPower(GOD_POWER_PLACE_SETTLEMENT)) << "49 gems are too few, whatever the belief";
  EXPECT_FALSE(PayForGodPower(GOD_POWER_PLACE_SETTLEMENT));
  EXPECT_EQ(GetGems(), 49) << "a refused payment takes nothing";
  GainGems(60, TRT_NONE);
  ResetTransactionChain();
  EXPECT_TRUE(CanAffordGodPower(GOD_POWER_PLACE_SETTLEMENT));
  EXPECT_TRUE(PayForGodPower(GOD_POWER_PLACE_SETTLEMENT));
  EXPECT_EQ(GetGems(), 59);
  EXPECT_EQ(GetBelief(), 100000) << "a gem price takes no belief";
  EXPECT_EQ(GetWallet().gemsOut, 50) << "spent as gems";

  // Step 6 costs 1e22, or 100 gems. The 59 left are refused, and 41 more make exactly 100, which
  // is enough and leaves 0.
  SetPowerPriceStep(6);
  UpdateSettlementPrice();
  EXPECT_FALSE(PayForGodPower(GOD_POWER_PLACE_SETTLEMENT)) << "the seventh costs 100 gems";
  GainGems(41, TRT_NONE);
  EXPECT_TRUE(PayForGodPower(GOD_POWER_PLACE_SETTLEMENT));
  EXPECT_EQ(GetGems(), 0);
}

// Raising land costs 600 here: 700 pays once and leaves 100, which cannot pay again. Kinds outside
// the table are refused by the payment and by both questions, and take nothing from the wallet.
TEST_F(GodPowers, BeliefPricesArePaidFromTheWalletWithTheGodPowerReason) {
  fund(700, 0);
  EXPECT_TRUE(PayForGodPower(GOD_POWER_RAISE));
  EXPECT_EQ(GetBelief(), 100);
  // back() on an empty vector is undefined, so the test must stop here if no payment was recorded.
  ASSERT_FALSE(GetTransactionChain().empty());
  EXPECT_EQ(GetTransactionChain().back().type, TRT_GOD_POWER);
  EXPECT_FALSE(PayForGodPower(GOD_POWER_RAISE));
  EXPECT_EQ(GetBelief(), 100);
  // GOD_POWER_KINDS is the first number past the last kind, so -1 and it are the nearest wrong
  // values on either side.
  for (int32_t bad : {-1, GOD_POWER_KINDS, 1000}) {
    EXPECT_FALSE(PayForGodPower(bad)) << bad;
    EXPECT_FALSE(CanAffordGodPower(bad)) << bad;
    EXPECT_FALSE(IsGodPowerAvailable(bad)) << bad;
  }
  EXPECT_EQ(GetBelief(), 100);
}

// The counter is rounded up before it is compared with the price of 600: 599.2 counts as 600 and
// passes, 598.9 counts as 599 and fails. The wallet's 5000 does not help, so a power can be
// refused while the counter is still catching up.
TEST_F(GodPowers, AffordabilityIsJudgedAgainstTheShownCounterRoundedUp) {
  fund(5000, 0);  // the wallet holds more than the counter shows
  DisplayedBelief = 599.2f;
  EXPECT_TRUE(CanAffordGodPower(GOD_POWER_RAISE)) << "600 <= ceil(599.2)";
  DisplayedBelief = 598.9f;
  EXPECT_FALSE(CanAffordGodPower(GOD_POWER_RAISE)) << "600 > ceil(598.9), though the wallet holds 5000";
}

// Each step closes a fifth of what is left: from 0 towards 1000 it adds 200, then a fifth of 800,
// which is 160, giving 360.
TEST_F(GodPowers, TheCounterFollowsTheWalletByAFifthOfTheGapAFrame) {
  GainBeliefWhole(1000, TRT_NONE);
  DisplayedBelief = 0;
  StepDisplayedBelief();
  EXPECT_FLOAT_EQ(DisplayedBelief, 200);
  StepDisplayedBelief();
  EXPECT_FLOAT_EQ(DisplayedBelief, 360);
  // After 360 the gap is 640 and shrinks to four fifths a step, so it is under 0.1 after about 40
  // steps; 200 is ample. Without the snap the counter would only creep towards 1000, and the exact
  // comparison below relies on it.
  for (int i = 0; i < 200; ++i) StepDisplayedBelief();
  EXPECT_EQ(DisplayedBelief, 1000.0f) << "snapped once the gap fell below 0.1";
  // The reset leaves the counter unset. Its first step then takes the wallet's 42 whole, where a
  // fifth of the gap from 0 would show 8.4.
  GameResetAll();
  GainBeliefWhole(42, TRT_NONE);
  StepDisplayedBelief();
  EXPECT_EQ(DisplayedBelief, 42.0f) << "an unset counter starts at the wallet";
}

// Takes the price of every kind before and after the line is applied, so a kind wrongly tied to
// this tunable would show up by its number.
TEST_F(GodPowers, ConfiguringTheUnusedStatuePriceChangesNoPrice) {
  std::vector<float> before;
  for (int32_t k = 0; k < GOD_POWER_KINDS; ++k) before.push_back(GodPowerPrice(k));
  ApplyConstantLine(0, "belief_StatueOfHappiness,1");
  EXPECT_EQ(belief_StatueOfHappiness, 1.0f) << "the line is accepted";
  for (int32_t k = 0; k < GOD_POWER_KINDS; ++k) EXPECT_EQ(GodPowerPrice(k), before[k]) << k;
}

// ---- availability --------------------------------------------------------------------------------

TEST_F(GodPowers, AvailabilityNeedsThePriceTheUnlockTheShopAndArmageddonsPermission) {
  // The counter and the wallet are both far above the prices asked about, so a refusal below has
  // another cause. The test breaks one condition at a time and mostly mends it before the next, to
  // tie each refusal to its own reason.
  fund(100000, 0);
  EXPECT_FALSE(IsGodPowerAvailable(GOD_POWER_SWAMP)) << "locked";
  EXPECT_TRUE(IsGodPowerLocked(GOD_POWER_SWAMP));
  unlockAll();
  EXPECT_TRUE(IsGodPowerAvailable(GOD_POWER_SWAMP));
  G->armageddon = 1;
  EXPECT_TRUE(IsGodPowerAvailable(GOD_POWER_SWAMP)) << "swamps are allowed during Armageddon by default";
  ApplyConstantLine(0, "ArmPowerSwamp,0");
  EXPECT_FALSE(IsGodPowerAvailable(GOD_POWER_SWAMP)) << "affordable and unlocked, but not during Armageddon";
  EXPECT_TRUE(IsGodPowerAvailable(GOD_POWER_METEOR_STRIKE));
  // The Armageddon question answers yes for a number past the table, while IsGodPowerAvailable
  // answers no for one. A caller cannot use the first as a range check.
  EXPECT_TRUE(HasArmageddonPower(GOD_POWER_KINDS + 3)) << "kinds past the table are always allowed";
  G->armageddon = 0;
  EXPECT_TRUE(IsGodPowerAvailable(GOD_POWER_SWAMP));

  // Only the counter is lowered, to just under the swamp's price; the wallet still holds 100000.
  DisplayedBelief = 5999;
  EXPECT_FALSE(IsGodPowerAvailable(GOD_POWER_SWAMP)) << "unaffordable";
  DisplayedBelief = 100000;

  // The shop's first item gates its power until the item is held, by the item's state alone.
  gBootTables.shopItems[0] = ShopItemRow{GOD_POWER_METEOR_STRIKE, 7, 5, 500};
  // The fake answers 2 only when asked about item 7 and 3 for any other, so the lock also proves
  // that the item number is taken from the row's second field. State 2 leaves the power locked but
  // buyable; state 3, held, opens it.
  world().fakes().answerWith("GetShopItemState", [](const std::vector<double>& a) { return a.at(0) == 7 ? 2.0 : 3.0; });
  EXPECT_TRUE(IsPowerShopLocked(GOD_POWER_METEOR_STRIKE));
  EXPECT_TRUE(IsShopGatedPowerBuyable(GOD_POWER_METEOR_STRIKE));
  EXPECT_FALSE(IsGodPowerAvailable(GOD_POWER_METEOR_STRIKE));
  EXPECT_FALSE(IsPowerShopLocked(GOD_POWER_SWAMP));
  world().fakes().answer("GetShopItemState", 3);
  EXPECT_TRUE(IsGodPowerAvailable(GOD_POWER_METEOR_STRIKE));
  // Emptied so that the shop no longer gates the meteor strike in later checks.
  gBootTables.shopItems[0] = ShopItemRow{};

  // Land expansion once used is locked for good.
  EXPECT_TRUE(IsGodPowerAvailable(GOD_POWER_LAND_EXPANSION));
  // The key claimed by unlockAll stays claimed, yet this flag alone makes the power count as
  // locked again.
  G->progressFlags |= PROGRESS_LAND_EXPANSION_USED;
  EXPECT_FALSE(IsGodPowerAvailable(GOD_POWER_LAND_EXPANSION));
  EXPECT_TRUE(IsGodPowerLocked(GOD_POWER_LAND_EXPANSION));

  // The totem power needs a placed totem; the champion one a follower to gather.
  EXPECT_FALSE(IsGodPowerAvailable(GOD_POWER_TOTEM_ACTIVATE));
  // Only the present bit is set. A totem that is not raised is enough, since this same power is
  // also what raises a lowered one.
  G->totemPresentMask = 1;
  EXPECT_TRUE(IsGodPowerAvailable(GOD_POWER_TOTEM_ACTIVATE));
  EXPECT_FALSE(IsGodPowerAvailable(GOD_POWER_CHAMPION));
}

// The shop's power stays the shop's to sell whether or not a shop is there: with no game server,
// and with one silent for 10 s, it is not available and neither its slot nor its key chooses it;
// its item held, it is. (The shipped data unlocks no shop power: the test unlocks its key.)
TEST_F(GodPowers, TheShopsPowerIsNeverFreeWithNoServerOrASilentOneAndIsOnceItsItemIsHeld) {
  fund(100000, 100);
  // PowerInSlot reads the sorted bar, so the bar must be built before the slots are searched.
  SortPowerBar();
  // A power of the first page that needs nothing but its price, its key and the shop.
  int32_t slot = 0;
  // The search tests the slots before the last and stops on the last untested. The assertions
  // below reject that slot if it too holds nothing or a power with a need of its own.
  while (slot < GUI_POWER_SLOTS - 1 && (PowerInSlot(slot) <= 0 || PowerInSlot(slot) == GOD_POWER_TOTEM_ACTIVATE ||
                                        PowerInSlot(slot) == GOD_POWER_CHAMPION))
    ++slot;
  const int32_t kind = PowerInSlot(slot);
  ASSERT_GT(kind, 0);
  ASSERT_NE(kind, GOD_POWER_TOTEM_ACTIVATE);
  ASSERT_NE(kind, GOD_POWER_CHAMPION);
  // Opens only this power's key. With the price and the key both met, the shop's item is the one
  // thing left that can refuse it.
  AddUnlockRuleByName(GodPowerUnlockKeys[kind], "test_unlock_shop_power");
  ClaimKeyByName("test_unlock_shop_power");
  ASSERT_FALSE(IsGodPowerLocked(kind));
  gBootTables.shopItems[0] = ShopItemRow{kind, 7, 5, 500};
  world().fakes().answer("GetShopItemState", SHOP_ITEM_BUYABLE);
  // Tries the power by its slot and by its key in the same state, and checks that neither chooses
  // it and that it shows as locked. It is run once for each way the server can be missing, so both
  // are held to the same answers.
  const auto neverChosen = [&](const char* when) {
    SCOPED_TRACE(when);
    GuiGroups[GUI_GROUP_POWER_INFO].target = 0.0f;  // a key shown as locked opens the panel
    EXPECT_FALSE(IsShopOpen());
    EXPECT_FALSE(IsGodPowerAvailable(kind));
    HandleGuiCommand(GUI_CMD_SLOT_FIRST + slot, 0);
    EXPECT_NE(G->selectedGodPower, kind) << "by its slot";
    PressGodPowerKey(kind);
    EXPECT_NE(G->selectedGodPower, kind) << "by its key";
    EXPECT_TRUE(LooksGodPowerLocked(kind)) << "it shows as locked";
  };
  // No link has been started yet, which already counts as quiet.
  ASSERT_TRUE(IsGameServerQuiet());
  neverChosen("no game server");
  // Starting the link ends the quiet at once, before any answer has come. Advancing the clock by
  // 11 s without a word from the server passes the 10 s limit and makes it quiet again.
  world().setSetting("ZYR", "GameServerHost", "localhost");
  StartGameServerLink();
  ASSERT_FALSE(IsGameServerQuiet());
  world().advance(11000.0);
  ASSERT_TRUE(IsGameServerQuiet());
  neverChosen("a game server silent for 10 s");

  // The key presses above may have opened the information panel; it is closed again before the
  // slot is tried.
  GuiGroups[GUI_GROUP_POWER_INFO].target = 0.0f;
  world().fakes().answer("IsShopOpen", 1);
  world().fakes().answer("GetShopItemState", SHOP_ITEM_HELD);
  EXPECT_TRUE(IsGodPowerAvailable(kind));
  HandleGuiCommand(GUI_CMD_SLOT_FIRST + slot, 0);
  EXPECT_EQ(G->selectedGodPower, kind) << "the item held, its slot chooses it";
}

// ---- selection --------------------------------------------------------------------------------------

TEST_F(GodPowers, PlacedPowersAreSelectedUnpaidAndDroppedOnceUnaffordable) {
  // A placed power is only selected here, so the 5000 stays whole. The test claims no unlock key
  // first: SelectGodPower goes through without one.
  fund(5000, 0);
  SelectGodPower(GOD_POWER_STATUE_OF_SPEED);
  EXPECT_EQ(G->selectedGodPower, GOD_POWER_STATUE_OF_SPEED);
  EXPECT_EQ(GetBelief(), 5000) << "paid when placed, by the world's click code";
  EXPECT_EQ(selectSounds(), 1);
  EXPECT_TRUE(IsPlacingPowerSelected());
  EXPECT_EQ(calls("GodFinger::Stop"), 1) << "choosing another power stops the finger";

  DeselectUnaffordablePower();
  EXPECT_EQ(G->selectedGodPower, GOD_POWER_STATUE_OF_SPEED);
  // Lowers the counter alone; the wallet still holds 5000. The selection is dropped by what is
  // shown, and the sub-state must go back to 0 with it so that the next power does not start in
  // the middle of the old one's steps.
  DisplayedBelief = 100;
  G->godPowerSubState = 4;
  DeselectUnaffordablePower();
  EXPECT_EQ(G->selectedGodPower, 0);
  EXPECT_EQ(G->godPowerSubState, 0);
  EXPECT_FALSE(IsPlacingPowerSelected());
}

// Beautify costs 1000 and is paid when chosen. Choosing it again while selected must return before
// the payment, the sound and the timer, or a second click would charge another 1000 and restart
// its time.
TEST_F(GodPowers, ReselectingTheSelectedPowerChangesNothing) {
  fund(5000, 0);
  SelectGodPower(GOD_POWER_BEAUTIFY);
  EXPECT_EQ(GetBelief(), 4000);
  // Time counts down only while a stroke is active. This second is not taken off, and the two
  // after it bring 22 down to 20.
  UpdateGodPowerTimers(1.0f);  // no stroke runs: the time is kept
  world().fakes().answer("IsBeautifyStrokeActive", 1);
  UpdateGodPowerTimers(2.0f);
  const float left = GetGodPowerState().powerDuration;
  EXPECT_FLOAT_EQ(left, 20.0f);
  SelectGodPower(GOD_POWER_BEAUTIFY);
  EXPECT_EQ(GetBelief(), 4000) << "no second payment";
  EXPECT_EQ(selectSounds(), 1) << "no second sound";
  EXPECT_EQ(GetGodPowerState().powerDuration, left) << "no timer reset";
  EXPECT_EQ(G->selectedGodPower, GOD_POWER_BEAUTIFY);
}

TEST_F(GodPowers, BeautifyRunsItsTimeThenItsPanelFadesAndTheSelectionEnds) {
  fund(5000, 0);
  world().fakes().answer("IsBeautifyStrokeActive", 1);
  SelectGodPower(GOD_POWER_BEAUTIFY);
  ASSERT_EQ(G->selectedGodPower, GOD_POWER_BEAUTIFY);
  EXPECT_EQ(GetGodPowerState().powerDuration, BeautifyLength);
  // After 21 steps of one second 1 s is left, so the power is still selected; the step after the
  // loop uses it up.
  for (int i = 0; i < 21; ++i) UpdateGodPowerTimers(1.0f);
  EXPECT_EQ(G->selectedGodPower, GOD_POWER_BEAUTIFY);
  UpdateGodPowerTimers(1.0f);
  EXPECT_EQ(G->selectedGodPower, 0) << "22 s later the panel is gone and the power with it";
  const std::vector<double> drawn = world().fakes().lastArgs("DrawCountdown");
  // The arguments are indexed up to 5 below, so at least six must have been recorded.
  ASSERT_GE(drawn.size(), 6u);
  EXPECT_EQ(drawn[2], 1) << "compact";
  EXPECT_EQ(static_cast<uint32_t>(drawn[4]), GOD_POWER_TIMER_COLOUR);
  EXPECT_FLOAT_EQ(static_cast<float>(drawn[5]), 1.3f);
}

// The finger costs 3500 and is paid at once. It is updated only in frames where the GUI does not
// hold the pointer, so a press on a panel does not also act on the world.
TEST_F(GodPowers, TheFingerOfGodStartsUpdatesInFingerModeAndStopsWithItsPanel) {
  fund(5000, 0);
  SelectGodPower(GOD_POWER_FINGER_OF_GOD);
  EXPECT_EQ(GetBelief(), 1500);
  EXPECT_EQ(calls("GodFinger::Start"), 1);
  EXPECT_EQ(calls("GodFinger::Stop"), 0) << "the finger itself does not stop the finger";
  gGuiTouch.PointerOverGui = 1;
  UpdateGodPowerTimers(0.5f);
  EXPECT_EQ(calls("GodFinger::Update"), 0) << "the GUI holds the pointer";
  gGuiTouch.PointerOverGui = 0;
  UpdateGodPowerTimers(0.5f);
  EXPECT_EQ(calls("GodFinger::Update"), 1);
  // With the two half seconds above this makes 22 s in all. The selection ends then, and the one
  // recorded Stop comes from that end, since choosing the finger made none.
  for (int i = 0; i < 21; ++i) UpdateGodPowerTimers(1.0f);
  EXPECT_EQ(G->selectedGodPower, 0);
  EXPECT_EQ(calls("GodFinger::Stop"), 1);
}

// Costs 80000 and acts as soon as it is chosen: no timer update is needed, and the selection is
// already clear when the call returns.
TEST_F(GodPowers, ArmageddonStartsAndLeavesNothingSelected) {
  fund(100000, 0);
  SelectGodPower(GOD_POWER_ARMAGEDDON);
  EXPECT_EQ(GetBelief(), 20000);
  EXPECT_EQ(calls("StartArmageddon"), 1);
  EXPECT_EQ(G->selectedGodPower, 0);
}

// Paid at the choice but marked used only when its half second has run out. Two quarters add up to
// exactly 0.5 in floating point, so the second update reaches the end without rounding. The mark
// is kept in both progressFlags and totemFlags.
TEST_F(GodPowers, LandExpansionRunsHalfASecondThenMarksItselfUsed) {
  fund(100000, 0);
  SelectGodPower(GOD_POWER_LAND_EXPANSION);
  EXPECT_EQ(GetBelief(), 20000);
  EXPECT_EQ(G->selectedGodPower, GOD_POWER_LAND_EXPANSION);
  UpdateGodPowerTimers(0.25f);
  EXPECT_EQ(G->progressFlags & PROGRESS_LAND_EXPANSION_USED, 0);
  UpdateGodPowerTimers(0.25f);
  EXPECT_NE(G->progressFlags & PROGRESS_LAND_EXPANSION_USED, 0);
  EXPECT_NE(G->totemFlags & POWER_FLAG_LAND_EXPANSION, 0u);
  EXPECT_EQ(G->selectedGodPower, 0);
}

TEST_F(GodPowers, APowerPaidWhenChosenIsNotStartedWhenTheWalletRefuses) {
  // The counter still shows belief the wallet has already spent.
  fund(500, 0);
  DisplayedBelief = 5000;
  for (int32_t kind : {GOD_POWER_BEAUTIFY, GOD_POWER_FINGER_OF_GOD, GOD_POWER_ARMAGEDDON, GOD_POWER_LAND_EXPANSION}) {
    // Set anew for each kind, high enough for the counter to let any of these through, so the
    // refusal can come only from the wallet's 500. The payment has to succeed before a power is
    // selected or its effect started.
    DisplayedBelief = 100000;
    SelectGodPower(kind);
    EXPECT_EQ(G->selectedGodPower, 0) << kind;
  }
  EXPECT_EQ(GetBelief(), 500);
  EXPECT_EQ(calls("GodFinger::Start"), 0);
  EXPECT_EQ(calls("StartArmageddon"), 0);
}

// ---- the totem and the champion ----------------------------------------------------------------------

TEST_F(GodPowers, TwoTotemUsesPayTheLoweringThenTheRaisingPrice) {
  // One power both lowers and raises the totem. With it raised the use costs 100 and leaves 900;
  // lowered, the next costs 50 and leaves 850. POWER_FLAG_TOTEM_LOWERED is set and cleared in step
  // with that price.
  fund(1000, 0);
  raiseTotem();
  world().fakes().setMatchRunning(true);  // so the fakes keep what is sent to the other side
  EXPECT_EQ(GodPowerPrice(GOD_POWER_TOTEM_ACTIVATE), 100.0f);
  SelectGodPower(GOD_POWER_TOTEM_ACTIVATE);
  EXPECT_EQ(GetBelief(), 900);
  UpdateGodPowerTimers(0.5f);
  EXPECT_EQ(world().fakes().lastArgs("DeactivateTotem"), (std::vector<double>{0, 0})) << "lowered, quietly";
  EXPECT_EQ(world().fakes().lastArgs("SendGodPowerEvent"), std::vector<double>{GOD_POWER_EVENT_TOTEM_DOWN});
  EXPECT_EQ(GodPowerPrice(GOD_POWER_TOTEM_ACTIVATE), 50.0f);
  EXPECT_NE(G->totemFlags & POWER_FLAG_TOTEM_LOWERED, 0u);
  EXPECT_EQ(G->selectedGodPower, 0);

  // Nothing steps the counter in this test, so it is brought level with the wallet by hand.
  DisplayedBelief = 900;
  SelectGodPower(GOD_POWER_TOTEM_ACTIVATE);
  EXPECT_EQ(GetBelief(), 850);
  // 0.3 s is short of the half second and 0.6 s is past it, so the totem goes up, and the other
  // side is told, only at the second update.
  UpdateGodPowerTimers(0.3f);
  EXPECT_EQ(calls("ActivateTotem"), 0) << "the animation takes half a second";
  UpdateGodPowerTimers(0.3f);
  EXPECT_EQ(calls("ActivateTotem"), 1);
  EXPECT_EQ(world().fakes().lastArgs("SendGodPowerEvent"), std::vector<double>{GOD_POWER_EVENT_TOTEM_UP});
  EXPECT_EQ(GodPowerPrice(GOD_POWER_TOTEM_ACTIVATE), 100.0f);
  EXPECT_EQ(G->totemFlags & POWER_FLAG_TOTEM_LOWERED, 0u);
  EXPECT_EQ(G->selectedGodPower, 0);
}

// Bit 1 stands for player 1. Present alone is not active; the raised bit is needed too.
// IsPowerUnlocked takes a player number here, not a kind of power, and gives the same answer.
// MAX_PLAYERS is the first number past the last player.
TEST_F(GodPowers, IsTotemActiveNeedsBothMasksAndTheSeamsAskIt) {
  G->totemPresentMask = 0b10;
  EXPECT_FALSE(IsTotemActive(1));
  G->totemRaisedMask = 0b10;
  EXPECT_TRUE(IsTotemActive(1));
  EXPECT_TRUE(IsPowerUnlocked(1));
  EXPECT_FALSE(IsTotemActive(0));
  for (int32_t bad : {-1, MAX_PLAYERS, 99}) EXPECT_FALSE(IsTotemActive(bad)) << bad;
}

// With the price, the key and a raised totem all in place, only the follower is lacking. The
// choice must be given up before the payment, the sound and the finger's stop, so a useless click
// costs nothing.
TEST_F(GodPowers, TheChampionPowerDoesNothingWithoutAFollowerNearTheTotem) {
  fund(5000, 0);
  unlockAll();
  raiseTotem();
  // The search for followers goes through the partition, so it must be set up before the power is
  // chosen.
  InitSpatialPartition();
  SelectGodPower(GOD_POWER_CHAMPION);
  EXPECT_EQ(G->selectedGodPower, 0);
  EXPECT_EQ(GetBelief(), 5000);
  EXPECT_EQ(selectSounds(), 0);
  EXPECT_EQ(calls("GodFinger::Stop"), 0) << "nothing at all happens";
  EXPECT_EQ(G->followers.activeCount, 0) << "no champion made";

  // A follower within the radius that is already a champion does not count either.
  FollowerAgent* agent = G->followers.Allocate();
  ASSERT_NE(agent, nullptr);
  // The partition entry holds the follower's body, and this pointer leads from the body back to
  // the follower whose kind is checked.
  agent->body.agent = agent;
  PartitionEntry entry{};
  // Placed at 103, 100, which is 3 from the totem at 100, 100 and well inside the radius.
  entry.Init(&agent->body, PARTITION_FOLLOWER, 103, 100, 0.5f);
  UpdateSpatialPartition();
  agent->kind = AGENT_STATE_KNIGHT;
  EXPECT_FALSE(CanCreateKnight(0));
  agent->kind = 0;
  EXPECT_TRUE(CanCreateKnight(0));
  EXPECT_TRUE(IsGodPowerAvailable(GOD_POWER_CHAMPION));
  entry.Init(nullptr, PARTITION_FOLLOWER, 2000, 2000, 0.5f);  // out of the partition before the pool goes
}

// The radius is 6 and its edge does not count: 106, 100 is out and 100, 105.9 is in. Of the seven,
// three qualify, and the others each fail by one thing: distance, player, owner or state.
TEST_F(GodPowers, CreateKnightKeepsTheFirstFollowerStrictlyInsideAndSumsStrength) {
  raiseTotem(100, 100);
  struct Agent {
    float x, y;
    bool local;
    int32_t player, state;
    float strength;
  } agents[] = {
      {102, 100, true, 0, 0, 1.5f},   // 0: kept
      {106, 100, true, 0, 0, 9.0f},   // 1: on the radius: not inside
      {100, 105.9f, true, 0, 0, 2.0f},  // 2: gathered and released
      {101, 100, true, 1, 0, 9.0f},   // 3: another player's
      {101, 100, false, 0, 0, 9.0f},  // 4: a remote copy
      {101, 100, true, 0, AGENT_STATE_KNIGHT, 9.0f},  // 5: already a champion
      {99, 99, true, 0, 0, 0.5f},     // 6: gathered and released
  };
  std::vector<FollowerAgent*> made;
  for (size_t i = 0; i < std::size(agents); ++i) made.push_back(G->followers.Allocate());
  auto& f = world().fakes();
  testsupport::FakeMatch match(f, 1);  // local player 1: a follower simulated by player 2 is remote
  for (size_t i = 0; i < made.size(); ++i) {
    FollowerAgent& a = *made[i];
    // Two numberings meet here: netOwner 1 is this machine in the fake match, while allegiance 0
    // is the player passed to CreateKnight. A follower has to match on both to be gathered.
    a.body.position[0] = agents[i].x, a.body.position[1] = agents[i].y;
    a.netOwner = agents[i].local ? 1 : 2;
    a.allegiance = agents[i].player;
    a.kind = agents[i].state;
    a.life = agents[i].strength;
  }
  // The pool's own walking order decides which of the three gathered followers is kept.
  std::vector<double> gathered;
  // Walked before CreateKnight, which releases two of these followers and so changes what a walk
  // finds. The first index stored is the one expected to be kept.
  for (FollowerAgent* a = G->followers.First(); a; a = G->followers.Next(a))
    if (a == made[0] || a == made[2] || a == made[6]) gathered.push_back(G->followers.IndexOf(a));
  ASSERT_EQ(gathered.size(), 3u);

  CreateKnight(0);
  FollowerAgent* knight = &G->followers.nodes[static_cast<int>(gathered[0])];
  EXPECT_EQ(knight->kind, AGENT_STATE_KNIGHT);
  // 1.5 + 2.0 + 0.5 = 4.0, whichever of the three is kept.
  EXPECT_FLOAT_EQ(knight->life, 4.0f) << "the gathered followers' summed strength";
  EXPECT_EQ(knight->championStrength, 3u) << "three followers merged";
  int alive = 0;
  for (FollowerAgent* a = G->followers.First(); a; a = G->followers.Next(a)) {
    ++alive;
    EXPECT_NE(G->followers.IndexOf(a), gathered[1]);
    EXPECT_NE(G->followers.IndexOf(a), gathered[2]);
  }
  EXPECT_EQ(alive, 5) << "the two gathered followers went back to the pool";

  // Only the raised bit is cleared, and the knight is made an ordinary follower again so that its
  // state cannot be what stops the second call.
  G->totemRaisedMask = 0;
  knight->kind = 0;
  CreateKnight(0);
  EXPECT_EQ(knight->kind, 0) << "nothing without an active totem";
}

// ---- the power bar -------------------------------------------------------------------------------

TEST_F(GodPowers, ThePowerBarIsOrderedBySortIndexKeepingListOrderOnTies) {
  // Every kind sorts at 5 except three: the swamp first, the finger next, the meteor last.
  for (int32_t k = 0; k < GOD_POWER_KINDS; ++k) gBootTables.miracles[k] = MiracleRow{k, 0, 0, 0, 5, nullptr, nullptr, nullptr, nullptr};
  gBootTables.miracles[GOD_POWER_SWAMP].sortIndex = 1;
  gBootTables.miracles[GOD_POWER_FINGER_OF_GOD].sortIndex = 2;
  gBootTables.miracles[GOD_POWER_METEOR_STRIKE].sortIndex = 9;
  SortPowerBar();
  const GodPowerState& s = GetGodPowerState();
  ASSERT_EQ(s.powerBarCount, POWER_BAR_KIND_COUNT);
  std::vector<int32_t> bar(s.powerBar, s.powerBar + s.powerBarCount);
  // The swamp at 1 and the finger at 2 lead, and the meteor at 9 ends the bar. Between them the
  // ties keep list order, not number order: 9 comes after 18.
  EXPECT_EQ(bar, (std::vector<int32_t>{23, 19, 0, 1, 2, 4, 7, 13, 15, 16, 17, 18, 9, 24, 26, 27, 28, 29, 25}));
  for (MiracleRow& row : gBootTables.miracles) row = MiracleRow{};
}

// Focusing a higher index sets direction 1 and starts a transition at 0; until that reaches 1
// further steps are ignored. A step of +1 goes to the lower index, from 3 to 2, with direction 0.
TEST_F(GodPowers, TheCarouselMovesOnlyWhenIdleAndWithinTheBar) {
  SortPowerBar();
  FocusPowerByIndex(3);
  EXPECT_EQ(GetGodPowerState().carousel.focused, 3);
  EXPECT_EQ(GetGodPowerState().carousel.direction, 1);
  EXPECT_EQ(GetGodPowerState().carousel.transition, 0.0f);
  StepPowerFocus(-1);
  EXPECT_EQ(GetGodPowerState().carousel.focused, 3) << "a running transition takes no step";
  // Idle again (the panel's update brings the transition to 1).
  const_cast<GodPowerState&>(GetGodPowerState()).carousel.transition = 1.0f;
  StepPowerFocus(1);
  EXPECT_EQ(GetGodPowerState().carousel.focused, 2);
  EXPECT_EQ(GetGodPowerState().carousel.previous, 3);
  EXPECT_EQ(GetGodPowerState().carousel.direction, 0);
  // Idle again, so the two calls below are refused for their range and not for a running
  // transition.
  const_cast<GodPowerState&>(GetGodPowerState()).carousel.transition = 1.0f;
  FocusPowerByIndex(POWER_BAR_KIND_COUNT);
  FocusPowerByIndex(-1);
  EXPECT_EQ(GetGodPowerState().carousel.focused, 2) << "out of range";
}

// The top byte of a slot's colour is its opacity. Half of 255 is 127.5, which the cast cuts to
// 127. The outer slots end differently: slot 0 fully opaque, slot 2 at 127.
TEST_F(GodPowers, TheCarouselPoseSlidesAndFadesItsThreeSlots) {
  SetCarouselPose(0.0f);
  const PowerCarouselSlot* s = GetGodPowerState().carousel.slots;
  EXPECT_FLOAT_EQ(s[1].position, 2.0f);
  EXPECT_EQ(s[0].colour, 0xFFFFFFFFu);
  SetCarouselPose(0.25f);
  EXPECT_FLOAT_EQ(s[0].position, -0.5f);
  EXPECT_FLOAT_EQ(s[2].offset, 0.35f);
  EXPECT_EQ(s[0].colour >> 24, static_cast<uint32_t>(0.5f * 255.0f));
  SetCarouselPose(1.0f);
  EXPECT_FLOAT_EQ(s[0].position, 0.0f);
  EXPECT_FLOAT_EQ(s[1].position, 2.0f);
  EXPECT_EQ(s[0].colour >> 24, 255u);
  EXPECT_EQ(s[2].colour >> 24, 127u);
}

// The information panel on a power: its price, its padlock and its CAST! by what stands between the
// player and the power. Not unlocked: the padlock stands in the price's place and CAST! is clear, so
// it neither shows nor takes a click (a click on it did nothing); unlocked but priced over the
// wallet: the price and CAST!, whose click says why nothing was chosen, as the power's key does;
// affordable: CAST! chooses it and closes the panel.
TEST_F(GodPowers, TheInfoPanelShowsALockedPowersPadlockAndACastOnlyWhereItActsOrSaysWhy) {
  const int32_t kind = GOD_POWER_TEMPLE_OF_HEALING;
  // A reference to the live price, so writing 3000 changes what the game reads. The old value is
  // put back at the end for the tests that follow.
  float& price = *GodPowerCostTable[kind];
  const float oldPrice = price;
  price = 3000.0f;
  SortPowerBar();
  const GodPowerState& s = GetGodPowerState();
  int32_t index = -1;
  for (int32_t i = 0; i < s.powerBarCount; ++i)
    if (s.powerBar[i] == kind) index = i;
  ASSERT_GE(index, 0);
  struct Case {
    const char* what;
    bool unlocked;
    int32_t belief;
    bool padlock;
    const char* priceText;
    bool chosen;
    bool refused;
  };
  const Case cases[] = {
      {"locked", false, 5000, true, "", false, false},
      {"unlocked, short of belief", true, 100, false, "3000", false, true},
      {"unlocked and paid for", true, 5000, false, "3000", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The unlock is not undone between cases, so the locked case has to come first.
    if (c.unlocked) unlockAll();
    RebuildUnlocks();
    // The wallet adds up over the cases, holding 5100 by the second, while the counter is set to
    // 100. That case is short by the counter.
    fund(c.belief, 0);
    // Another power is selected first, so that a choice made by CAST! can be told from one left
    // over.
    G->selectedGodPower = GOD_POWER_LAND_MANIPULATION;
    for (int32_t g : {GUI_GROUP_POWER_BAR, GUI_GROUP_POWER_INFO, 15, 16}) GuiGroups[g].visibility = GuiGroups[g].target = 1.0f;
    // Focusing starts a slide and settling finishes it, so the panel is on this power when
    // UpdateGuiState fills in its texts and tints.
    FocusPowerByIndex(index);
    SettlePowerCarousel();
    ASSERT_EQ(s.carousel.focused, index);
    UpdateGuiState(0.0f);
    EXPECT_EQ(GetGuiFrameState().powerInfoLocked, c.padlock);
    EXPECT_STREQ(gGuiBindings.powerPrice, c.priceText);
    EXPECT_EQ(gGuiBindings.castTint >> 24, c.padlock ? 0u : 0xFFu) << "CAST! and its text";
    // The log keeps the lines of earlier cases. Searching from its present end finds only a
    // refusal caused by this click.
    const size_t before = world().logText().size();
    HandleGuiCommand(GUI_CMD_CAST, -1);
    EXPECT_EQ(G->selectedGodPower == kind, c.chosen);
    EXPECT_EQ(GuiGroups[GUI_GROUP_POWER_INFO].target, c.chosen ? 0.0f : 1.0f);
    const bool refused = world().logText().find(REFUSAL_POWER_NO_BELIEF, before) != std::string::npos;
    EXPECT_EQ(refused, c.refused);
  }
  price = oldPrice;
}

// An input of -100 moves the list by -1. It stops at 0 one way and at -15 * 1.21 = -18.15 the
// other, where -100000 would otherwise take it to -1000.
TEST_F(GodPowers, ThePowerListScrollsWithinItsRows) {
  SortPowerBar();
  ScrollPowerList(50);
  EXPECT_EQ(GetGodPowerState().listScroll, 0.0f);
  ScrollPowerList(-100);
  EXPECT_FLOAT_EQ(GetGodPowerState().listScroll, -1.0f);
  ScrollPowerList(-100000);
  EXPECT_FLOAT_EQ(GetGodPowerState().listScroll, -15.0f * 1.21f);
}

// Advancing counts only while the settlement power is the selected one, so the first call changes
// nothing. Uses can also be taken back: 2 - 1 is 1, and 1 - 5 stops at 0, which keeps the step a
// valid place in the settlement prices.
TEST_F(GodPowers, ThePriceStepCountsPlacedSettlementsOnly) {
  AdvancePowerPriceStep();
  EXPECT_EQ(GetPowerPriceStep(), 0);
  G->selectedGodPower = GOD_POWER_PLACE_SETTLEMENT;
  AdvancePowerPriceStep();
  AdvancePowerPriceStep();
  EXPECT_EQ(GetPowerPriceStep(), 2);
  CountSettlementPowerUse(-1);
  EXPECT_EQ(GetPowerPriceStep(), 1);
  CountSettlementPowerUse(-5);
  EXPECT_EQ(GetPowerPriceStep(), 0) << "never below the first settlement";
  SetPowerPriceStep(4);
  ResetPowerPriceStep();
  EXPECT_EQ(GetPowerPriceStep(), 0);
}

}  // namespace
