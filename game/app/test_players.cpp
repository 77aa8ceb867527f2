/*
 * Plays one side by itself: RunBotPlayers ticks each player's timer, and when it runs out botThink
 * makes a single decision. The tree search and then the target points write their proposals into
 * one shared Action, and act moves the player's hand towards the result and carries it out once
 * the hand is close. Totems and knights bypass the Action: buildToPoint places, removes or creates
 * them directly. What must last between thinks (hand, timer, point flags) lives in the TestPlayer
 * record, which is made on first use and needs ResetTestPlayers before the points can run again.
 */
#include "app/test_players.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "frame/dev_link.h"
#include "frame/frame_state.h"
#include "frame/game_reset.h"
#include "frame/quad_batch.h"
#include "frame/svc_boot.h"
#include "gui/god_powers.h"
#include "gui/gui_draw.h"
#include "frame/svc_population.h"
#include "frame/svc_render.h"
#include "frame/svc_settlements.h"
#include "frame/svc_world_update.h"
#include "frame/tunables.h"
#include "frame/world.h"
#include "frame/world_draw.h"
#include "level/level_neighbours.h"
#include "population/nav_map.h"
#include "population/spatial_partition.h"
#include "qxcrt/qxcrt.h"
#include "settlements/totem.h"
#include "terrain/landsculpt.h"

AUTOREG(AIThinkTimeMin, 0.2f);
AUTOREG(AIThinkTimeMax, 0.3f);
// Map units per think, not per second: with thinks 0.2 to 0.3 s apart, 1 gives roughly 3 to 5
// units a second.
AUTOREG(AIThinkMoveSpeed, 1.0f);
AUTOREG(AIThinkJumpDistance, 40.0f);
AUTOREG(AIThinkDisplayDebug, 0.0f);
AUTOREG(AIEnableLeaveHouse, 0.0f);
AUTOREG(AIEnableTreesAndRocks, 0.0f);
AUTOREG(AIGo, 0.0f);
// Taken once: botThink copies a value above 0 into the level time and zeroes it here.
AUTOREG(AIOverrideTime, 0.0f);

