// The living world that later modules' tests stand on: it builds alike twice, its land reads as
// its columns say, its clock moves one fixed step a frame, its random numbers stay in range, and
// nothing is sent outside a match.
#include "support/living_world.h"
#include "support/vfx_scripts.h"
#include "util/hash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "frame/game_clock.h"
#include "frame/hashes.h"
#include "frame/svc_multiplayer.h"
#include "frame/svc_render.h"
#include "render/sequencer.h"
#include "render/landscape_heights.h"
#include "terrain/data_chunk.h"
#include "terrain/voxel_map.h"
#include "qxcrt/qxcrt.h"
#include "qxcrt/zyr_api.h"

namespace {

using testsupport::LivingWorld;
using testsupport::StateHash;

class Living : public testsupport::LivingWorldTest {};

// Entries placed from the seeded rand, so that two worlds with one seed place the same ones.
uint64_t placeAndHash(std::vector<PartitionEntry>& entries) {
  for (size_t i = 0; i < entries.size(); ++i) {
    const float x = RandomRange(0, 1023), y = RandomRange(0, 1023);
    entries[i].Init(&entries[i], static_cast<int32_t>(i % PARTITION_TYPE_COUNT), x, y, RandomRange(0, 4));
  }
  for (size_t i = 0; i < entries.size(); i += 3) entries[i].Move(RandomRange(0, 1023), RandomRange(0, 1023));
  for (size_t i = 0; i < entries.size(); i += 7) entries[i].Remove();
  UpdateSpatialPartition();
  return StateHash();
}

TEST(LivingWorlds, TwoBuiltInARowGiveTheSameStateHash) {
  std::vector<uint64_t> hashes;
  for (int run = 0; run < 2; ++run) {
    testsupport::TestWorld world;
    LivingWorld living(world);
    std::vector<PartitionEntry> entries(500);
    const uint64_t empty = StateHash();
    hashes.push_back(placeAndHash(entries));
    EXPECT_NE(hashes.back(), empty);
    for (PartitionEntry& e : entries) e.Remove();
  }
  EXPECT_EQ(hashes[0], hashes[1]);
}

TEST_F(Living, TheHashSeesOneEntryMoved) {
  std::vector<PartitionEntry> entries(50);
  const uint64_t before = placeAndHash(entries);
  entries[1].Move(entries[1].x + 0.25f, entries[1].y);
  UpdateSpatialPartition();
  EXPECT_NE(StateHash(), before);
  for (PartitionEntry& e : entries) e.Remove();
}

TEST_F(Living, TheLandReadsAsItsColumns) {
  struct Probe {
    float x, y;
    int column;
    float height;
  };
  const Probe probes[] = {
      {100, 100, 25, 25 * 0.3f},   // dry land
      {300, 300, 15, 19 * 0.3f},   // the lake: the drawn land lies at the water line
      {700, 40, 27, 27 * 0.3f},    // above the step
      {599.5f, 40, 25, 26 * 0.3f}, // halfway up the step
  };
  for (const Probe& p : probes) {
    EXPECT_EQ(GetVoxelHeight(static_cast<int32_t>(p.x), static_cast<int32_t>(p.y)), p.column) << p.x << ", " << p.y;
    EXPECT_FLOAT_EQ(GetLandHeight(p.x, p.y, 0), p.height) << p.x << ", " << p.y;
  }
  EXPECT_EQ(GetMeshHeightInt(300, 300), 15);
  EXPECT_EQ(GetVoxelHeight(-1, 5), 0);  // off the map: an absent block
  EXPECT_EQ(DataChunkGet(LAYER_GEMS, 505, 505), 1.0f);
  EXPECT_EQ(DataChunkGet(LAYER_GEMS, 520, 505), 0.0f);
  EXPECT_EQ(DataChunkGet(LAYER_BEAUTY, 505, 505), 0.0f);
  // The busy land services answer without filling the call log.
  EXPECT_EQ(world().fakes().calls("GetVoxelHeight"), 0);
  EXPECT_TRUE(IsNearFocus(LivingWorld::kFocusX + 23.9f, LivingWorld::kFocusY - 23.9f));
  EXPECT_FALSE(IsNearFocus(LivingWorld::kFocusX + 24, LivingWorld::kFocusY));
  EXPECT_TRUE(IsInFocusArea(LivingWorld::kFocusX + 30, LivingWorld::kFocusY));
}

TEST_F(Living, TheClockMovesOneFixedStepAFrame) {
  const float dt = static_cast<float>(LivingWorld::kFrameMs * 0.001);
  const int64_t utc = world().utcMs();
  const int32_t seconds = qxcrt::time(nullptr);
  for (int frame = 1; frame <= 200; ++frame) {
    const float before = GetGameTime();
    zyrDeviceYield(0);
    // Whole milliseconds never jitter, so the time is exactly the frames' steps.
    EXPECT_EQ(world().wholeMs(), frame * 32);
    EXPECT_EQ(GetGameTime(), static_cast<float>(frame * 32 * 0.001));
    EXPECT_NEAR(GetGameTime() - before, dt, 1e-6f);
    if (HasFailure()) return;
  }
  EXPECT_EQ(world().utcMs() - utc, 200 * 32);
  EXPECT_EQ(qxcrt::time(nullptr) - seconds, 6);  // 6.4 seconds later
}

TEST_F(Living, RandStaysInItsRangeAndRandomRangeWithinItsEnds) {
  int lowest = 1 << 20, highest = -1;
  for (int i = 0; i < 1000000; ++i) {
    const int r = qxcrt::rand();
    lowest = std::min(lowest, r);
    highest = std::max(highest, r);
  }
  EXPECT_EQ(lowest, 0);
  EXPECT_EQ(highest, 32767);
  const float ranges[][2] = {{0, 1}, {-5, 5}, {10, 2}, {3, 3}, {-1000, -999}};
  for (const auto& r : ranges) {
    const float lo = std::min(r[0], r[1]), hi = std::max(r[0], r[1]);
    for (int i = 0; i < 200000; ++i) {
      const float v = RandomRange(r[0], r[1]);
      ASSERT_GE(v, lo) << r[0] << ".." << r[1];
      ASSERT_LE(v, hi) << r[0] << ".." << r[1];
    }
  }
}

TEST_F(Living, SendersRecordNothingOutsideAMatchAndTheirPayloadsInOne) {
  auto sendSome = [] {
    SendVegEvent(10, 20, 3);
    SendPeepUpdateEvent(0x100000002ull, nullptr, 7);
    const float payload[] = {1, 2, 3, 4};
    SendGodPowerEvent(0, payload, 4);
    SendGodPowerStatueEvent(2, 100, 200, 1.5f, 1);
    SendLandUpdateEvent(1, 2, 19, 20);
  };
  sendSome();
  for (const char* sender : {"SendVegEvent", "SendPeepUpdateEvent", "SendGodPowerEvent", "SendGodPowerStatueEvent",
                             "SendLandUpdateEvent"})
    EXPECT_EQ(world().fakes().calls(sender), 0) << sender;

  world().fakes().setMatchRunning(true);
  sendSome();
  EXPECT_EQ(world().fakes().sent("SendVegEvent"), (std::vector<std::vector<double>>{{10, 20, 3}}));
  EXPECT_EQ(world().fakes().sent("SendPeepUpdateEvent"), (std::vector<std::vector<double>>{{0x100000002ull, 7}}));
  EXPECT_EQ(world().fakes().sent("SendGodPowerEvent"), (std::vector<std::vector<double>>{{0, 1, 2, 3, 4}}));
  EXPECT_EQ(world().fakes().sent("SendGodPowerStatueEvent"), (std::vector<std::vector<double>>{{2, 100, 200, 1.5, 1}}));
}

TEST_F(Living, AFakeMatchRunsASessionOnlyWhileItLives) {
  auto send = [] { SendVegEvent(4, 5, 1); };
  ASSERT_FALSE(IsMultiplayerGameRunning());
  send();
  {
    testsupport::FakeMatch match(world().fakes(), 2);
    EXPECT_TRUE(IsMultiplayerGameRunning());
    EXPECT_EQ(GetLocalPlayerNr(), 2);
    EXPECT_FALSE(IsLocalPlayerHost());
    // Side 0 is player 1, side 1 player 2; anything else has no player.
    EXPECT_EQ(GetPlayerNrForOwner(0), 1);
    EXPECT_EQ(GetPlayerNrForOwner(1), 2);
    EXPECT_EQ(GetPlayerNrForOwner(5), -1);
    send();
  }
  EXPECT_FALSE(IsMultiplayerGameRunning());
  send();
  // Only the send made inside the match was recorded, with its payload.
  EXPECT_EQ(world().fakes().sent("SendVegEvent"), (std::vector<std::vector<double>>{{4, 5, 1}}));
  // Outside the match the owner lookup answers as a missing session does again.
  EXPECT_EQ(GetPlayerNrForOwner(0), -1);

  testsupport::FakeMatch host(world().fakes(), 1);
  EXPECT_TRUE(IsLocalPlayerHost());
}

TEST_F(Living, TheSequencerRunsOutAfter1024InstancesAndTakesBackWhatIsDeleted) {
  Sequencer& sequencer = GetSequencer();
  const int32_t script = ParseVfxScript(QxStringHash("forever"), "SHOWFLARE=\n");
  // Instance 0 previews the live script.
  for (int i = 1; i < 1024; ++i) ASSERT_EQ(sequencer.StartInstance(script, nullptr, nullptr), i);
  EXPECT_EQ(sequencer.StartInstance(script, nullptr, nullptr), -1);
  sequencer.StopInstance(17);
  EXPECT_EQ(sequencer.StartInstance(script, nullptr, nullptr), -1) << "a stopped instance waits for its owner";
  EXPECT_EQ(VfxDeleteInstance(17), -1);
  EXPECT_EQ(VfxDeleteInstance(900), -1);
  EXPECT_EQ(VfxDeleteInstance(-1), -1);
  EXPECT_EQ(testsupport::RunningVfxInstances(), 1021);
  EXPECT_EQ(sequencer.StartInstance(script, nullptr, nullptr), 17);
  EXPECT_EQ(sequencer.StartInstance(script, nullptr, nullptr), 900);
  EXPECT_EQ(sequencer.StartInstance(script, nullptr, nullptr), -1);
}

}  // namespace
