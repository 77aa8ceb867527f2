// A world for the building part's and the plots' tests: the world record, the spatial partition,
// dry flat land (or sea with islands) and a recording sound extension, with helpers that place a
// building part in an abode or temple of the pools, and plots.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "frame/svc_multiplayer.h"
#include "frame/world.h"
#include "hud/hud_manager.h"
#include "level/level_content.h"
#include "population/nav_map.h"
#include "population/spatial_partition.h"
#include "render/sound.h"
#include "settlements/building.h"
#include "settlements/plots.h"
#include "sound/sound_slots.h"
#include "support/test_land.h"
#include "support/test_table.h"
#include "support/test_world.h"

namespace testsupport {

constexpr int32_t kBuildingLandHeight = 25;
constexpr int32_t kSeaHeight = 10;

struct BuildingSoundSeen {
  std::vector<std::pair<uint32_t, float>> parameters;  // (parameter, value) in call order
  std::vector<uint32_t> events;
};
inline BuildingSoundSeen* g_buildingSound = nullptr;

inline int32_t buildingSoundOk() { return 0; }
inline uint32_t buildingSoundPost(uint32_t event, uint32_t) {
  if (g_buildingSound) g_buildingSound->events.push_back(event);
  return 1;
}
inline int32_t buildingSoundParameter(uint32_t parameter, uint32_t bits, uint32_t) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  if (g_buildingSound) g_buildingSound->parameters.emplace_back(parameter, f);
  return 0;
}
inline int32_t buildingSoundExtGetHash(uint32_t hash, void* target, uint32_t size) {
  if (hash != SOUND_EXTENSION_ID || size > SOUND_SLOT_COUNT * sizeof(zyrFn)) return 1;
  zyrFn slots[SOUND_SLOT_COUNT];
  for (zyrFn& s : slots) s = reinterpret_cast<zyrFn>(&buildingSoundOk);
  slots[SOUND_SLOT_POST_EVENT] = reinterpret_cast<zyrFn>(&buildingSoundPost);
  slots[SOUND_SLOT_SET_PARAMETER] = reinterpret_cast<zyrFn>(&buildingSoundParameter);
  if (target) std::memcpy(target, slots, size);
  return 0;
}

class BuildingWorld : public GameTest {
 protected:
  void SetUp() override {
    g_buildingSound = &sound_;
    TestTable table(false);
    table.set("zyrExtGetHash", &buildingSoundExtGetHash);
    ASSERT_EQ(QxAppBindLoaderTable(table.table()), nullptr);
    ASSERT_TRUE(WorldCreate());
    InitSpatialPartition();
    FlatLand(landHeight());
    for (const char* busy : {"GetLandHeight", "AbodeFootprintContainsCell",
                             "TempleFootprintContainsCell", "AbodeContainsPoint", "TempleContainsPoint",
                             "AbodeBuildingState", "TempleBuildingState", "HouseBeautyRadiusForSize",
                             "AddWonderEvent", "GetMaxUnlockedRank", "HouseBaseSizeForRank"})
      world().fakes().quiet(busy);
  }
  void TearDown() override {
    for (Plot* p = G->plots.First(); p; p = G->plots.Next(p)) p->RemoveEntry();
    WorldDestroy();
    g_buildingSound = nullptr;
  }
  virtual int32_t landHeight() const { return kBuildingLandHeight; }

  // The navigation cells of the map rectangle, as a level start or a footprint change makes them.
  static void refreshNav(int32_t x0, int32_t y0, int32_t x1, int32_t y1) { gNavMap.RefreshArea(x0, y0, x1, y1); }

  static Abode* abodeAt(float x, float y, int32_t size, float heading = 0.0f, int32_t side = 0) {
    Abode* a = G->abodes.Allocate();
    a->building.Init(side, x, y, 0.0f, heading, size, 1.0f, nullptr, nullptr, 0, 0.0f);
    return a;
  }
  static Temple* templeAt(float x, float y, int32_t size, float heading = 0.0f) {
    Temple* t = G->temples.Allocate();
    t->building.Init(0, x, y, 0.0f, heading, size, 1.0f, nullptr, nullptr, 0, 0.0f);
    return t;
  }
  static bool occupied(int32_t x, int32_t y) {
    return (G->occupancyBitmap[y * OCCUPANCY_ROW_WORDS + (x >> 5)] >> (x & 31)) & 1u;
  }
  static void occupy(int32_t x, int32_t y, bool on = true) {
    uint32_t& word = G->occupancyBitmap[y * OCCUPANCY_ROW_WORDS + (x >> 5)];
    word = on ? word | (1u << (x & 31)) : word & ~(1u << (x & 31));
    MarkPlotGridDirty(x, y);
  }
  static int32_t occupiedCount(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    int32_t n = 0;
    for (int32_t y = y0; y <= y1; ++y)
      for (int32_t x = x0; x <= x1; ++x) n += occupied(x, y);
    return n;
  }
  int eventCount(uint32_t event) const {
    int n = 0;
    for (uint32_t e : sound_.events) n += e == event;
    return n;
  }
  std::vector<float> parameterValues(uint32_t parameter) const {
    std::vector<float> out;
    for (const auto& [p, v] : sound_.parameters)
      if (p == parameter) out.push_back(v);
    return out;
  }

