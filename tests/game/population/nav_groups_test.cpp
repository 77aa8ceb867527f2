// Navigation groups: membership through the bodies and the group's one nav agent, the group target
// and its path, the flock steering with its per-state blend, and group numbers from outside.
#include <gtest/gtest.h>

#include <cmath>

#include "follower_fixture.h"
#include "frame/svc_world_update.h"
#include "population/nav_map.h"

namespace {

using testsupport::BodyTest;

class Groups : public BodyTest {
 protected:
  FollowerAgent& member(float x, float y, uint32_t group) {
    FollowerAgent& a = agentAt(x, y);
    EXPECT_TRUE(a.body.SetNavGroup(&a, group));
    return a;
  }
  static Follower& at(uint16_t index) { return G->followers.nodes[index].body; }
};

TEST_F(Groups, MembersJoinAtTheHeadAndTheLastToLeaveFreesTheGroupsAgent) {
  FollowerAgent& first = member(100, 100, 5);
  EXPECT_EQ(first.body.navAgent, nullptr) << "a member walks on the group's agent";
  EXPECT_EQ(first.body.state, STATE_WALK);
  NavAgent* shared = GetNavGroup(5).navAgent;
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(logLines("Group 5 requesting nav"), 1);

  FollowerAgent& second = member(101, 100, 5);
  FollowerAgent& third = member(102, 100, 5);
  EXPECT_EQ(GetNavGroup(5).head, indexOf(third));
  EXPECT_EQ(third.body.groupNext, indexOf(second));
  EXPECT_EQ(second.body.groupNext, indexOf(first));
  EXPECT_EQ(first.body.groupPrev, indexOf(second));
  EXPECT_EQ(GetNavGroup(5).navAgent, shared) << "one agent a group";

  second.body.LeaveNavGroup();  // from the middle
  EXPECT_EQ(third.body.groupNext, indexOf(first));
  EXPECT_EQ(first.body.groupPrev, indexOf(third));
  third.body.LeaveNavGroup();  // the head
  EXPECT_EQ(GetNavGroup(5).head, indexOf(first));
  EXPECT_EQ(first.body.groupPrev, NAV_GROUP_NONE);
  EXPECT_TRUE(shared->IsInUse()) << "a single member keeps it";
  EXPECT_EQ(logLines("Group 5 freeing nav"), 0);

  first.body.LeaveNavGroup();
  EXPECT_EQ(GetNavGroup(5).head, NAV_GROUP_NONE);
  EXPECT_EQ(GetNavGroup(5).navAgent, nullptr);
  EXPECT_FALSE(shared->IsInUse());
  EXPECT_EQ(logLines("Group 5 freeing nav"), 1);
  first.body.LeaveNavGroup();  // a second leave changes nothing
  EXPECT_EQ(first.body.navGroup, NAV_GROUP_NONE);
}

TEST_F(Groups, JoiningGivesUpTheBodysOwnAgentAndMovingToAnotherGroupLeavesTheFirst) {
  FollowerAgent& a = agentAt(100, 100);
  NavAgent* own = a.body.navAgent;
  ASSERT_NE(own, nullptr);
  ASSERT_TRUE(a.body.SetNavGroup(&a, 9));
  EXPECT_EQ(a.body.navAgent, nullptr);
  EXPECT_EQ(GetNavGroup(9).navAgent, own) << "given back, then taken again for the group";
  EXPECT_TRUE(a.body.SetNavGroup(&a, 9)) << "already there";
  ASSERT_TRUE(a.body.SetNavGroup(&a, 10));
  EXPECT_EQ(GetNavGroup(9).head, NAV_GROUP_NONE);
  EXPECT_EQ(GetNavGroup(9).navAgent, nullptr);
  EXPECT_EQ(GetNavGroup(10).head, indexOf(a));
}

TEST_F(Groups, AGroupNumberOfTwoHundredFiftySixOrMoreIsRefusedWithNothingChanged) {
  FollowerAgent& a = agentAt(100, 100);
  a.body.SetAction(ACTION_GO_TO, 110, 100, 7.5f);
  NavAgent* own = a.body.navAgent;
  for (uint32_t group : {256u, 4000u, 0xFFFFu}) {
    EXPECT_FALSE(a.body.SetNavGroup(&a, group)) << group;
    EXPECT_EQ(a.body.navGroup, NAV_GROUP_NONE);
    EXPECT_EQ(a.body.navAgent, own);
    EXPECT_TRUE(own->status & NAV_STATUS_PENDING) << "its path goes on";
    EXPECT_EQ(a.body.state, STATE_FOLLOW_PATH);
    EXPECT_FALSE(SetNavGroupTarget(group, 0, 5, 5, 0)) << group;
  }
  EXPECT_FALSE(SetNavGroupTarget(3, 6, 5, 5, 0)) << "no such group state";
  EXPECT_EQ(GetNavGroup(3).state, 4);
  EXPECT_EQ(logLines("Navigation group 4000 refused"), 1);
}

TEST_F(Groups, ATargetWithStateOneRequestsAPathAndTheStateStaysZeroUntilAWaypointComes) {
  member(100, 100, 2);
  NavAgent* nav = GetNavGroup(2).navAgent;
  EXPECT_TRUE(SetNavGroupTarget(2, 1, 130, 100, 7.5f));
  EXPECT_EQ(GetNavGroup(2).state, 0);
  EXPECT_TRUE(nav->status & NAV_STATUS_PENDING);
  EXPECT_FLOAT_EQ(nav->destination[0], 130);
  UpdateNavGroups();
  EXPECT_EQ(GetNavGroup(2).state, 0) << "no waypoint yet";

  nav->SetResult(110, 100, 7.5f, 0, 1);
  UpdateNavGroups();
  EXPECT_EQ(GetNavGroup(2).state, 1);
  EXPECT_FLOAT_EQ(GetNavGroup(2).target[0], 110);

  // States above 1 are stored as they are; a target off the map is held to it.
  EXPECT_TRUE(SetNavGroupTarget(2, 5, 10, 10, 0));
  EXPECT_EQ(GetNavGroup(2).state, 5);
  EXPECT_TRUE(SetNavGroupTarget(2, 0, 5000, -3, 0));
  EXPECT_FLOAT_EQ(nav->destination[0], NAV_MAP_MAX);
  EXPECT_FLOAT_EQ(nav->destination[1], 0);
}

TEST_F(Groups, TheGroupFollowsItsWaypointsAndArrivesAtTheLast) {
  FollowerAgent& a = member(100, 100, 4);
  NavAgent* nav = GetNavGroup(4).navAgent;
  SetNavGroupTarget(4, 0, 101, 100, 0);
  nav->SetResult(100.3f, 100, 0, 1, 1);  // the last waypoint, within 0.5 of the centre
  a.body.toMoveTarget[0] = a.body.toMoveTarget[1] = 0;
  UpdateNavGroups();
  EXPECT_EQ(nav->GetState(), NAV_STATE_ARRIVED);
  EXPECT_EQ(GetNavGroup(4).state, 3);
  // The near waypoint's offset steers unnormalised, then the member at the centre takes +x.
  EXPECT_NEAR(a.body.toMoveTarget[0], (0.3f + 1.0f) * 0.15f, 1e-5f);

  SetNavGroupTarget(4, 1, 140, 100, 0);
  nav->SetResult(120, 100, 0, 0, 1);
  a.body.toMoveTarget[0] = a.body.toMoveTarget[1] = 0;
  UpdateNavGroups();
  EXPECT_NEAR(a.body.toMoveTarget[0], (1.0f + 1.0f) * 0.15f, 1e-5f) << "a far waypoint pulls with unit length";
  UpdateNavGroups();
  EXPECT_FLOAT_EQ(nav->position[0], 100) << "the agent stands at the centre while the group walks";
}

TEST_F(Groups, ALoneMemberAtTheCentreSteersAlongX) {
  FollowerAgent& a = member(100, 100, 1);
  a.body.toMoveTarget[0] = a.body.toMoveTarget[1] = a.body.toMoveTarget[2] = 0;
  UpdateNavGroups();  // the group idles (state 4)
  EXPECT_NEAR(a.body.toMoveTarget[0], 0.06f, 1e-6f);
  EXPECT_FLOAT_EQ(a.body.toMoveTarget[1], 0);
}

TEST_F(Groups, ArrivedAndIdleGroupsBlendAtSixHundredthsAndMovingOnesAtFifteen) {
  struct BlendCase {
    uint16_t state;
    float gain;
  };
  const BlendCase cases[] = {{3, 0.06f}, {4, 0.06f}, {5, 0.15f}, {2, 0.15f}};
  uint32_t group = 20;
  for (const BlendCase& c : cases) {
    FollowerAgent& a = member(100, 100 + group, group);
    SetNavGroupTarget(group, c.state, 100, 90 + group, 0);
    a.body.toMoveTarget[0] = 2.0f, a.body.toMoveTarget[1] = 0, a.body.toMoveTarget[2] = 1.0f;
    UpdateNavGroups();
    // Moving away (2) points from the group target (still where a reset put it: only the state
    // is stored) through the member; the others, alone at their centre, take +x.
    const float ax = 100 - 125.0f, ay = 100 + static_cast<float>(group) - 140.0f, len = std::hypot(ax, ay);
    const float hx = c.state == 2 ? ax / len : 1.0f, hy = c.state == 2 ? ay / len : 0.0f;
    EXPECT_NEAR(a.body.toMoveTarget[0], (2.0f + hx) * c.gain, 1e-5f) << c.state;
    EXPECT_NEAR(a.body.toMoveTarget[1], hy * c.gain, 1e-5f) << c.state;
    EXPECT_NEAR(a.body.toMoveTarget[2], 1.0f * c.gain, 1e-5f) << c.state;
    ++group;
  }
}

TEST_F(Groups, MembersPullTowardTheCentreAndPushApartWhenClose) {
  FollowerAgent& left = member(100, 100, 6);
  FollowerAgent& right = member(100.5f, 100, 6);
  FollowerAgent& far = member(110.5f, 100, 6);
  for (FollowerAgent* a : {&left, &right, &far}) a->body.toMoveTarget[0] = a->body.toMoveTarget[1] = 0;
  UpdateNavGroups();
  // The mean of all three is 103.67; the spread limit (0.5 x 70.2 = 35.1 against 13.4, 10.0 and
  // 46.7) keeps the near two, so the flock's centre is 100.25.
  // left: cohesion +x (1), separation from right -x (1 x 1 / 0.5 = 2): (1 - 2) x 0.06.
  EXPECT_NEAR(left.body.toMoveTarget[0], -0.06f, 1e-4f);
  EXPECT_NEAR(right.body.toMoveTarget[0], 0.06f, 1e-4f);
  // far: only cohesion, toward the flock, not toward the mean that includes itself.
  EXPECT_NEAR(far.body.toMoveTarget[0], -0.06f, 1e-4f);
  EXPECT_NEAR(left.body.toMoveTarget[1], 0.0f, 1e-6f);
}

TEST_F(Groups, TheNavigationMapsStepLeavesTheSteeringToTheFollowersPass) {
  FollowerAgent& a = member(100, 100, 8);
  a.body.toMoveTarget[0] = 0;
  UpdateNavigationMap(1 / 30.0f);
  EXPECT_EQ(a.body.toMoveTarget[0], 0.0f);
  UpdateNavGroups();
  EXPECT_NEAR(a.body.toMoveTarget[0], 0.06f, 1e-6f);
}

TEST_F(Groups, ResetEmptiesEveryGroup) {
  member(100, 100, 250);
  SetNavGroupTarget(250, 0, 10, 10, 0);
  ResetNavGroups();
  const NavGroupView g = GetNavGroup(250);
  EXPECT_EQ(g.head, NAV_GROUP_NONE);
  EXPECT_EQ(g.navAgent, nullptr);
  EXPECT_EQ(g.state, 4);
  EXPECT_FLOAT_EQ(g.target[0], 125);
  EXPECT_FLOAT_EQ(g.target[1], 140);
}

}  // namespace
