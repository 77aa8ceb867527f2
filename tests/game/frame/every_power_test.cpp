// Every god power of the bar that acts on the world, cast once in the demo world as a player casts
// it: the demo level lived headless until its first homes stand, every power unlocked by its key and
// the wallet filled through the wallet's own calls, then each power chosen as the bar's slot chooses
// it and used through the world's pointer handlers (a tap on an abode, a tap on the land, a swipe, a
// fling) with the camera held straight above the spot. Each leaves its trace in the world (a temple
// where an abode stood, the totem moved or raised, a champion, a swamp, a meteor, a follower thrown)
// and takes its price from the wallet; none may crash, here or in the sanitizer build. Sculpting,
// the first power, is played through in the drawn play-through (a drag at the knoll's edge).
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "frame/hashes.h"
#include "frame/picking.h"
#include "frame/quad_batch.h"
#include "frame/svc_online.h"
#include "frame/svc_render.h"
#include "gui/god_powers.h"
#include "gui/gui_neighbours.h"
#include "population/follower.h"
#include "settlements/abode.h"
#include "settlements/meteor.h"
#include "settlements/unlocks.h"
#include "settlements/wallet.h"
#include "settlements/world_actions.h"
#include "terrain/data_chunk.h"
#include "support/headless_world.h"

namespace {

using testsupport::HeadlessWorld;
using testsupport::TestWorld;

constexpr float kScreenW = 1280, kScreenH = 720;
constexpr float kEyeHeight = 40.0f;
constexpr int kHomesWanted = 6;
constexpr int kFiveMinutes = 5 * 60 * 30;
constexpr int32_t kBeautyLayer = 1;  // the land data's layer that beautify fills

struct ScreenPoint {
  float x, y;
};

// The camera straight above a world point; where the point shows on the screen.
ScreenPoint lookAt(float x, float y) {
  gFrame.ScreenWidth = kScreenW;
  gFrame.ScreenHeight = kScreenH;
  const float z = GetLandHeight(x, y, 0);
  const float eye[4] = {x, y, z + kEyeHeight, 0}, focus[4] = {x, y, z, 0}, up[4] = {0, 1, 0, 0};
  SetCameraView(eye, focus, up, kScreenW, 1, 300);
  G->cameraPosition[0] = x;
  G->cameraPosition[1] = y;
  G->cameraPosition[2] = z + kEyeHeight;
  G->cameraFocusX = x;
  G->cameraFocusY = y;
  float out[2];
  WorldToScreen(out, x, y, z);
  return {out[0], out[1]};
}

int completeHomes() {
  int n = 0;
  for (const Abode* a = G->abodes.First(); a; a = G->abodes.Next(a))
    n += a->State() == ABODE_COMPLETE && a->building.m_Allegiance == G->playerAllegiance;
  return n;
}

Abode* someCompleteHome() {
  for (Abode* a = G->abodes.First(); a; a = G->abodes.Next(a))
    if (a->State() == ABODE_COMPLETE && a->building.m_Allegiance == G->playerAllegiance) return a;
  return nullptr;
}

int knights() {
  int n = 0;
  for (const FollowerAgent* f = G->followers.First(); f; f = G->followers.Next(f))
    n += FollowerAgentState(f) == AGENT_STATE_KNIGHT;
  return n;
}

class EveryPower : public ::testing::Test {
 protected:
  void SetUp() override {
    run_.emplace(world_, 20261216);
    ASSERT_TRUE(run_->booted());
    while (run_->frame() < kFiveMinutes && completeHomes() < kHomesWanted) run_->step();
    ASSERT_GE(completeHomes(), kHomesWanted) << "the demo's first homes did not stand within five minutes";
    // The keys of the cards that unlock the powers the demo does not give from the start.
    for (const char* card : {"Card_Temple_Speed", "Card_Temple_Fertility", "Card_Temple_Exploration",
                             "Card_Temple_Healing"})
      ClaimKeyByName(card);
    ASSERT_TRUE(GainBelief(1.0e6f, TRT_PLAYER_AWARD));
    // The counter the bar prices against eases up to the wallet over the next frames.
    frames(60);
    player_ = G->localPlayer;
    // The town's middle: the mean of its homes.
    int homes = 0;
    for (const Abode* a = G->abodes.First(); a; a = G->abodes.Next(a), ++homes) {
      start_[0] += a->X();
      start_[1] += a->Y();
    }
    start_[0] /= static_cast<float>(homes);
    start_[1] /= static_cast<float>(homes);
    // The meteor is bought in the store: held as the store's purchase holds it.
    ASSERT_TRUE(AcquireItem(HashStringId("SHOP_ITEM_1"), 1));
  }
  void TearDown() override { run_.reset(); }

