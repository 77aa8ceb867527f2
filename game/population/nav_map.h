// The navigation map: one bit for every point of the map at half-unit resolution saying whether a
// follower or wolf may stand there, worked out from the land heights, rocks and the footprints of
// abodes and temples; and the table of NavAgent records through which followers and wolves ask for
// paths and receive them one waypoint at a time: 1,024 agents, of which one search runs a frame, a
// jump-point search with distance limits by agent kind, a game-time budget and partial paths
// toward the nearest cell it reached. The map also keeps the mining regions and answers which
// building stands at a point.
//
// Cells: cell (cx, cy) stands for the point (cx * 0.5, cy * 0.5); a map point (x, y) lies in cell
// (trunc((x + 0.25) * 2), trunc((y + 0.25) * 2)). A cell with both numbers even is a vertex of the
// unit grid, one even and one odd the middle of a unit edge, both odd the centre of a unit cell,
// and each kind has its own rule, so that a point on a grid line is judged by the cells on both
// sides of it together.
//
// Nothing here reads outside the map: heights off the map read 0 (water), unit cells outside
// 0..1023 are not passable, and points or waypoints given from outside are held to the map before
// they become cells.
//
// Tunables: NavAgent*MaxDist, FollowerMaxStepsPerUnit, showNavMap, DEBUG_SHOW_NAV_PATHS,
// NAV_SYSTEM_TEST_CONSISTENCY. Application thread only.
#pragma once
#include <cstdint>
#include <vector>

#include "population/mining_regions.h"

struct Abode;
struct Temple;

constexpr int NAV_GRID_SIDE = 2049;  // cells along a side: 0..2,048, the map's far edge included
constexpr int NAV_MAX_CELL = 2048;
constexpr int NAV_ROW_WORDS = 65;  // 2,049 bits rounded up to whole words
constexpr int NAV_STOP_WORDS = 33;  // the same line in 64-bit words
constexpr int NAV_STOP_LINE = NAV_STOP_WORDS + 1;  // and a word marking which of those hold a stop
constexpr int NAV_AGENT_RECORDS = 1152;
constexpr int NAV_AGENT_COUNT = 1024;  // records handed out; the rest are never used
constexpr int NAV_UNIT_CELLS = 1024;   // unit cells along a side
constexpr int NAV_SPIRAL_CELLS = 80;   // the 9 x 9 square around a cell, the cell itself left out
constexpr float NAV_MAP_MAX = 1023.99f;  // the highest map coordinate a point from outside keeps

extern float NavAgentFollowerMaxDist;
extern float NavAgentVillagerMaxDist;
extern float NavAgentChampionMaxDist;
extern float NavAgentWolfMaxDist;
extern float NavAgentArmagedonMaxDist;
extern float FollowerMaxStepsPerUnit;

enum NavAgentKind : int32_t {
  NAV_KIND_FOLLOWER = 0,
  NAV_KIND_VILLAGER = 1,
  NAV_KIND_CHAMPION = 2,
  NAV_KIND_WOLF = 3,
  NAV_KIND_ARMAGEDDON = 4,
};

// The search distance limit in cells of a kind; a kind outside 0..4 takes the follower limit, and
// followers take the Armageddon limit while that power runs.
float GetNavAgentMaxDist(int32_t kind);

struct NavPoint {
  float x = 0, y = 0;
  uint8_t isWorld = 0;  // 1: map units, 0: cell numbers

  void ToCell(uint16_t* cx, uint16_t* cy) const;
  // Map units.
  void ToWorld(float* wx, float* wy) const;
};

// The map cell of a map point, held to the map first (a point off it takes the nearest edge cell).
uint16_t NavCellOf(float v);

enum NavBuildingKind : int32_t {
  NAV_BUILDING_NONE = 0,
  NAV_BUILDING_ABODE = 1,
  NAV_BUILDING_TEMPLE = 2,
};

// An abode or a temple, as the map reports one.
struct NavBuilding {
  int32_t kind = NAV_BUILDING_NONE;
  void* record = nullptr;  // Abode* or Temple*

  bool IsSet() const { return kind != NAV_BUILDING_NONE && record != nullptr; }
  bool operator==(const NavBuilding&) const = default;
  bool FootprintContainsCell(int32_t u, int32_t v) const;
  bool ContainsPoint(float px, float py) const;
  int32_t State() const;
  // Points into out (x, y, z), map units.
  void DoorPoint(float* out) const;
  void EntryPoint(float* out) const;
};

