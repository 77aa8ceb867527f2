// A world for the navigation map's tests: the world record, the spatial partition and a minimal
// building fixture that answers the buildings' seams the way the building part will (square
// footprints of whole cells, a footprint turned by the heading modulo a quarter turn and shrunk by
// a margin, door and entry points), plus trees and rocks in the occupancy and tree-and-rock grids.
//
//   NavWorld nav(world());
//   nav.abode(100.0f, 100.0f, 4).heading = 0.785f;
//   nav.rock(10, 10);
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "frame/world.h"
#include "population/nav_map.h"
#include "population/spatial_partition.h"
#include "support/test_world.h"

namespace testsupport {

// What a test sets up for one building and what the faked building calls report back. The answers
// read these fields at call time, so a test may set state, door or entry after placing the
// building; the occupied cells, though, are worked out once, at placement.
struct FixtureBuilding {
  int32_t kind = NAV_BUILDING_ABODE;
  void* record = nullptr;
  float x = 0, y = 0;
  int32_t size = 1;
  float heading = 0;
  float scale = 1;
  float margin = 0;
  int32_t state = 0;
  float door[3] = {};
  float entry[3] = {};
  // Whether the push to walkable ground succeeds is told apart from where it lands, which is in
  // push; only abodes answer with these two.
  bool pushFinds = false;
  float push[3] = {};
  float approach[3] = {};
  PartitionEntry entry_ = {};

  // First cell of the footprint: with x = 100 and size = 4 this is floor(98.5) = 98, so the cells
  // run 98 to 101.
  int32_t x0() const { return static_cast<int32_t>(std::floor(x - size * 0.5f + 0.5f)); }
  int32_t y0() const { return static_cast<int32_t>(std::floor(y - size * 0.5f + 0.5f)); }
  // Heading, scale and margin play no part here: the cell footprint stays square to the grid,
  // unlike the area tested by holdsPoint.
  bool holdsCell(int32_t u, int32_t v) const { return u >= x0() && u < x0() + size && v >= y0() && v < y0() + size; }
  bool holdsPoint(float px, float py) const {
    // Adding a full turn first keeps the remainder from going negative for headings down to minus
    // one turn. A square looks the same after a quarter turn, so the rest of the heading can be
    // dropped.
    const float turn = std::fmod(heading + 6.2831855f, 1.5707964f);
    const float dx = px - x, dy = py - y;
    // The point is turned backwards about the centre instead of turning the square, which leaves a
    // plain comparison against upright sides.
    const float c = std::cos(-turn), s = std::sin(-turn);
    const float rx = x + dx * c - dy * s, ry = y + dx * s + dy * c;
    const float h = size * 0.5f * scale;
    // The margin comes off each side and the edges are outside: x = 100, size 4, scale 1 and
    // margin 0.5 accept rx strictly between 98.5 and 101.5.
    return x - h + margin < rx && rx < x + h - margin && y - h + margin < ry && ry < y + h - margin;
  }
};

class NavWorld {
 public:
  explicit NavWorld(TestWorld& world) : fakes_(world.fakes()) {
    // A constructor cannot use the ASSERT macros, so the failure is recorded and construction
    // carries on.
    if (!WorldCreate()) ADD_FAILURE() << "no world";
    InitSpatialPartition();
    for (const char* name : {"AbodeFootprintContainsCell", "TempleFootprintContainsCell", "AbodeContainsPoint",
                             "TempleContainsPoint", "TreeRockType", "AbodeBuildingState", "TempleBuildingState",
                             "GetLandHeight"})
      fakes_.quiet(name);
    answerByBuilding("FootprintContainsCell", [](const FixtureBuilding& b, const std::vector<double>& a) {
      return b.holdsCell(int32_t(a.at(1)), int32_t(a.at(2))) ? 1.0 : 0.0;
    });
    answerByBuilding("ContainsPoint", [](const FixtureBuilding& b, const std::vector<double>& a) {
      return b.holdsPoint(float(a.at(1)), float(a.at(2))) ? 1.0 : 0.0;
    });
    answerByBuilding("BuildingState", [](const FixtureBuilding& b, const std::vector<double>&) { return double(b.state); });
    answerPoint("DoorPoint", [](const FixtureBuilding& b) { return b.door; });
    answerPoint("EntryPoint", [](const FixtureBuilding& b) { return b.entry; });
    answerPoint("ApproachPoint", [](const FixtureBuilding& b) { return b.approach; });
    // The yes or no of the push; its coordinates are registered separately below under the same
    // name with an axis suffix.
    fakes_.answerWith("AbodePushToWalkable", [this](const std::vector<double>& a) {
      const FixtureBuilding* b = find(NAV_BUILDING_ABODE, a.at(0));
      return b && b->pushFinds ? 1.0 : 0.0;
    });
    answerPointOf("AbodePushToWalkable", NAV_BUILDING_ABODE, [](const FixtureBuilding& b) { return b.push; });
    fakes_.answerWith("TreeRockType", [this](const std::vector<double>& a) {
      auto it = treeRockTypes_.find(int32_t(a.at(0)));
      // An index that treeRock never handed out reads as type 0.
      return it == treeRockTypes_.end() ? 0.0 : double(it->second);
    });
  }
  ~NavWorld() {
    // Partition entries live inside the fixture's own buildings, so they are unlinked before the
    // world is destroyed and the deque frees them.
    for (FixtureBuilding& b : buildings_) b.entry_.Remove();
    WorldDestroy();
  }
  // The registered answers capture this, so a copy would leave them reading the original's
  // buildings.
  NavWorld(const NavWorld&) = delete;
  NavWorld& operator=(const NavWorld&) = delete;