// The four target points, each with its tunables; the first carries no number in its names.
#define TEST_POINT_TUNABLES(n, suffix)                                                          \
  AUTOREG_NAMED(AIEnableBuildToPoint##n, "AIEnableBuildToPoint" suffix, 0.0f);                \
  AUTOREG_VEC3(AIBuildToPoint##n, "AIBuildToPoint" suffix, 0, 0, 0);                          \
  AUTOREG_NAMED(AIBuildToPointDisableCount##n, "AIBuildToPointDisableCount" suffix, 0.0f);    \
  AUTOREG_NAMED(AIBuildToPointDisableTime##n, "AIBuildToPointDisableTime" suffix, 0.0f);      \
  AUTOREG_NAMED(AIBuildToPointEnableWhenFull##n, "AIBuildToPointEnableWhenFull" suffix, 0.0f); \
  AUTOREG_NAMED(AIBuildToPointEnableAfterTime##n, "AIBuildToPointEnableAfterTime" suffix, 0.0f); \
  AUTOREG_NAMED(AIBuildToPointChampionFollowerCount##n, "AIBuildToPointChampionFollowerCount" suffix, 0.0f)
TEST_POINT_TUNABLES(1, "");
TEST_POINT_TUNABLES(2, "2");
TEST_POINT_TUNABLES(3, "3");
TEST_POINT_TUNABLES(4, "4");

namespace {

constexpr uint32_t kTreeEntries = (1u << 2) | (1u << 3);  // partition entries of trees and rocks
constexpr int kFirstRockType = 15;
constexpr float kVoxelStep = 0.3f;     // world height of one land layer
// In world height this is 20 * 0.3 = 6.
constexpr float kWaterLayer = 20.0f;   // land below this layer is water
// Must stay above 120 * 120 = 14400, the best score chooseTree can give, so that clearing the way
// to a point outranks tapping.
constexpr float kSculptScore = 22500.0f;
constexpr uint32_t kHandColours[] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFF808080u, 0xFF000000u,
                                     0xFFFFFFFFu, 0xFFFFFF00u, 0xFF00FFFFu, 0xFFFF00FFu};

// Holds pointers to the tunables rather than values, so a change made while the game runs counts
// from the next think.
struct TargetPoint {
  float* enable;
  AutoRegVec3* point;
  float* disableCount;
  float* disableTime;
  float* enableWhenFull;
  float* enableAfterTime;
  float* championCount;
};
const TargetPoint kPoints[TEST_PLAYER_POINTS] = {
    {&AIEnableBuildToPoint1, &AIBuildToPoint1, &AIBuildToPointDisableCount1, &AIBuildToPointDisableTime1,
     &AIBuildToPointEnableWhenFull1, &AIBuildToPointEnableAfterTime1, &AIBuildToPointChampionFollowerCount1},
    {&AIEnableBuildToPoint2, &AIBuildToPoint2, &AIBuildToPointDisableCount2, &AIBuildToPointDisableTime2,
     &AIBuildToPointEnableWhenFull2, &AIBuildToPointEnableAfterTime2, &AIBuildToPointChampionFollowerCount2},
    {&AIEnableBuildToPoint3, &AIBuildToPoint3, &AIBuildToPointDisableCount3, &AIBuildToPointDisableTime3,
     &AIBuildToPointEnableWhenFull3, &AIBuildToPointEnableAfterTime3, &AIBuildToPointChampionFollowerCount3},
    {&AIEnableBuildToPoint4, &AIBuildToPoint4, &AIBuildToPointDisableCount4, &AIBuildToPointDisableTime4,
     &AIBuildToPointEnableWhenFull4, &AIBuildToPointEnableAfterTime4, &AIBuildToPointChampionFollowerCount4},
};

// The one proposal of a think. The value's meaning depends on the kind: a pool index for a tap, a
// packed cell and direction for a sculpt.
struct Action {
  int32_t kind;
  uint32_t value;
  float bestScore;
};

struct TestPlayersState {
  TestPlayer* players[TEST_PLAYER_COUNT];  // made on first use, kept for the run
};
TestPlayersState g_bots;

// Nulling each slot after the free matters: GetTestPlayer makes a new record only where it finds
// null.
void ResetTestPlayersState() {
  for (TestPlayer*& p : g_bots.players) {
    qxcrt::free(p);
    p = nullptr;
  }
}
GAME_RESET_HOOK(TestPlayers, ResetTestPlayersState);

// With the default tunables a random value of 0 gives 0.2 s and one of 32767 gives 0.3 s.
float randomThinkTime() {
  return AIThinkTimeMin + (AIThinkTimeMax - AIThinkTimeMin) * static_cast<float>(qxcrt::rand()) / 32767.0f;
}

// Appends to the player's text, so the notes of one think pile up until the next think empties it.
// Text that does not fit is cut off, still terminated.
void note(TestPlayer* p, const char* format, ...) __attribute__((format(printf, 2, 3)));
void note(TestPlayer* p, const char* format, ...) {
  if (AIThinkDisplayDebug <= 0) return;
  const size_t used = std::strlen(p->debugText);
  if (used + 1 >= sizeof p->debugText) return;
  va_list args;
  va_start(args, format);
  std::vsnprintf(p->debugText + used, sizeof p->debugText - used, format, args);
  va_end(args);
}

// Hands the totem from point to point by level time: point 1 until 60 s or more than 20
// worshippers, point 2 from 60 to 120 s, point 3 from 120 to 180 s, point 4 from 180 s on.
// Tunables not named here keep whatever value they had.
void loadPreset() {
  AIEnableLeaveHouse = 1;
  AIEnableTreesAndRocks = 1;
  AIEnableBuildToPoint1 = 1;
  AIBuildToPoint1.x = 181;
  AIBuildToPoint1.y = 127;
  AIBuildToPointDisableCount1 = 20;
  AIBuildToPointDisableTime1 = 60;
  AIEnableBuildToPoint2 = 1;
  AIBuildToPoint2.x = 192;
  AIBuildToPoint2.y = 102;
  AIBuildToPointDisableTime2 = 120;
  AIBuildToPointEnableAfterTime2 = 60;
  AIEnableBuildToPoint3 = 1;
  AIBuildToPoint3.x = 158;
  AIBuildToPoint3.y = 160;
  AIBuildToPointDisableTime3 = 180;
  AIBuildToPointEnableAfterTime3 = 120;
  AIEnableBuildToPoint4 = 1;
  AIBuildToPoint4.x = 135;
  AIBuildToPoint4.y = 116;
  AIBuildToPointEnableAfterTime4 = 180;
}

// Every tree and rock whose partition entry lies in the square around the centre, scored by base
// squared less the squared distance (a rock's distance counting a fifth).
void searchTrees(const float* centre, float radius, float base, Action* action) {
  SpatialQueryResult* head = SpatialQueryRect(kTreeEntries, centre[0] - radius, centre[1] - radius, centre[0] + radius,
                                              centre[1] + radius, nullptr, nullptr, 1, 0);
  if (!head) return;
  SpatialQueryResult* node = head;
  // The results form a ring, so the walk ends on coming back to the head, not only on null.
  do {
    const auto* tree = static_cast<const TreeRock*>(node->entry->owner);
    if (tree && G) {
      float dx = tree->x - centre[0], dy = tree->y - centre[1];
      if (tree->type >= kFirstRockType) {
        dx *= 0.2f;
        dy *= 0.2f;
      }
      // With base 120 a tree 30 units away scores 14400 - 900 = 13500; a rock 50 units away counts
      // as 10 and scores 14300.
      const float score = base * base - (dx * dx + dy * dy);
      // The action carries the pool index, which act looks up again, so a tree the pool does not
      // know cannot be proposed.
      const int index = G->treeRocks.IndexOf(tree);
      if (score > action->bestScore && index >= 0) {
        *action = {TEST_ACTION_TAP, static_cast<uint32_t>(index), score};
      }
    }
    node = node->next;
  } while (node && node != head);
  ReleaseSpatialQueryRing(head);
}

// The totem's larger base favours its surroundings: a tree near an abode scores at most 60 * 60 =
// 3600, which any tree within about 103 units of the totem beats.
void chooseTree(TestPlayer* p, Action* action) {
  float totem[3] = {};
  if (GetPlayerTotem(p->player, totem)) searchTrees(totem, GetTotemRadius() + 3, 120, action);
  Abode* abodes[64];
  const int32_t count = ListPlayerAbodes(p->player, abodes, 64);
  for (int32_t i = 0; i < count; ++i) {
    const float at[2] = {AbodeBuildingX(abodes[i]), AbodeBuildingY(abodes[i])};
    searchTrees(at, AbodeFootprintSize(abodes[i]) + 3, 60, action);
  }
}

float layerAt(float x, float y) { return GetLandHeight(x, y, 0) / kVoxelStep; }

// Walks from the source towards the point in half-unit steps; at the first water or step of more
// than one layer, a raise (land drops or water) or a lower (land rises) there.
void chooseSculptToward(const float* from, const float* to, Action* action) {
  const float dx = to[0] - from[0], dy = to[1] - from[1];
  const float length = std::sqrt(dx * dx + dy * dy);
  // Source and point at the same place would divide by zero below; there is nothing to walk then.
  if (!(length > 0)) return;
  const float ux = dx / length, uy = dy / length;
  float previous = layerAt(from[0], from[1]);
  for (float t = 0.5f; t <= length; t += 0.5f) {
    const float x = from[0] + ux * t, y = from[1] + uy * t;
    const float layer = layerAt(x, y);
    const bool water = layer < kWaterLayer;
    if (water || std::fabs(layer - previous) > 1) {
      const uint32_t raise = water || layer < previous ? 1u : 0u;
      // Packs the whole cell for act to unpack: a raise at (181, 127) is 1 + (181 << 1) + (127 <<
      // 17) = 16646507.
      const uint32_t cellX = static_cast<uint32_t>(x) & 0xFFFFu, cellY = static_cast<uint32_t>(y) & 0x7FFFu;
      *action = {TEST_ACTION_SCULPT, raise | cellX << 1 | cellY << 17, kSculptScore};
      // One obstacle a think; once it is gone, a later walk gets further along the line.
      return;
    }
    // Compares neighbouring samples, not the source's height, so a long gentle slope is no
    // obstacle.
    previous = layer;
  }
}

// Runs one target point through its life: waiting, started, done. While started, it looks for a
// path from the side's nearest abode, or failing that its nearest follower; without a path it
// proposes a sculpt, with one it keeps the totem at the point until a limit is passed. Relies on
// botThink having checked G.
void buildToPoint(TestPlayer* p, int n, Action* action) {
  const TargetPoint& tp = kPoints[n];
  const uint32_t done = 1u << n, started = 1u << (n + 4);
  if (p->flags & done) return;
  const float elapsed = G->levelTime;
  // The start is remembered, so the waiting time is not tested again even if the level time is set
  // back.
  if (!(p->flags & started)) {
    if (*tp.enableAfterTime > 0 && elapsed < *tp.enableAfterTime) return;
    p->flags |= started;
  }
  const int32_t worship = GetPlayerWorshipCount(p->player);
  if (*tp.championCount > 0 && worship > static_cast<int32_t>(*tp.championCount)) CreateKnight(p->player);
  const float point[3] = {tp.point->x, tp.point->y, 0};
  note(p, "B2P %f,%f\n", point[0], point[1]);

  float source[3] = {};
  bool found = false;
  Abode* abodes[64];
  const int32_t count = ListPlayerAbodes(p->player, abodes, 64);
  float best = 0;
  for (int32_t i = 0; i < count; ++i) {
    const float ax = AbodeBuildingX(abodes[i]), ay = AbodeBuildingY(abodes[i]);
    const float d = (ax - point[0]) * (ax - point[0]) + (ay - point[1]) * (ay - point[1]);
    if (!found || d < best) {
      best = d;
      source[0] = ax;
      source[1] = ay;
      found = true;
    }
  }
  // Only a side without abodes starts from a follower.
  if (!found) found = NearestPlayerFollower(p->player, point[0], point[1], source);
  if (!found) return;

  const std::vector<NavPoint> path =
      gNavMap.FindPath(source[0], source[1], source[2], point[0], point[1], point[2]);
  // Leaves before the totem is touched. If the straight line shows no obstacle, the action chosen
  // so far stands.
  if (path.empty()) {
    chooseSculptToward(source, point, action);
    p->flags &= ~done;
    return;
  }
  note(p, "Totem deactivate count %d - current %d\n  deactivate time %f - current %f\n",
       static_cast<int>(*tp.disableCount), worship, *tp.disableTime, elapsed);
  // Either limit is enough, and 0 switches a limit off. With the preset, point 1 ends at 21
  // worshippers or just after 60 s.
  if ((*tp.disableCount > 0 && *tp.disableCount < static_cast<float>(worship)) ||
      (*tp.disableTime > 0 && *tp.disableTime < elapsed)) {
    note(p, "Totem deactivated\n");
    // Final until ResetTestPlayers clears the flags. The loop in botThink goes on, so the next
    // point can take over in the same think.
    p->flags |= done;
    RemoveTotem(p->player);
    return;
  }
  float totem[3] = {};
  GetPlayerTotem(p->player, totem);
  note(p, "Totem activated %x - %f,%f\n", GetActiveTotemMask(), totem[0], totem[1]);
  const float at[3] = {point[0], point[1], GetLandHeight(point[0], point[1], 0)};
  PlaceTotem(p->player, at, 1, 0);
}

// Brings the hand towards the target and acts only within one map unit of it, so a distant target
// takes several thinks, each of which chooses afresh.
void act(TestPlayer* p, const Action& action) {
  if (action.kind == TEST_ACTION_NONE) return;
  float target[2];
  const TreeRock* tree = nullptr;
  if (action.kind == TEST_ACTION_TAP) {
    tree = G->treeRocks.At(static_cast<int>(action.value));
    if (!tree) return;
    target[0] = tree->x;
    target[1] = tree->y;
  } else {
    target[0] = static_cast<float>((action.value >> 1) & 0xFFFFu);
    target[1] = static_cast<float>(action.value >> 17);
  }
  const float dx = target[0] - p->handX, dy = target[1] - p->handY;
  const float distanceSquared = dx * dx + dy * dy;
  if (distanceSquared > 1) {
    p->state = 0;
    const float distance = std::sqrt(distanceSquared);
    float step;
    // A far target is approached in one leap that stops the jump distance short: from 100 units
    // with a jump of 40, the hand moves 60. The small margin lets a hand left at about 40 units
    // walk on instead of leaping again by a rounding error.
    if (distance > AIThinkJumpDistance * std::sqrt(1.001f)) step = distance - AIThinkJumpDistance;
    else step = AIThinkMoveSpeed < distance ? AIThinkMoveSpeed : distance;
    p->handX += dx / distance * step;
    p->handY += dy / distance * step;
    note(p, "Moving to %f,%f [%f]\n", p->handX, p->handY, distance);
  }
  // Measured again after the move, so a hand that arrives acts in the same think: 1.8 units away
  // with a speed of 1 leaves 0.8.
  const float rx = target[0] - p->handX, ry = target[1] - p->handY;
  if (rx * rx + ry * ry > 1) return;
  if (action.kind == TEST_ACTION_TAP) {
    p->state = 1;
    TapTreeRock(const_cast<TreeRock*>(tree));
    note(p, "Tapping tree\n");
    return;
  }
  p->handX = target[0];
  p->handY = target[1];
  const int up = static_cast<int>(action.value & 1u);
  note(p, "Sculpting at %d,%d dir %d\n", static_cast<int>(target[0]), static_cast<int>(target[1]), up);
  // Map points are four floats (x, y, z and a spare), as the world input hands them over.
  const float world[4] = {target[0], target[1], GetLandHeight(target[0], target[1], 0), 0};
  float screen[3] = {};
  WorldToScreen(screen, world[0], world[1], world[2]);
  // A test player's sculpts are free: the tool carries the flag, not the pointer.
  Landsculpt::SetFreeSculpting(true);
  Landsculpt::SmartSculpt(TEST_PLAYER_POINTER_ID, screen[0], screen[1], world, up != 0, true);
  // The flag belongs to the tool that other sculpts use too, so it must not stay on after this
  // call.
  Landsculpt::SetFreeSculpting(false);
}

void botThink(TestPlayer* p, float seconds) {
  if (!G || G->gameMode != 1) return;
  if (AIOverrideTime > 0) {
    G->levelTime = AIOverrideTime;
    AIOverrideTime = 0;
  }
  if (AIEnableLeaveHouse > 0) SetConstant("RudimentaryAI", AIEnableLeaveHouse);
  p->thinkTimer -= seconds;
  if (!(p->thinkTimer < 0)) return;
  // Starts a new interval instead of adding to the old one, so a long frame causes one think, not
  // several.
  p->thinkTimer = randomThinkTime();
  p->debugText[0] = '\0';
  Action action{TEST_ACTION_NONE, 0, 0};
  if (AIEnableTreesAndRocks != 0) chooseTree(p, &action);
  // Runs after the tree search because a sculpt replaces the action without comparing scores;
  // among several blocked points the last one wins.
  for (int n = 0; n < TEST_PLAYER_POINTS; ++n)
    if (*kPoints[n].enable > 0) buildToPoint(p, n, &action);
  act(p, action);
}

}  // namespace

TestPlayer* GetTestPlayer(int index) {
  if (index < 0 || index >= TEST_PLAYER_COUNT) return nullptr;
  TestPlayer*& p = g_bots.players[index];
  if (!p) {
    p = static_cast<TestPlayer*>(qxcrt::malloc(sizeof(TestPlayer)));
    if (!p) return nullptr;
    // The zeroed timer makes a new player think on its first frame of non-zero length.
    std::memset(p, 0, sizeof *p);
    p->player = index + 1;
  }
  return p;
}

// Clearing the flags lets every target point start again; the player number stays.
void ResetTestPlayers() {
  for (int i = 0; i < TEST_PLAYER_COUNT; ++i) {
    TestPlayer* p = GetTestPlayer(i);
    if (!p) continue;
    p->handX = p->handY = 0;
    p->flags = 0;
    p->thinkTimer = randomThinkTime();
  }
}

void RunBotPlayers(float seconds) {
  // A player that acts for a side is a development aid: nothing without the development setting.
  if (!IsDevelopmentSettingOn()) return;
  if (AIGo > 0) {
    loadPreset();
    // Zeroed so that the preset loads once and later changes to the tunables are not overwritten
    // each frame.
    AIGo = 0;
  }
  for (int i = 0; i < TEST_PLAYER_COUNT; ++i)
    if (TestPlayer* p = GetTestPlayer(i)) botThink(p, seconds);
}

void DrawTestPlayers() {
  if (AIThinkDisplayDebug == 0) return;
  for (int i = 0; i < TEST_PLAYER_COUNT; ++i) {
    // Reads the table directly, since GetTestPlayer would make a record just for drawing.
    const TestPlayer* p = g_bots.players[i];
    if (!p) continue;
    const float at[3] = {p->handX, p->handY, GetLandHeight(p->handX, p->handY, 0)};
    // The unsigned remainder keeps the index inside the table for any state.
    const uint32_t colour = kHandColours[static_cast<uint32_t>(p->state) % (sizeof kHandColours / sizeof kHandColours[0])];
    DrawWorldSprite(at, 10, nullptr, colour, 0);
    DrawIconButton(20, 140, 90, gFrame.ScreenHeight - 20, gFrame.ScreenWidth - 80, 0.6f, 1, 0, 0xFF80FF80u,
                   p->debugText);
  }
}
