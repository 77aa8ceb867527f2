// Follower agents on the living world's land, with animations built in code so that bodies move by
// real root motion: every animation number plays a 1.5 s still clip (long enough for the blows'
// impact times), the walk and run move the mover bone one map unit a second in a 2 s loop, and the
// steps (slots 36, 37, 54, 55) move it half a unit in half a second.
//
//   class Agents : public testsupport::AgentTest {};
//   TEST_F(Agents, Something) { FollowerAgent& a = spawn(100, 100); UpdateFollowers(kDt); }
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "follower_fixture.h"
#include "frame/boot_data.h"
#include "frame/svc_population.h"
#include "population/follower_agent.h"
#include "support/anim_rig.h"
#include "support/game_fakes.h"

namespace testsupport {

constexpr float kDt = 1.0f / 30.0f;

class AgentTest : public BodyTest {
 protected:
  static constexpr float kModelUnitsPerMapUnit = 1.0f / 0.003f;

  AgentTest() {
    still_ = rig_.Animation({{0, {{0, {0, 0, 0}}, {1, {0, 0, 0}}}}, {1.5f, {{0, {0, 0, 0}}, {1, {0, 0, 0}}}}}, 1.5f,
                            "still");
    walk_ = rig_.Animation({{0, {{0, {0, 0, 0}}, {1, {0, 0, 0}}}},
                            {2, {{0, {0, 0, 0}}, {1, {0, 0, 2 * kModelUnitsPerMapUnit}}}}},
                           2.0f, "walk");
    step_ = rig_.Animation({{0, {{0, {0, 0, 0}}, {1, {0, 0, 0}}}},
                            {0.5f, {{0, {0, 0, 0}}, {1, {0, 0, 0.5f * kModelUnitsPerMapUnit}}}}},
                           0.5f, "step");
    for (int i = 0; i < FOLLOWER_ANIM_COUNT; ++i) anims_[i] = still_;
    for (int slot : {34, 53, 3, 4, 56}) setSlot(slot, walk_);
    for (int slot : {36, 37, 54, 55}) setSlot(slot, step_);
    SetFollowerAnimResources(rig_.skeleton, anims_, FOLLOWER_ANIM_COUNT);
    for (int set = 0; set < GAME_MODES; ++set)
      for (int kind = 0; kind < FOLLOWER_KINDS; ++kind)
        for (int row = 0; row < FOLLOWER_BALANCE_ROWS; ++row) {
          float* v = gBootTables.followerBalance[set][kind][row].values;
          v[BAL_LIFE_CAP] = 100.0f;
          v[BAL_SPEED_MULTIPLIER] = 1.0f;
          v[BAL_SCORCHED_MODIFIER] = 1.0f;
          v[BAL_BEAUTIFIED_MODIFIER] = 1.0f;
        }
  }

  GameFakes& fakes() { return world().fakes(); }

  // Every column of a slot's row names the same animation number; this one plays there.
  void setSlot(int slot, CQxAnim* animation) {
    for (int column = 0; column < FOLLOWER_ANIM_USED_COLUMNS; ++column) {
      const int32_t number = FollowerAnimNumber(slot, column);
      if (number >= 0 && number < FOLLOWER_ANIM_COUNT) anims_[number] = animation;
    }
  }
  void useAnims() { SetFollowerAnimResources(rig_.skeleton, anims_, FOLLOWER_ANIM_COUNT); }

  // A living follower made as the creators make one: allocated, initialised, its life set.
  FollowerAgent& spawn(float x, float y, int32_t side = 0, int32_t kind = KIND_NORMAL, float life = 100.0f) {
    FollowerAgent* a = G->followers.Allocate();
    EXPECT_NE(a, nullptr);
    a->Init(x, y, 0.0f, 0.0f, side, nullptr, kind);
    a->life = life;
    a->netOwner = side + 1;
    return *a;
  }
  static float balance(int kind, int row, int column) { return gBootTables.followerBalance[0][kind][row].values[column]; }
  static void setBalance(int kind, int row, int column, float value) {
    gBootTables.followerBalance[0][kind][row].values[column] = value;
  }

  // Runs the frames of the follower pass as the frame loop does, the clock one frame on each.
  void frames(int n, float dt = kDt) {
    for (int i = 0; i < n; ++i) {
      world().advance(dt * 1000.0);
      UpdateFollowers(dt);
    }
  }
  std::vector<int> notedIndices(const std::string& name) {
    std::vector<int> out;
    for (const auto& args : fakes().argsOf(name)) out.push_back(static_cast<int>(args.at(0)));
    return out;
  }

  AnimRig rig_{2, "follower"};
  CQxAnim* still_ = nullptr;
  CQxAnim* walk_ = nullptr;
  CQxAnim* step_ = nullptr;
  CQxAnim* anims_[FOLLOWER_ANIM_COUNT] = {};
};

}  // namespace testsupport