  // The power chosen as its slot's tap chooses it; the wallet's belief before.
  int64_t choose(int32_t kind) {
    const int64_t before = GetBelief();
    EXPECT_TRUE(IsGodPowerAvailable(kind)) << kind;
    SelectGodPower(kind);
    return before;
  }
  // Frames of the world, the bar's belief counter stepped with each as the sprite GUI steps it
  // (its drawing pass, which a headless run leaves out).
  void frames(int n) {
    for (int i = 0; i < n; ++i) {
      run_->step();
      StepDisplayedBelief();
    }
  }

  TestWorld world_;
  std::optional<HeadlessWorld> run_;
  int32_t player_ = 0;
  float start_[2] = {};
};

TEST_F(EveryPower, EachPowerOfTheBarCastInTheDemoWorldLeavesItsTraceAndTakesItsPrice) {
  // The statues and the settlement: a tap on a home raises the temple in its place.
  for (int32_t kind : {GOD_POWER_STATUE_OF_SPEED, GOD_POWER_STATUE_OF_FERTILITY, GOD_POWER_STATUE_OF_EXPLORATION,
                       GOD_POWER_PLACE_SETTLEMENT}) {
    SCOPED_TRACE(GodPowerUnlockKeys[kind]);
    Abode* home = someCompleteHome();
    ASSERT_NE(home, nullptr);
    const int temples = G->temples.activeCount;
    const float price = GodPowerPrice(kind);
    const int64_t before = choose(kind);
    const ScreenPoint p = lookAt(home->X(), home->Y());
    HandleWorldClick(p.x, p.y);
    EXPECT_EQ(G->temples.activeCount, temples + 1) << "no temple rose";
    EXPECT_NE(home->State(), ABODE_COMPLETE) << "the home still stands";
    EXPECT_NEAR(static_cast<double>(before - GetBelief()), std::floor(price), 1.0);
    ClearGodPowerSelection();
    frames(30);
  }

  // The totem placed a few steps from the start by a tap on the land.
  {
    SCOPED_TRACE("GodPower_Totem");
    const float was[2] = {G->totems[player_].position[0], G->totems[player_].position[1]};
    choose(GOD_POWER_TOTEM);
    const ScreenPoint p = lookAt(start_[0] + 6.0f, start_[1] - 6.0f);
    OnWorldTap(p.x, p.y);
    frames(60);
    EXPECT_GT(std::hypot(G->totems[player_].position[0] - was[0], G->totems[player_].position[1] - was[1]), 1.0f)
        << "the totem stayed";
    ClearGodPowerSelection();
  }

  // The totem lowered or raised: paid when chosen, done once its animation has run.
  {
    SCOPED_TRACE("GodPower_TotemActivate");
    const uint32_t raised = G->totemRaisedMask & (1u << player_);
    const int64_t before = choose(GOD_POWER_TOTEM_ACTIVATE);
    EXPECT_LT(GetBelief(), before);
    frames(30);
    EXPECT_NE(G->totemRaisedMask & (1u << player_), raised) << "the totem did not move";
  }
  if (!(G->totemRaisedMask & (1u << player_))) {  // the champion needs the totem up
    choose(GOD_POWER_TOTEM_ACTIVATE);
    frames(30);
  }

  // The champion: the followers near the raised totem become one knight.
  {
    SCOPED_TRACE("GodPower_Champion");
    const int before = knights();
    if (CanCreateKnight(player_)) {
      const int64_t belief = choose(GOD_POWER_CHAMPION);
      EXPECT_EQ(knights(), before + 1);
      EXPECT_LT(GetBelief(), belief);
    } else {
      ADD_FAILURE() << "no follower stood near the raised totem";
    }
  }

  // A swamp laid by a tap on the land.
  {
    SCOPED_TRACE("GodPower_Swamp");
    const int swamps = G->swamps.activeCount;
    const int64_t before = choose(GOD_POWER_SWAMP);
    const ScreenPoint p = lookAt(start_[0] - 10.0f, start_[1] + 8.0f);
    OnWorldTap(p.x, p.y);
    EXPECT_EQ(G->swamps.activeCount, swamps + 1) << "no swamp";
    EXPECT_LT(GetBelief(), before);
    ClearGodPowerSelection();
    frames(30);
  }

  // A meteor thrown by a swipe down the screen.
  {
    SCOPED_TRACE("GodPower_MeteorStrike");
    const int64_t before = choose(GOD_POWER_METEOR_STRIKE);
    lookAt(start_[0] + 10.0f, start_[1] + 10.0f);
    const float x = kScreenW / 2, y = kScreenH / 2;
    ASSERT_TRUE(OnWorldDragBegin(x, y, 0));
    world_.advance(300);
    OnWorldDragMove(x, y + 75, 0);
    OnWorldDragEnd(x, y + 150, 0);
    EXPECT_GT(Meteors.activeCount, 0) << "no meteor flies";
    EXPECT_LT(GetBelief(), before);
    frames(150);  // it lands and its crater is made without a fault
  }

  // The finger: paid when chosen; a quick drag from a follower throws it.
  {
    SCOPED_TRACE("GodPower_FingerOfGod");
    FollowerAgent* thrown = nullptr;
    for (FollowerAgent* f = G->followers.First(); f && !thrown; f = G->followers.Next(f))
      if (f->allegiance == G->playerAllegiance && FollowerAgentState(f) != AGENT_STATE_KNIGHT) thrown = f;
    ASSERT_NE(thrown, nullptr);
    const int64_t before = choose(GOD_POWER_FINGER_OF_GOD);
    EXPECT_LT(GetBelief(), before);
    const ScreenPoint p = lookAt(thrown->body.position[0], thrown->body.position[1]);
    OnWorldDragBegin(p.x, p.y, 0);
    world_.advance(150);
    OnWorldDragEnd(p.x + 60, p.y + 30, 0);
    EXPECT_EQ(thrown->body.action, ACTION_THROWN) << "the follower was not thrown";
    frames(90);
    ClearGodPowerSelection();
  }

  // Beautify: paid when chosen, a stroke over the land beside the start.
  {
    SCOPED_TRACE("GodPower_Beautify");
    const int64_t before = choose(GOD_POWER_BEAUTIFY);
    EXPECT_LT(GetBelief(), before);
    const ScreenPoint p = lookAt(start_[0], start_[1]);
    float land[4] = {};
    ASSERT_TRUE(LandUnderScreen(p.x + 80, p.y, land));
    const auto cellX = static_cast<int32_t>(land[0]), cellY = static_cast<int32_t>(land[1]);
    const float beauty = DataChunkGet(kBeautyLayer, cellX, cellY);
    OnWorldDragBegin(p.x, p.y, 0);
    for (int i = 1; i <= 8; ++i) {
      world_.advance(50);
      OnWorldDragMove(p.x + 20.0f * static_cast<float>(i), p.y, 0);
      frames(1);
    }
    OnWorldDragEnd(p.x + 160, p.y, 0);
    frames(30);
    // The land the stroke went over is beautified (the beauty layer of the land's data).
    EXPECT_GT(DataChunkGet(kBeautyLayer, cellX, cellY), beauty) << "the stroke left the land as it was";
    ClearGodPowerSelection();
  }
  frames(300);  // the world lives on with every trace in it
  EXPECT_GT(G->followers.activeCount, 0);
}

}  // namespace
