// Follower bodies on the living world's land: agents taken from the world's pool with their bodies
// initialised, and a stand-in animation list (one empty animation per number, named by its number)
// so that the slot table's choices can be read back with IsPlayingAnim.
//
//   class Walk : public testsupport::BodyTest {};
//   TEST_F(Walk, Something) { Follower& b = body(100, 100); b.SetAction(ACTION_GO_TO, 120, 100, 7.5f); }
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "anim/anim.h"
#include "frame/game_clock.h"
#include "frame/game_log.h"
#include "render/landscape_heights.h"
#include "frame/world.h"
#include "population/follower.h"
#include "population/follower_anims.h"
#include "population/nav_map.h"
#include "support/living_world.h"

namespace testsupport {

class BodyTest : public LivingWorldTest {
 protected:
  BodyTest() {
    for (int i = 0; i < FOLLOWER_ANIM_COUNT; ++i) {
      anims_[i].m_nameHash = 0xA0000000u + static_cast<uint32_t>(i);
      pointers_[i] = &anims_[i];
    }
    SetFollowerAnimResources(nullptr, pointers_.data(), FOLLOWER_ANIM_COUNT);
    EXPECT_TRUE(LogOpen(static_cast<uint64_t>(world().utcMs() / 1000)));
  }
  ~BodyTest() override {
    if (G)
      for (FollowerAgent* a = G->followers.First(); a; a = G->followers.Next(a)) a->body.Release();
    LogClose();
  }

  int logLines(const std::string& text) {
    const std::string log = world().logText();
    int n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }

  // A body of a fresh agent (side 0, life 100 unless given) standing at (x, y) on the land.
  FollowerAgent& agentAt(float x, float y, float life = 100.0f, float headingRadians = 0.0f) {
    FollowerAgent* a = G->followers.Allocate();
    EXPECT_NE(a, nullptr);
    a->life = life;
    a->allegiance = 0;
    a->job = 1;
    a->speedMultiplier = 1.0f;
    a->body.agent = a;
    a->body.Init(x, y, 0.0f, NAV_KIND_FOLLOWER, headingRadians, PARTITION_FOLLOWER, 0, 0, 0);
    return *a;
  }
  Follower& body(float x, float y, float life = 100.0f) { return agentAt(x, y, life).body; }

  static uint16_t indexOf(const FollowerAgent& a) { return static_cast<uint16_t>(G->followers.IndexOf(&a)); }
  static int32_t meshLevel(float x, float y) { return GetMeshHeightInt(x, y); }

  // Takes every free nav agent; gives them back when the test ends.
  void exhaustNavAgents() {
    while (NavAgent* a = gNavMap.RequestAgent(0, 0, 0, 0)) taken_.push_back(a);
  }
  static float now() { return GetGameTime(); }

  CQxAnim* anim(int number) { return &anims_[number]; }

 private:
  std::array<CQxAnim, FOLLOWER_ANIM_COUNT> anims_;
  std::array<CQxAnim*, FOLLOWER_ANIM_COUNT> pointers_{};
  std::vector<NavAgent*> taken_;
};

}  // namespace testsupport
