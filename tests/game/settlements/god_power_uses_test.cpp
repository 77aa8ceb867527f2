// What each god power's use puts on the wire. In a match on the in-memory room network, each power
// is used as the player uses it (chosen on the bar, a tap, a drag, a swipe, a fling), its event goes
// out through the game's own sender and record writer, and the other player's room client receives
// it; the GodPower events it received are read back with the record reader. Their kinds must be the
// number the design gives the power's use, which is the kind the power's row names
// (GodPowerUseKind); a power whose use sends nothing puts no GodPower event on the wire. The numbers
// below are the design's, written down apart from the table: a new power adds its own.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "game/multiplayer/world/net_world.h"
#include "gui/god_powers.h"
#include "settlements/god_finger.h"
#include "settlements/temple.h"
#include "settlements/totem.h"
#include "settlements/world_actions.h"
#include "world_actions_fixture.h"

namespace {

using testsupport::ActionWorld;
using testsupport::kFocus;
using testsupport::kGroundZ;
using testsupport::ScreenPoint;

class GodPowerTable : public ActionWorld {
 protected:
  void SetUp() override {
    ActionWorld::SetUp();
    net = std::make_unique<nettest::NetSession>(world());
    ASSERT_NO_FATAL_FAILURE(net->hostWithPeer());
    SetMultiplayerGameRunning(true);
    G->gameMode = 2;
    G->playerAllegiance = 0;
    G->missionMap = 0;  // the level whose Armageddon point the Armageddon gathers at
  }
  void TearDown() override {
    SetMultiplayerGameRunning(false);
    net.reset();
    ActionWorld::TearDown();
  }

  // The kinds of the GodPower events the other player received since the last call.
  std::vector<int32_t> heard() {
    net->pump(2);
    std::vector<int32_t> kinds;
    for (const room::Hashtable& t : net->peer.received) {
      if (!t.getValue(L"GodPower")) continue;
      const room::Value* payload = t.getValue(L"payload");
      if (!payload) continue;
      const room::Bytes& bytes = payload->bytes();
      BitStream stream(bytes.data(), static_cast<uint32_t>(bytes.size()));
      NetGodPower r;
      kinds.push_back(r.Read(stream) ? r.kind : -1);
    }
    net->peer.received.clear();
    return kinds;
  }

  // Plenty of belief, in the wallet and on the counter the bar judges prices by.
  static void plentyOfBelief() {
    setBelief(100000);
    DisplayedBelief = 100000;
  }
  static bool tap(ScreenPoint p) {
    UpdateSpatialPartition();
    return HandleWorldClick(p.x, p.y);
  }
  // A complete abode of rank 1 on the map's middle.
  Abode* builtAbode() {
    Abode* a = homes->found(kFocus + 0.5f, kFocus + 0.5f, 1, 0);
    testsupport::AbodeWorld::complete(a);
    return a;
  }
  // The power chosen on the bar, then tapped onto the world where its tap acts.
  void chooseAndTap(int32_t power) {
    plentyOfBelief();
    SelectGodPower(power);
    const ScreenPoint p = over(kFocus + 3.0f, kFocus - 2.0f);
    tap(p);
    OnWorldTap(p.x, p.y);
  }
  // A temple raised on an abode by the power.
  void convertAnAbode(int32_t power) {
    plentyOfBelief();
    G->selectedGodPower = power;
    Abode* a = builtAbode();
    const int32_t temples = G->temples.activeCount;
    ASSERT_TRUE(tap(over(a->X(), a->Y(), kGroundZ + 1.0f)));
    ASSERT_EQ(G->temples.activeCount, temples + 1) << "the temple is raised";
  }

