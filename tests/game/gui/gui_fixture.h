// The sprite GUI's tests run on the test world with a recording sound extension, so what the GUI
// hands the sound layer (volumes, posted events) can be read back.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "frame/boot_data.h"
#include "frame/game_log.h"
#include "frame/frame_state.h"
#include "frame/world.h"
#include "hud/results_panel.h"
#include "qxcrt/bind.h"
#include "render/sound.h"
#include "sound/sound_slots.h"
#include "support/test_table.h"
#include "support/test_world.h"

namespace guitest {

struct SoundSeen {
  std::vector<std::pair<uint32_t, float>> parameters;  // (parameter, value) in call order
  std::vector<uint32_t> events;
};
inline SoundSeen* g_sound = nullptr;

inline float floatOfBits(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}
inline int32_t soundOk() { return 0; }
inline uint32_t soundPost(uint32_t event, uint32_t) {
  g_sound->events.push_back(event);
  return 1;
}
inline int32_t soundParameter(uint32_t parameter, uint32_t bits, uint32_t) {
  g_sound->parameters.emplace_back(parameter, floatOfBits(bits));
  return 0;
}
inline int32_t soundExtGetHash(uint32_t hash, void* target, uint32_t size) {
  if (hash != SOUND_EXTENSION_ID || size > SOUND_SLOT_COUNT * sizeof(zyrFn)) return 1;
  zyrFn slots[SOUND_SLOT_COUNT];
  for (zyrFn& s : slots) s = reinterpret_cast<zyrFn>(&soundOk);
  slots[SOUND_SLOT_POST_EVENT] = reinterpret_cast<zyrFn>(&soundPost);
  slots[SOUND_SLOT_SET_PARAMETER] = reinterpret_cast<zyrFn>(&soundParameter);
  if (target) std::memcpy(target, slots, size);
  return 0;
}

// The "Hud Config" row of the demo's data: a header line and one line of numbers.
inline HudConfigRow demoHudConfig() {
  std::ifstream file(std::string(VARNOK_SOURCE_DIR) + "/data/balancefiles_b1.4/desktop/gui/hud.csv");
  std::string header, line;
  std::getline(file, header);
  std::getline(file, line);
  HudConfigRow row{};
  EXPECT_EQ(std::sscanf(line.c_str(), "%f,%f,%f", &row.coreSize, &row.fontSize, &row.mobileSize), 3) << line;
  return row;
}

// The mission list with n story missions, records 1 to n, in place of whatever the world listed:
// story step i plays the mission listed at place i.
inline void listStoryMissions(int32_t n) {
  for (int32_t m = 1; m < MAP_INFO_COUNT; ++m) {
    G->mapInfo[m].present = m <= n ? 1 : 0;
    G->mapInfo[m].missionType = m <= n ? 1 : 0;
  }
  RebuildMissionList();
}

class GuiTest : public testsupport::GameTest {
 protected:
  void SetUp() override {
    g_sound = &sound_;
    // Only the extension look-up is bound over the world's table.
    testsupport::TestTable table(false);
    table.set("zyrExtGetHash", &soundExtGetHash);
    ASSERT_EQ(QxAppBindLoaderTable(table.table()), nullptr);
  }
  void TearDown() override { g_sound = nullptr; }

  // The last value the sound layer was given for a parameter; -1 when none.
  float lastParameter(uint32_t parameter) const {
    for (auto it = sound_.parameters.rbegin(); it != sound_.parameters.rend(); ++it)
      if (it->first == parameter) return it->second;
    return -1.0f;
  }
  SoundSeen sound_;
};

// A GUI test on a created world with the log open and a 1280 x 720 screen.
class GuiWorldTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    ASSERT_TRUE(LogOpen(static_cast<uint64_t>(world().utcMs() / 1000)));
    ASSERT_TRUE(WorldCreate());
    gFrame.ScreenWidth = 1280;
    gFrame.ScreenHeight = 720;
  }
  void TearDown() override {
    WorldDestroy();
    LogClose();
    GuiTest::TearDown();
  }
};

}  // namespace guitest