  // An abode or temple standing on its footprint cells (occupancy set); abodes join the partition.
  FixtureBuilding& abode(float x, float y, int32_t size) { return place(NAV_BUILDING_ABODE, x, y, size); }
  FixtureBuilding& temple(float x, float y, int32_t size) { return place(NAV_BUILDING_TEMPLE, x, y, size); }

  static void occupy(int32_t u, int32_t v, bool on = true) {
    // One bit per cell, 32 cells to a word: u = 37 is bit 5 of the row's second word. There is no
    // bounds check, so callers must pass cells on the map.
    uint32_t& word = G->occupancyBitmap[v * OCCUPANCY_ROW_WORDS + (u >> 5)];
    word = on ? word | (1u << (u & 31)) : word & ~(1u << (u & 31));
  }
  // Trees are types below 15, rocks 15 and up.
  void tree(int32_t u, int32_t v) { treeRock(u, v, 3); }
  void rock(int32_t u, int32_t v) { treeRock(u, v, 15); }

 private:
  using ByBuilding = double (*)(const FixtureBuilding&, const std::vector<double>&);
  using PointOf = const float* (*)(const FixtureBuilding&);

  FixtureBuilding& place(int32_t kind, float x, float y, int32_t size) {
    // A deque keeps existing elements in place when it grows at the end, so references returned to
    // tests and the embedded entries stay valid as more buildings are added.
    FixtureBuilding& b = buildings_.emplace_back();
    b.kind = kind;
    b.x = x;
    b.y = y;
    b.size = size;
    if (kind == NAV_BUILDING_ABODE)
      b.record = G->abodes.Allocate();
    else
      b.record = G->temples.Allocate();
    for (int32_t v = b.y0(); v < b.y0() + size; ++v)
      for (int32_t u = b.x0(); u < b.x0() + size; ++u)
        if (u >= 0 && v >= 0 && u < MAP_CELL_SIDE && v < MAP_CELL_SIDE) occupy(u, v);
    if (kind == NAV_BUILDING_ABODE) {
      b.entry_.Init(b.record, PARTITION_ABODE, x, y, size * 0.5f);
      UpdateSpatialPartition();
    }
    return b;
  }

  void treeRock(int32_t u, int32_t v, int32_t type) {
    TreeRock* node = G->treeRocks.Allocate();
    const int32_t index = G->treeRocks.IndexOf(node);
    treeRockTypes_[index] = type;
    G->treeRockIdGrid[v * MAP_CELL_SIDE + u] = static_cast<uint16_t>(index);
    occupy(u, v);
  }

  // Finds the building behind the pool index that a faked call passes as its first argument.
  // Abodes and temples are numbered in separate pools, so the same index can occur in both and the
  // kind must match first. Null means no such building, which the callers answer with 0.
  const FixtureBuilding* find(int32_t kind, double index) const {
    for (const FixtureBuilding& b : buildings_) {
      if (b.kind != kind) continue;
      const int32_t at = kind == NAV_BUILDING_ABODE ? G->abodes.IndexOf(static_cast<Abode*>(b.record))
                                                    : G->temples.IndexOf(static_cast<Temple*>(b.record));
      if (at == int32_t(index)) return &b;
    }
    return nullptr;
  }

  // Registers one answer under both the Abode and Temple names. The answer is a plain function
  // pointer, so lambdas passed here cannot capture; the building is looked up anew on each call.
  void answerByBuilding(const std::string& what, ByBuilding answer) {
    for (int32_t kind : {int32_t(NAV_BUILDING_ABODE), int32_t(NAV_BUILDING_TEMPLE)}) {
      const std::string name = (kind == NAV_BUILDING_ABODE ? "Abode" : "Temple") + what;
      fakes_.answerWith(name, [this, kind, answer](const std::vector<double>& a) {
        const FixtureBuilding* b = find(kind, a.at(0));
        return b ? answer(*b, a) : 0.0;
      });
    }
  }
  void answerPoint(const std::string& what, PointOf point) {
    answerPointOf("Abode" + what, NAV_BUILDING_ABODE, point);
    answerPointOf("Temple" + what, NAV_BUILDING_TEMPLE, point);
  }
  void answerPointOf(const std::string& name, int32_t kind, PointOf point) {
    // A point is answered one number at a time, under names such as AbodeDoorPoint.y for door[1].
    for (int axis = 0; axis < 3; ++axis)
      fakes_.answerWith(name + "." + "xyz"[axis], [this, kind, point, axis](const std::vector<double>& a) {
        const FixtureBuilding* b = find(kind, a.at(0));
        return b ? double(point(*b)[axis]) : 0.0;
      });
  }

  GameFakes& fakes_;
  std::deque<FixtureBuilding> buildings_;
  std::map<int32_t, int32_t> treeRockTypes_;
};

}  // namespace testsupport
