// Navigation agents: the table handed out and given back, one search a frame in table order, held
// agents, starts snapped by the spiral with its retry count, buildings entered and left, partial
// paths handed out waypoint by waypoint, the path modes, and results from outside held to the map.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "nav_fixture.h"
#include "population/nav_map.h"
#include "support/test_land.h"
#include "support/test_world.h"

namespace {

using testsupport::NavWorld;

class NavAgents : public testsupport::GameTest {
 protected:
  NavWorld nav{world()};

  static void open(int x0, int y0, int w, int h) {
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x) gNavMap.SetCell(x, y, true);
  }
  static NavAgent* agent(float x = 50.0f, float y = 50.0f, int32_t kind = NAV_KIND_FOLLOWER) {
    return gNavMap.RequestAgent(x, y, 0.0f, kind);
  }
  static void request(NavAgent* a, float gx, float gy, int32_t mode = NAV_MODE_NORMAL) {
    a->RequestPath(gx, gy, 0.0f, a->position[0], a->position[1], 0.0f, mode);
  }
  // The results handed out until the last, as the holder walks to each.
  static std::vector<std::vector<float>> walk(NavAgent* a) {
    std::vector<std::vector<float>> out;
    for (int frame = 0; frame < 20 && a->GetState() == NAV_STATE_RESULT_READY; ++frame) {
      float p[3];
      a->TakeResult(p);
      out.push_back({p[0], p[1]});
      a->Advance();
      if (a->GetState() == NAV_STATE_ARRIVED) break;
      UpdateNavMap();
    }
    return out;
  }
};

using Points = std::vector<std::vector<float>>;

TEST_F(NavAgents, OneRequestIsServedAFrameInTableOrderAndHeldAgentsWait) {
  open(80, 80, 80, 80);
  NavAgent* first = agent();
  NavAgent* second = agent();
  NavAgent* third = agent();
  request(first, 70.0f, 50.0f);
  request(second, 50.0f, 70.0f);
  request(third, 60.0f, 60.0f);
  second->hold = 1;

  UpdateNavMap();
  EXPECT_EQ(first->GetState(), NAV_STATE_RESULT_READY);
  EXPECT_EQ(third->GetState(), NAV_STATE_IDLE) << "served next frame";
  UpdateNavMap();
  EXPECT_EQ(third->GetState(), NAV_STATE_RESULT_READY);
  UpdateNavMap();
  EXPECT_EQ(second->GetState(), NAV_STATE_IDLE) << "held";
  EXPECT_TRUE(second->status & NAV_STATUS_PENDING);
  second->hold = 0;
  UpdateNavMap();
  EXPECT_EQ(second->GetState(), NAV_STATE_RESULT_READY);
  EXPECT_EQ(walk(second), (Points{{50.0f, 70.0f}}));
  EXPECT_EQ(second->GetState(), NAV_STATE_ARRIVED);
}

TEST_F(NavAgents, AStartWithNoWalkableCellNearbyFailsAndTheRetrySkipsThatManyCandidates) {
  open(210, 180, 50, 50);  // the goal's side; the start cell (200, 200) and its 9 x 9 square are blocked
  NavAgent* a = agent(100.0f, 100.0f);
  request(a, 120.0f, 100.5f);
  UpdateNavMap();
  EXPECT_EQ(a->GetState(), NAV_STATE_FAILED);
  EXPECT_EQ(a->RetryCount(), 1);
  EXPECT_TRUE(a->request & NAV_REQUEST_PARTIAL);
  EXPECT_FALSE(a->status & NAV_STATUS_PENDING);

  // Cells to the right open up: the spiral meets (1, 0) first and (1, 1) second.
  open(201, 180, 10, 50);
  request(a, 120.0f, 100.5f);
  UpdateNavMap();
  EXPECT_EQ(walk(a), (Points{{100.5f, 100.5f}, {120.0f, 100.5f}})) << "one candidate skipped";
  EXPECT_FALSE(a->request & NAV_REQUEST_PARTIAL);

  a->request &= ~NAV_REQUEST_RETRY_MASK;
  request(a, 120.0f, 100.0f);
  UpdateNavMap();
  EXPECT_EQ(walk(a), (Points{{100.5f, 100.0f}, {120.0f, 100.0f}})) << "the first candidate";
}