  BuildingSoundSeen sound_;
};

// Sea with islands of flat land, plots from MinPlotSize to the answered largest size.
class PlotWorld : public BuildingWorld {
 protected:
  void SetUp() override {
    BuildingWorld::SetUp();
    setPlotSizes(4, 8);
    GetPlotGrid().rankSeen = GetMaxUnlockedRank();
    ClearPlotGridDirtyMask();
  }
  int32_t landHeight() const override { return kSeaHeight; }

  void setPlotSizes(int32_t min, int32_t max) {
    MinPlotSize = min;
    world().fakes().answer("HouseBaseSizeForRank", max);
  }
  // Flat cells x0..x0 + w - 1, y0..y0 + h - 1 (the land is one column wider and taller).
  static void island(int32_t x0, int32_t y0, int32_t w, int32_t h) {
    Plateau(x0, y0, w + 1, h + 1, kBuildingLandHeight);
    for (int32_t y = y0; y <= y0 + h; y += 16)
      for (int32_t x = x0; x <= x0 + w; x += 16) MarkPlotGridDirty(x, y);
    MarkPlotGridDirty(x0 + w, y0 + h);
  }
  // One column raised a step: the four cells that share its corner stop being flat.
  static void bump(int32_t x, int32_t y) {
    FillLand(x, y, 1, 1, kBuildingLandHeight + 1);
    MarkPlotGridDirty(x, y);
  }
  // The frame's order: the grids of the dirty blocks, then the plots.
  static void rebuild() {
    UpdateFlatLandBitmap();
    UpdateFreeSquareMap();
    UpdatePlots();
  }
  // A plot laid down by hand, as the rebuild would have created it.
  static Plot* placePlot(int32_t x, int32_t y, int32_t size) {
    Plot* p = G->plots.Allocate();
    p->x = static_cast<float>(x);
    p->y = static_cast<float>(y);
    p->size = p->prevSize = size;
    p->prevX = x;
    p->prevY = y;
    p->transition = 1.0f;
    p->locked = 0;
    p->RegisterCells();
    p->entry.Init(p, PARTITION_PLOT, x + size / 2.0f, y + size / 2.0f, size / 2.0f);
    return p;
  }
  static std::vector<Plot*> livePlots() {
    std::vector<Plot*> out;
    for (Plot* p = G->plots.First(); p; p = G->plots.Next(p))
      if (p->size > 0) out.push_back(p);
    return out;
  }
  static Plot* plotWithCorner(int32_t x, int32_t y) {
    for (Plot* p : livePlots())
      if (static_cast<int32_t>(p->x) == x && static_cast<int32_t>(p->y) == y) return p;
    return nullptr;
  }
  // Every live plot's cells map to it, and no cell maps to a plot that does not cover it.
  // Only the cells of the first 256 x 256 are scanned for strays: every test's land lies there
  // or its plots are covered by the first check.
  static ::testing::AssertionResult cellsConsistent(int32_t scan = 1024) {
    int64_t covered = 0;
    for (Plot* p : livePlots())
      for (int32_t y = static_cast<int32_t>(p->y); y < p->y + p->size; ++y)
        for (int32_t x = static_cast<int32_t>(p->x); x < p->x + p->size; ++x) {
          ++covered;
          if (PlotAtCell(x, y) != p)
            return ::testing::AssertionFailure() << "cell " << x << "," << y << " of the plot at " << p->x << ","
                                                 << p->y << " size " << p->size << " maps elsewhere";
        }
    int64_t mapped = 0;
    for (int32_t y = 0; y < scan; ++y)
      for (int32_t x = 0; x < scan; ++x) mapped += PlotAtCell(x, y) != nullptr;
    if (scan >= MAP_CELL_SIDE ? mapped != covered : mapped > covered)
      return ::testing::AssertionFailure() << mapped << " cells are mapped but live plots cover " << covered
                                           << ": some cell is in two plots or held by a vanished one";
    return ::testing::AssertionSuccess();
  }
};

}  // namespace testsupport
