// Two machines' checkpoint lines agree through the wire, on the fake clock: what one machine changes
// in its world (a raise of a 2 x 2 block of columns, a founded abode, a swamp cast) and sends over
// the in-memory room network, the other machine receives and applies, and both then write the same
// checkpoint line. The machines take turns in one test world: the first plays its side as the room's
// host and records what it sent; the world goes back to where it started; the second joins as the
// guest and hears the first's tables from the scripted peer.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "frame/game_log.h"
#include "frame/world.h"
#include "multiplayer/match_checkpoint.h"
#include "multiplayer/net_events.h"
#include "multiplayer/session.h"
#include "net_world.h"
#include "settlements/abode.h"
#include "support/living_world.h"
#include "terrain/swamps.h"
#include "terrain/voxel_map.h"

namespace {

constexpr int32_t kRaiseX = 500, kRaiseY = 500;  // the block's corner, on the living world's land
constexpr uint64_t kHostAbode = 0x0000000100000041ull;

class MatchAgreement : public testsupport::LivingWorldTest {
 protected:
  void SetUp() override { ASSERT_TRUE(LogOpen(static_cast<uint64_t>(world().utcMs() / 1000))); }
  void TearDown() override {
    net.reset();
    LogClose();
  }
  static std::string line() {
    char text[MATCH_CHECKPOINT_LINE_MAX];
    FormatMatchCheckpoint(10, text, sizeof text);
    return text;
  }
  // The world as it was before the first machine changed it: its columns, no abode, no swamp.
  void undo(const std::vector<int>& heights) {
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(ApplyRemoteColumnHeight(kRaiseX + i % 2, kRaiseY + i / 2, heights[i]));
    for (Abode* a = G->abodes.First(); a;) {
      Abode* next = G->abodes.Next(a);
      G->abodes.Free(a);
      a = next;
    }
    RemoveAllSwamps();
  }
  // The world changes among what the peer received: the land, the abodes and the god powers.
  static std::vector<room::Hashtable> worldChanges(const std::vector<room::Hashtable>& received) {
    std::vector<room::Hashtable> out;
    for (const room::Hashtable& t : received)
      if (t.getValue(L"Land") || t.getValue(L"House") || t.getValue(L"GodPower")) out.push_back(t);
    return out;
  }

  std::unique_ptr<nettest::NetSession> net;
};

TEST_F(MatchAgreement, WhatTheHostChangesAndSendsGivesTheGuestTheHostsCheckpointLine) {
  const std::string before = line();
  std::vector<int> heights;
  for (int i = 0; i < 4; ++i) heights.push_back(static_cast<int>(GetVoxelHeight(kRaiseX + i % 2, kRaiseY + i / 2)));

  // The host: its raise, its abode and its swamp, each sent as the game sends it.
  net = std::make_unique<nettest::NetSession>(world());
  ASSERT_NO_FATAL_FAILURE(net->hostWithPeer());
  net->peer.received.clear();
  SetMultiplayerGameRunning(true);
  G->gameMode = 2;
  G->playerAllegiance = 0;
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(SetColumnHeight(kRaiseX + i % 2, kRaiseY + i / 2, heights[i] + 1));
  Abode* abode = CreateAbode(520.5f, 510.5f, static_cast<float>(heights[0]), 0.0f, 1, 0, 0, 0);
  ASSERT_NE(abode, nullptr);
  abode->building.m_networkId = kHostAbode;
  SendHouseCreateEvent(abode);
  float x = 480.3f, y = 470.7f;
  SwampPositionAsSent(&x, &y);
  Swamp* swamp = G->swamps.Allocate();
  ASSERT_NE(swamp, nullptr);
  ASSERT_TRUE(swamp->Init(x, y, 0.0f));
  SendGodPowerSwampEvent(NET_GP_SWAMP, x, y);
  net->pump(3);
  const std::string host = line();
  const std::vector<room::Hashtable> sent = worldChanges(net->peer.received);
  ASSERT_EQ(sent.size(), 6u) << "four columns, the abode and the swamp";
  EXPECT_NE(host.substr(0, host.find(" abodes ")), before.substr(0, before.find(" abodes "))) << "the raise";
  EXPECT_NE(host.find(" abodes 1 "), std::string::npos) << host;
  EXPECT_EQ(host.find(" swamps 0 "), std::string::npos) << "the cast laid pools: " << host;

  // Back to the start, where the guest's world stands before it hears the host.
  net.reset();
  ASSERT_NO_FATAL_FAILURE(undo(heights));
  ASSERT_EQ(line(), before);

  // The guest: the same tables from the host, in the order it sent them.
  net = std::make_unique<nettest::NetSession>(world());
  ASSERT_NO_FATAL_FAILURE(net->joinPeer());
  SetMultiplayerGameRunning(true);
  G->gameMode = 2;
  G->playerAllegiance = 1;
  for (const room::Hashtable& t : sent) net->peerSends(t);
  net->pump(3);
  EXPECT_EQ(line(), host);
  EXPECT_EQ(LandChangesHeard(), 4);
}

}  // namespace
