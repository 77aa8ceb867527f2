// The other machine counts our side from what we send it: the walking followers it was told of
// plus the residents of our abodes. A follower who leaves an abode or goes into one is announced
// at once, so the abode's new count has to reach the other machine in the same frame; otherwise it
// counts that follower twice (or not at all) until the abode's next regular update, and a close
// race could be judged differently on the two machines.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "frame/world.h"
#include "game/settlements/abode_fixture.h"
#include "multiplayer/net_events.h"
#include "multiplayer/net_records.h"
#include "multiplayer/whiteboard.h"
#include "net_world.h"
#include "online/bit_stream.h"
#include "population/follower.h"
#include "population/follower_agent.h"
#include "population/initial_followers.h"
#include "settlements/abode.h"

namespace {

using testsupport::AbodeWorld;
using testsupport::kFrame;

constexpr uint64_t kOurAbode = 0x0000000100000051ull;

// Our side as the peer sees it, rebuilt from every change it received, in order.
struct PeerView {
  std::map<uint64_t, int32_t> actions;  // follower id -> current action
  std::map<uint64_t, int32_t> residents;  // abode id -> resident total
  int32_t created = 0;                     // followers it was told of as new

  void take(const room::Hashtable& t) {
    NetChange c;
    if (t.getValue(L"Peep") && ReadNetChange(1, t, "Peep", &c)) {
      NetPeep r;
      BitStream s(c.bytes, c.size);
      ASSERT_TRUE(r.Read(s));
      if (std::string(c.verb) == "destroy") actions.erase(r.id);
      else if (r.kind != NET_PEEP_HEALTH) actions[r.id] = r.currentAction;
      created += std::string(c.verb) == "create";
    } else if (t.getValue(L"House") && ReadNetChange(1, t, "House", &c)) {
      NetHouse r;
      BitStream s(c.bytes, c.size);
      ASSERT_TRUE(r.Read(s));
      if (r.kind != NET_HOUSE_DAMAGE) residents[r.id] = r.residentTotal;
    }
  }
  int32_t count() const {
    int32_t n = 0;
    for (const auto& [id, action] : actions)
      n += action != ACTION_BUILD_ABODE && action != ACTION_DEAD && action != ACTION_AT_BUILDING;
    for (const auto& [id, total] : residents) n += total;
    return n;
  }
};

class ResidentCount : public testsupport::GameTest {
 protected:
  AbodeWorld w{world()};
  std::unique_ptr<nettest::NetSession> net;
  PeerView view;
  size_t seen = 0;

  void SetUp() override {
    ASSERT_TRUE(LogOpen(static_cast<uint64_t>(world().utcMs() / 1000)));
    net = std::make_unique<nettest::NetSession>(world());
    net->hostWithPeer();
    SendPlayerGameState();  // as the level start does: this side is now known as side 0
    SetMultiplayerGameRunning(true);
    G->playerAllegiance = 0;
  }
  void TearDown() override {
    net.reset();
    LogClose();
  }

  // Our own count of our side, as the match check makes it.
  static int32_t ourCount() {
    G->populationCount = G->enemyPopulationCount = 0;
    CountWalkingFollowers();
    CountAbodeFollowers();
    return G->populationCount;
  }
  // One frame of the abode, then the network step; the peer takes what arrived.
  void frame(Abode* a) {
    w.run(a, kFrame);
    net->pump();
    for (; seen < net->peer.received.size(); ++seen) view.take(net->peer.received[seen]);
  }
};

TEST_F(ResidentCount, APeerCountsAFollowerWhoLeavesOrGoesIntoAnAbodeOnceInTheFrameItDoes) {
  Abode* a = w.found(100.5f, 100.5f, 2, 4);
  ASSERT_NE(a, nullptr);
  AbodeWorld::complete(a);
  a->building.m_networkId = kOurAbode;
  frame(a);  // the regular update that tells the peer of the four
  ASSERT_EQ(view.residents[kOurAbode], 4);
  ASSERT_EQ(ourCount(), 4);

  // A tenth of a second later, well inside the regular update's second, one leaves...
  FollowerAgent* out = a->SendOutResident(0);
  ASSERT_NE(out, nullptr);
  frame(a);
  EXPECT_EQ(ourCount(), 4);
  EXPECT_EQ(view.count(), 4) << "the peer holds " << view.residents[kOurAbode] << " inside and "
                             << view.actions.size() << " walking";

  // ...and goes back in the next frame.
  a->building.AddResident(out->life, out->kind);
  out->Release();
  G->followers.Free(out);
  frame(a);
  EXPECT_EQ(ourCount(), 4);
  EXPECT_EQ(view.count(), 4) << "the peer holds " << view.residents[kOurAbode] << " inside and "
                             << view.actions.size() << " walking";

  // Whatever the abode does on its own for a few seconds, the two counts stay equal every frame.
  for (int f = 0; f < 30; ++f) {
    frame(a);
    ASSERT_EQ(view.count(), ourCount()) << "frame " << f;
  }
}

TEST_F(ResidentCount, APeerNeverCountsASproutThatGoesStraightBackIntoItsAbode) {
  // A spare resident is sent out once a second; whenever the job it then picks for itself is not
  // the abode's choice, it goes back in. Its creation and the abode's restored count reach the
  // peer in that frame, so its removal has to as well.
  world().fakes().answer("ChooseJobFromAbode", JOB_SETTLE_PLOT);
  Abode* a = w.found(100.5f, 100.5f, 2, 6);
  ASSERT_NE(a, nullptr);
  AbodeWorld::complete(a);
  a->building.m_networkId = kOurAbode;
  ASSERT_EQ(a->GetSpareResidents(), 1);
  frame(a);
  for (int f = 0; f < 40; ++f) {
    frame(a);
    ASSERT_EQ(view.count(), ourCount()) << "frame " << f << ": the peer holds " << view.residents[kOurAbode]
                                        << " inside and " << view.actions.size() << " walking";
  }
  EXPECT_GE(world().fakes().calls("ChooseJobFromAbode"), 3) << "sprouts were sent out";
  EXPECT_GE(view.created, 3) << "and the peer was told of each";
  EXPECT_EQ(a->Residents(), 6) << "each went back in";
  EXPECT_EQ(G->followers.First(), nullptr) << "and none is left walking here";
}

}  // namespace