TEST_F(NavAgents, ARequestFromInsideABuildingToItEndsAtItsDoor) {
  testsupport::FillLand(80, 80, 40, 40, 25);
  auto& abode = nav.abode(100.0f, 100.0f, 4);
  abode.state = 1;
  abode.entry[0] = 97.5f, abode.entry[1] = 100.0f;
  abode.door[0] = 98.5f, abode.door[1] = 100.0f, abode.door[2] = 7.5f;
  gNavMap.RebuildCells(160, 160, 240, 240);
  ASSERT_FALSE(gNavMap.IsWalkable(100.0f, 100.0f));

  NavAgent* a = agent(100.0f, 100.0f);
  request(a, 100.5f, 99.5f);
  UpdateNavMap();
  EXPECT_EQ(a->GetState(), NAV_STATE_RESULT_READY);
  EXPECT_NE(a->status & NAV_STATUS_LAST_MASK, 0u);
  EXPECT_TRUE(a->path.empty());
  EXPECT_TRUE(a->request & NAV_REQUEST_FRESH_PATH);
  EXPECT_FALSE(a->request & NAV_REQUEST_PARTIAL);
  float p[3];
  a->TakeResult(p);
  EXPECT_EQ(std::vector<float>(p, p + 3), (std::vector<float>{98.5f, 100.0f, 7.5f}));
  EXPECT_FALSE(a->request & NAV_REQUEST_FRESH_PATH);

  // Walking in from outside ends at the door too, beyond the entry point.
  a->SetPosition(90.0f, 100.0f, 0.0f);
  request(a, 100.0f, 100.0f);
  UpdateNavMap();
  EXPECT_EQ(walk(a), (Points{{97.5f, 100.0f}, {98.5f, 100.0f}}));
}

TEST_F(NavAgents, APartialPathHandsOutWaypointsTowardTheNearestReachedCell) {
  // A corridor along cell row 100 with a notch above every fifth cell: a node every 5 cells.
  open(100, 100, 200, 1);
  for (int x = 105; x < 300; x += 5) open(x, 101, 1, 1);
  NavAgent* wolf = agent(50.0f, 50.0f, NAV_KIND_WOLF);  // a limit of 10 cells
  request(wolf, 125.0f, 50.0f);
  UpdateNavMap();
  EXPECT_TRUE(wolf->request & NAV_REQUEST_PARTIAL);
  EXPECT_EQ(walk(wolf), (Points{{52.0f, 50.0f}, {54.5f, 50.0f}, {57.0f, 50.0f}}));
  EXPECT_EQ(wolf->GetState(), NAV_STATE_ARRIVED);
}

TEST_F(NavAgents, ModesJoinTheirOwnPoints) {
  open(80, 80, 80, 80);
  // From (50, 50) or via point A (55, 50) to the destination or via point B (60, 55); a path that
  // is not one straight line turns where it meets the goal's row.
  const struct {
    const char* name;
    int32_t mode;
    float goal[2];
    Points handedOut;
  } cases[] = {
      {"position to destination", NAV_MODE_NORMAL, {70.0f, 55.0f}, {{55.0f, 55.0f}, {70.0f, 55.0f}}},
      {"straight, across blocked cells too", NAV_MODE_STRAIGHT, {30.0f, 10.0f}, {{30.0f, 10.0f}}},
      {"from via point A", NAV_MODE_FROM_A, {70.0f, 55.0f}, {{60.0f, 55.0f}, {70.0f, 55.0f}}},
      {"to via point B, ending at the destination", NAV_MODE_TO_B, {70.0f, 55.0f}, {{55.0f, 55.0f}, {70.0f, 55.0f}}},
      {"from A to B, ending at the destination", NAV_MODE_A_TO_B, {70.0f, 55.0f}, {{70.0f, 55.0f}}},
  };
  for (const auto& c : cases) {
    NavAgent* a = agent();
    a->RequestPathVia(c.goal[0], c.goal[1], 0.0f, 50.0f, 50.0f, 0.0f, c.mode, 55.0f, 50.0f, 0.0f, 60.0f, 55.0f, 0.0f);
    UpdateNavMap();
    EXPECT_EQ(walk(a), c.handedOut) << c.name;
    NavMap::ReleaseAgent(&a);
  }
}

