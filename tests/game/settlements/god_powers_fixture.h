// The god powers' tests: the living world's land (dry at 25 steps, a lake at 15 around (300, 300),
// a step up to 27 from x = 600) with every point inside the influence, trees and rocks of one
// cell, the local player on side 0, and every sound event posted kept in order.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "frame/boot_data.h"
#include "frame/game_log.h"
#include "frame/frame_state.h"
#include "frame/svc_render.h"
#include "frame/world.h"
#include "qxcrt/bind.h"
#include "support/living_world.h"
#include "support/sound_events.h"
#include "support/test_table.h"

namespace testsupport {

class GodPowerTest : public LivingWorldTest {
 protected:
  static constexpr float kDt = 1.0f / 30.0f;
  static constexpr float kDryZ = LivingWorld::kDryLevel * 0.3f;

  void SetUp() override {
    LogOpen(static_cast<uint64_t>(world().utcMs() / 1000));
    g_postedSoundEvents = &events_;
    TestTable table(false);
    table.set("zyrExtGetHash", &soundEventsExtGetHash);
    ASSERT_EQ(QxAppBindLoaderTable(table.table()), nullptr);
    for (int type = 0; type < 22; ++type)
      gBootTables.mapObjectValues[type] = MapObjectValueRow{type, 1, 1, 0.4f, 0.4f, 1.0f, 0};
    world().fakes().answer("IsInInfluence", 1);
    G->playerAllegiance = 0;
    G->playerCount = 2;
    gFrame.FrameTime = kDt;
  }
  void TearDown() override {
    g_postedSoundEvents = nullptr;
    LogClose();
  }

  int posted(uint32_t id) const {
    int n = 0;
    for (uint32_t e : events_) n += e == id;
    return n;
  }
  static float ground(float x, float y) { return GetLandHeight(x, y, 0); }

  std::vector<uint32_t> events_;
};

}  // namespace testsupport