// Agent states (status bits 8..11).
enum NavAgentState : uint32_t {
  NAV_STATE_IDLE = 0,
  NAV_STATE_RESULT_READY = 1,
  NAV_STATE_RESULT_TAKEN = 2,
  NAV_STATE_WAITING = 3,  // for the next waypoint
  NAV_STATE_ARRIVED = 4,  // at the last waypoint
  NAV_STATE_FAILED = 5,
};

constexpr uint32_t NAV_STATUS_STATE_SHIFT = 8;
constexpr uint32_t NAV_STATUS_STATE_MASK = 0xFu << 8;
constexpr uint32_t NAV_STATUS_IN_USE = 1u << 12;
constexpr uint32_t NAV_STATUS_LAST_SHIFT = 13;
constexpr uint32_t NAV_STATUS_LAST_MASK = 3u << 13;
constexpr uint32_t NAV_STATUS_PENDING = 1u << 15;
constexpr uint32_t NAV_STATUS_RESULT = 1u << 16;

constexpr uint32_t NAV_REQUEST_RETRY_MASK = 0xFFFFu;
constexpr uint32_t NAV_REQUEST_MADE = 1u << 16;
constexpr uint32_t NAV_REQUEST_PARTIAL = 1u << 17;  // the last search failed or reached only part way
constexpr uint32_t NAV_REQUEST_BUILDING_AS_IS = 1u << 19;
constexpr uint32_t NAV_REQUEST_FRESH_PATH = 1u << 20;  // first waypoint of a new path not taken yet

// Path modes: which points a request joins.
enum NavPathMode : int32_t {
  NAV_MODE_NORMAL = 0,    // position to destination (any value other than 1..4)
  NAV_MODE_STRAIGHT = 1,  // position to destination without a search
  NAV_MODE_FROM_A = 2,    // via point A to the destination
  NAV_MODE_TO_B = 3,      // position to via point B
  NAV_MODE_A_TO_B = 4,
};

struct NavAgent {
  uint8_t hold = 0;  // set while the holder is simulated by another machine: no search starts
  std::vector<NavPoint> path;  // waypoints still to hand out, goal first (the next is the last)
  uint32_t status = 0;
  uint32_t request = 0;
  float position[3] = {};
  float destination[3] = {};
  int32_t mode = 0;
  float viaA[3] = {};
  float viaB[3] = {};
  float result[3] = {};
  int32_t kind = 0;
  float approach = -1.0f;  // the last outline position the goal building gave this agent

  void Start(float x, float y, float z);
  void RequestPath(float gx, float gy, float gz, float sx, float sy, float sz, int32_t mode);
  void RequestPathVia(float gx, float gy, float gz, float sx, float sy, float sz, int32_t mode, float ax, float ay,
                      float az, float bx, float by, float bz);
  uint32_t GetState() const { return (status & NAV_STATUS_STATE_MASK) >> NAV_STATUS_STATE_SHIFT; }
  bool IsInUse() const { return (status & NAV_STATUS_IN_USE) != 0; }
  const float* GetPosition() const { return position; }
  const float* GetDestination() const { return destination; }
  void SetPosition(float x, float y, float z);
  uint16_t RetryCount() const { return static_cast<uint16_t>(request & NAV_REQUEST_RETRY_MASK); }
  // The result point into out; the result counts as taken.
  void TakeResult(float* out);
  // The holder reached the result point.
  void Advance();
  // A result from here or from the machine that simulates the holder; the point is held to the
  // map (0..1023.99, NaN to 0) before anyone turns it into a cell.
  void SetResult(float x, float y, float z, uint32_t lastCode, uint32_t flag);
  void CancelPath();
  void Fail();
  // Every field back to a fresh record's.
  void Reset();

  void SetState(uint32_t state) { status = (status & ~NAV_STATUS_STATE_MASK) | (state << NAV_STATUS_STATE_SHIFT); }
};