TEST_F(NavAgents, TheTableHandsOut1024AgentsAndAReleaseResetsEveryField) {
  std::vector<NavAgent*> taken;
  for (int i = 0; i < NAV_AGENT_COUNT; ++i) taken.push_back(agent(float(i), 2.0f, i % 5));
  EXPECT_EQ(taken.back(), &gNavMap.agents[NAV_AGENT_COUNT - 1]);
  EXPECT_EQ(agent(), nullptr);

  NavAgent* a = taken[7];
  a->hold = 1;
  a->RequestPathVia(1, 2, 3, 4, 5, 6, NAV_MODE_A_TO_B, 7, 8, 9, 10, 11, 12);
  a->path.push_back({1.0f, 2.0f, 1});
  a->SetResult(3, 4, 5, 1, 1);
  a->request |= NAV_REQUEST_FRESH_PATH | NAV_REQUEST_BUILDING_AS_IS | 9u;
  a->approach = 0.25f;
  NavMap::ReleaseAgent(&a);
  EXPECT_EQ(a, nullptr);
  const NavAgent& released = gNavMap.agents[7];
  const NavAgent fresh;
  EXPECT_EQ(released.hold, fresh.hold);
  EXPECT_TRUE(released.path.empty());
  EXPECT_EQ(released.status, fresh.status);
  EXPECT_EQ(released.request, fresh.request);
  EXPECT_EQ(released.mode, fresh.mode);
  EXPECT_EQ(released.kind, fresh.kind);
  EXPECT_EQ(released.approach, -1.0f);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(released.position[i], 0.0f);
    EXPECT_EQ(released.destination[i], 0.0f);
    EXPECT_EQ(released.viaA[i], 0.0f);
    EXPECT_EQ(released.viaB[i], 0.0f);
    EXPECT_EQ(released.result[i], 0.0f);
  }
  NavMap::ReleaseAgent(&a);  // a null holder: nothing happens

  NavAgent* again = agent(3.0f, 4.0f, NAV_KIND_CHAMPION);
  EXPECT_EQ(again, &gNavMap.agents[7]) << "the freed record is the first free one";
  EXPECT_EQ(again->kind, NAV_KIND_CHAMPION);
}

TEST_F(NavAgents, AResultFromOutsideIsHeldToTheMap) {
  NavAgent* a = agent();
  const struct {
    float x, y;
    float heldX, heldY;
  } cases[] = {
      {-40.0f, 5.0f, 0.0f, 5.0f},
      {5000.0f, 1023.999f, NAV_MAP_MAX, NAV_MAP_MAX},
      {std::nanf(""), 12.0f, 0.0f, 12.0f},
      {-INFINITY, INFINITY, 0.0f, NAV_MAP_MAX},
  };
  for (const auto& c : cases) {
    a->SetResult(c.x, c.y, std::nanf(""), 1, 1);
    float p[3];
    a->TakeResult(p);
    EXPECT_EQ(p[0], c.heldX);
    EXPECT_EQ(p[1], c.heldY);
    EXPECT_EQ(p[2], 0.0f);
    const NavPoint cell{p[0], p[1], 1};
    uint16_t cx = 0, cy = 0;
    cell.ToCell(&cx, &cy);
    EXPECT_LE(cx, NAV_MAX_CELL);
    EXPECT_LE(cy, NAV_MAX_CELL);
  }
}

}  // namespace