  std::unique_ptr<nettest::NetSession> net;
};

TEST_F(GodPowerTable, EachPowersUseSendsTheKindTheDesignNumbersOnTheWire) {
  constexpr int32_t kNone = 13;  // the design's number of "no use"
  struct Use {
    int32_t power;
    int32_t number;  // the design's kind of the GodPower event the use sends
    std::function<void()> use;  // empty: chosen on the bar and tapped onto the world
  };
  const Use uses[] = {
      {GOD_POWER_BEAUTIFY, 0,
       [] {
         plentyOfBelief();
         G->selectedGodPower = GOD_POWER_BEAUTIFY;
         const ScreenPoint p = over(kFocus + 0.5f, kFocus + 0.5f);
         EXPECT_TRUE(OnWorldDragBegin(p.x, p.y, 0));
         OnWorldDragEnd(p.x, p.y, 0);
       }},
      {GOD_POWER_METEOR_STRIKE, 1,
       [this] {
         plentyOfBelief();
         G->selectedGodPower = GOD_POWER_METEOR_STRIKE;
         const float x = testsupport::kScreenW / 2, y = testsupport::kScreenH / 2;
         ASSERT_TRUE(OnWorldDragBegin(x, y, 0));
         world().advance(500);
         OnWorldDragMove(x, y + 75, 0);
         OnWorldDragEnd(x, y + 150, 0);
       }},
      {GOD_POWER_FINGER_OF_GOD, 2,
       [this] {
         G->selectedGodPower = GOD_POWER_FINGER_OF_GOD;
         FollowerAgent* f = follower(kFocus + 0.2f, kFocus + 0.2f);
         ASSERT_NE(f, nullptr);
         world().fakes().answer("IsInInfluence", 1);
         UpdateSpatialPartition();
         const ScreenPoint from = over(kFocus, kFocus), to = over(kFocus + 2.0f, kFocus + 1.0f);
         OnWorldDragBegin(from.x, from.y, 0);
         world().advance(200);
         ASSERT_TRUE(OnWorldDragEnd(to.x, to.y, 0)) << "flung";
       }},
      {GOD_POWER_SWAMP, 6, {}},
      {GOD_POWER_ARMAGEDDON, 7, {}},
      {GOD_POWER_PLACE_SETTLEMENT, 9, [this] { convertAnAbode(GOD_POWER_PLACE_SETTLEMENT); }},
      {GOD_POWER_STATUE_OF_SPEED, 9, [this] { convertAnAbode(GOD_POWER_STATUE_OF_SPEED); }},
      {GOD_POWER_STATUE_OF_FERTILITY, 9, [this] { convertAnAbode(GOD_POWER_STATUE_OF_FERTILITY); }},
      {GOD_POWER_STATUE_OF_EXPLORATION, 9,
       [this] { convertAnAbode(GOD_POWER_STATUE_OF_EXPLORATION); }},
      {GOD_POWER_TOTEM_ACTIVATE, 10,
       [] {
         plentyOfBelief();
         G->totemFlags |= POWER_FLAG_TOTEM_LOWERED;  // the use raises a lowered totem
         SelectGodPower(GOD_POWER_TOTEM_ACTIVATE);
         for (int frame = 0; frame < 120 && GetGodPowerState().totemRunning; ++frame) UpdateGodPowerTimers(1.0f / 30);
         EXPECT_FALSE(GetGodPowerState().totemRunning) << "raised";
       }},
      {GOD_POWER_TOTEM, 11, {}},
  };
  auto designNumber = [&uses](int32_t power) {
    for (const Use& u : uses)
      if (u.power == power) return u.number;
    return kNone;
  };
  for (int32_t power = 0; power < GOD_POWER_KINDS; ++power) {
    SCOPED_TRACE(GodPowerUnlockKeys[power]);
    const int32_t number = designNumber(power);
    EXPECT_EQ(GodPowerUseKind(power), number) << "the row names the design's kind";
    // Each use starts with no power chosen and no totem standing: the Armageddon lowers a raised
    // totem, which the totem's own event tells.
    ClearGodPowerSelection();
    RemoveTotem(G->playerAllegiance);
    heard();
    const Use* use = nullptr;
    for (const Use& u : uses)
      if (u.power == power) use = &u;
    if (use && use->use) {
      use->use();
    } else {
      chooseAndTap(power);
    }
    const std::vector<int32_t> kinds = heard();
    if (number == kNone) {
      EXPECT_EQ(kinds, std::vector<int32_t>{}) << "nothing of the use is sent";
    } else {
      EXPECT_EQ(kinds, std::vector<int32_t>{number}) << "the use's one event";
    }
  }
}

}  // namespace