struct NavMap {
  RegionList regions;
  uint32_t bits[NAV_GRID_SIDE][NAV_ROW_WORDS];  // set = walkable; written through SetCell
  NavBuilding scratchBuilding;
  uint16_t goalX = 0, goalY = 0;  // of the search in progress
  float searchLimit = 0;
  uint16_t regionCursor = 0;  // the mining region the next upkeep looks at
  NavAgent agents[NAV_AGENT_RECORDS];
  // The same bits a column a row (bit cy of column cx), so that the search scans both ways a word
  // at a time.
  uint32_t columns[NAV_GRID_SIDE][NAV_ROW_WORDS];
  // Where a straight walk of the path search stops on each line, by direction (rows rightwards,
  // rows leftwards, columns upwards, columns downwards): a bit for every cell that is blocked or
  // has a forced neighbour for that direction. They follow from three lines of bits, so SetCell
  // only marks the lines it reaches as not valid and the search remakes such a line before
  // reading it (StopLine, path_search.cpp); a rebuild of the whole map costs nothing until
  // searched. Zero, as a fresh map has it, means not valid. The word after a line's stop words has
  // bit k set when its word k holds a stop, so that a walk past empty words finds the next stop
  // in one step instead of a word at a time.
  mutable uint64_t stops[4][NAV_GRID_SIDE][NAV_STOP_LINE];
  mutable uint8_t stopsValid[2][NAV_GRID_SIDE];  // rows, columns

  // ---- walkability ----
  bool IsWalkable(float x, float y) const;
  bool IsWalkableCell(int32_t cx, int32_t cy) const {
    if (cx < 0 || cy < 0 || cx > NAV_MAX_CELL || cy > NAV_MAX_CELL) return false;
    return (bits[cy][cx >> 5] >> (cx & 31)) & 1u;
  }
  void SetCell(int32_t cx, int32_t cy, bool walkable);
  // The stop words of a row (kind 0 rightwards, 1 leftwards) or column (2 upwards, 3 downwards),
  // remade first when not valid.
  const uint64_t* StopLine(int32_t kind, int32_t line) const;
  // From scratch; the building the cell reports (if any) goes to out.
  bool ComputeCellWalkable(int32_t cx, int32_t cy, NavBuilding* out) const;
  // Cells cx0 - 5 .. cx1 + 4 and cy0 - 5 .. cy1 + 4, clipped to the grid, with terrain streaming
  // paused so that no voxel block is requested while heights are read.
  void RebuildCells(int32_t cx0, int32_t cy0, int32_t cx1, int32_t cy1);
  // The cells of map units x0 - 4 .. x1 + 4 and y0 - 4 .. y1 + 4, clipped to the map; while
  // refreshes are held, only marked for the release.
  void RefreshArea(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
  // For a burst of changes that nothing reads the map between, whose areas overlap (a save's
  // thousands of trees): while held, RefreshArea marks the cells it would work out, and the last
  // release works out each marked cell once, from the world as it then stands, as the last of the
  // refreshes that reached it would have. Holds nest.
  void HoldRefreshes();
  void ReleaseRefreshes();
  int32_t refreshHolds = 0;
  std::vector<uint32_t> heldCells;  // a bit a cell in the layout of bits while held, else empty
  void Clear();
  static bool CanStep(float distance, float a, float b);

  // ---- buildings ----
  // Whether unit cell (u, v) can be walked through, and the building it holds.
  bool UnitCellPassable(int32_t u, int32_t v, NavBuilding* out) const;
  // The abode (1) or temple (2) on an occupied unit cell, whose rotated footprint holds the cell.
  int32_t BuildingOnUnitCell(int32_t u, int32_t v, void** record) const;
  // Only for a point whose cell is not walkable: the building on the unit cells touching it.
  int32_t FindBuildingAt(float x, float y, float z, void** record) const;
  int32_t FindAbodeAt(float x, float y, float z, void** record) const;

  // ---- agents ----
  NavAgent* RequestAgent(float x, float y, float z, int32_t kind);
  static void ReleaseAgent(NavAgent** holder);
  // Moves the point to where a path can start or end: 0 none, 1 walkable as it is, 2 a nearby
  // walkable point, 3 a building's entry point.
  int32_t FindNearestWalkable(NavPoint* point, float x, float y, int32_t skipCount, bool isStart, NavBuilding* out,
                              NavAgent* agent) const;

  // ---- path search (path_search.cpp) ----
  // Waypoints in map units from start to goal with the follower limit and no partial paths,
  // goal end first; empty when none was found or the goal lies off the map.
  std::vector<NavPoint> FindPath(float sx, float sy, float sz, float gx, float gy, float gz);
};

extern NavMap gNavMap;

// Once a frame: one mining region's upkeep, at most one path search, the next waypoints.
void UpdateNavMap();
// Gives back the streaming pause of a rebuild that ended early.
void ResumeTerrainStreamingOnExit();

// The local player's totem and the building under it.
void UpdateTotemTarget();
bool IsTotemTarget(const void* buildingRecord);
void ClearTotemTarget(const void* buildingRecord);
