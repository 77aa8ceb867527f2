#include "frame/svc_null.h"
#include "frame/svc_settlements.h"
#include "frame/world.h"

namespace {
double indexOf(const Abode* abode) { return G ? G->abodes.IndexOf(abode) : -1; }
double indexOf(const Temple* temple) { return G ? G->temples.IndexOf(temple) : -1; }
}  // namespace

float AbodeBuildingX(const Abode* abode) { return SeamAnswer("AbodeBuildingX", 0.0f, indexOf(abode)); }
float AbodeBuildingY(const Abode* abode) { return SeamAnswer("AbodeBuildingY", 0.0f, indexOf(abode)); }
float AbodeBuildingZ(const Abode* abode) { return SeamAnswer("AbodeBuildingZ", 0.0f, indexOf(abode)); }
int32_t AbodeBuildingState(const Abode* abode) { return SeamAnswer("AbodeBuildingState", 0, indexOf(abode)); }
int32_t AbodeOwner(const Abode* abode) { return SeamAnswer("AbodeOwner", 0, indexOf(abode)); }
float AbodeFootprintSize(const Abode* abode) { return SeamAnswer("AbodeFootprintSize", 0.0f, indexOf(abode)); }
float TempleBuildingX(const Temple* temple) { return SeamAnswer("TempleBuildingX", 0.0f, indexOf(temple)); }
float TempleBuildingY(const Temple* temple) { return SeamAnswer("TempleBuildingY", 0.0f, indexOf(temple)); }
int32_t TempleBuildingState(const Temple* temple) { return SeamAnswer("TempleBuildingState", 0, indexOf(temple)); }
void RefreshSettlementRoads(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  SeamNote("RefreshSettlementRoads", x0, y0, x1, y1);
}

namespace {

// A point answered coordinate by coordinate.
void seamPoint(const char* xName, const char* yName, const char* zName, double index, float* out) {
  out[0] = SeamAnswer(xName, 0.0f, index);
  out[1] = SeamAnswer(yName, 0.0f, index);
  out[2] = SeamAnswer(zName, 0.0f, index);
}
}  // namespace

bool AbodeFootprintContainsCell(const Abode* abode, int32_t u, int32_t v) {
  return SeamAnswer("AbodeFootprintContainsCell", false, indexOf(abode), u, v);
}
bool TempleFootprintContainsCell(const Temple* temple, int32_t u, int32_t v) {
  return SeamAnswer("TempleFootprintContainsCell", false, indexOf(temple), u, v);
}
bool AbodeContainsPoint(const Abode* abode, float px, float py) {
  return SeamAnswer("AbodeContainsPoint", false, indexOf(abode), px, py);
}
bool TempleContainsPoint(const Temple* temple, float px, float py) {
  return SeamAnswer("TempleContainsPoint", false, indexOf(temple), px, py);
}
void AbodeDoorPoint(const Abode* abode, float* out) {
  seamPoint("AbodeDoorPoint.x", "AbodeDoorPoint.y", "AbodeDoorPoint.z", indexOf(abode), out);
}
void TempleDoorPoint(const Temple* temple, float* out) {
  seamPoint("TempleDoorPoint.x", "TempleDoorPoint.y", "TempleDoorPoint.z", indexOf(temple), out);
}
void AbodeEntryPoint(const Abode* abode, float* out) {
  seamPoint("AbodeEntryPoint.x", "AbodeEntryPoint.y", "AbodeEntryPoint.z", indexOf(abode), out);
}
void TempleEntryPoint(const Temple* temple, float* out) {
  seamPoint("TempleEntryPoint.x", "TempleEntryPoint.y", "TempleEntryPoint.z", indexOf(temple), out);
}
bool AbodePushToWalkable(const Abode* abode, float* out, float x, float y, float z, float maxDist) {
  if (!SeamAnswer("AbodePushToWalkable", false, indexOf(abode), x, y, z, maxDist)) return false;
  seamPoint("AbodePushToWalkable.x", "AbodePushToWalkable.y", "AbodePushToWalkable.z", indexOf(abode), out);
  return true;
}
void AbodeApproachPoint(const Abode* abode, float* out, float px, float py, float* t, float step) {
  *t = SeamAnswer("AbodeApproachPoint", *t, indexOf(abode), px, py, *t, step);
  seamPoint("AbodeApproachPoint.x", "AbodeApproachPoint.y", "AbodeApproachPoint.z", indexOf(abode), out);
}
void TempleApproachPoint(const Temple* temple, float* out, float px, float py, float* t, float step) {
  *t = SeamAnswer("TempleApproachPoint", *t, indexOf(temple), px, py, *t, step);
  seamPoint("TempleApproachPoint.x", "TempleApproachPoint.y", "TempleApproachPoint.z", indexOf(temple), out);
}

bool GetPlayerTotem(int32_t player, float* out) {
  seamPoint("GetPlayerTotem.x", "GetPlayerTotem.y", "GetPlayerTotem.z", player, out);
  return SeamAnswer("GetPlayerTotem", false, player);
}
uint32_t GetActiveTotemMask() { return SeamAnswer<uint32_t>("GetActiveTotemMask", 0); }
void RemoveTotem(int32_t player) { SeamNote("RemoveTotem", player); }
int32_t GetPlayerWorshipCount(int32_t player) { return SeamAnswer("GetPlayerWorshipCount", 0, player); }
int32_t ListPlayerAbodes(int32_t player, Abode**, int32_t max) {
  SeamNote("ListPlayerAbodes", player, max);
  return 0;
}

bool IsSettlementVisible(const float* position, float radius) {
  return SeamAnswer("IsSettlementVisible", false, position ? position[0] : 0.0f, position ? position[1] : 0.0f, radius);
}

namespace {
double indexOf(const Treasure* treasure) { return G ? G->treasure.IndexOf(treasure) : -1; }
}  // namespace
bool TreasureCell(const Treasure* treasure, int32_t* x, int32_t* y) {
  const double index = indexOf(treasure);
  if (!SeamAnswer("TreasureCell", false, index)) return false;
  *x = SeamAnswer("TreasureCell.x", 0, index);
  *y = SeamAnswer("TreasureCell.y", 0, index);
  return true;
}

namespace {
double indexOf(const Plot* plot) { return G ? G->plots.IndexOf(plot) : -1; }
}  // namespace
void AbodeRefreshLandCoverage(Abode* abode) { SeamNote("AbodeRefreshLandCoverage", indexOf(abode)); }
bool PlotCentre(const Plot* plot, float* out) {
  const double index = indexOf(plot);
  if (!SeamAnswer("PlotCentre", false, index)) return false;
  out[0] = SeamAnswer("PlotCentre.x", 0.0f, index);
  out[1] = SeamAnswer("PlotCentre.y", 0.0f, index);
  return true;
}
float PlotHouseSize(const Plot* plot) { return SeamAnswer("PlotHouseSize", 0.0f, indexOf(plot)); }
void PlotMeasureSurroundings(Plot* plot) { SeamNote("PlotMeasureSurroundings", indexOf(plot)); }
void RecountLandStats() { SeamNote("RecountLandStats"); }
bool AbodeCollectsBelief(const Abode* abode) { return SeamAnswer("AbodeCollectsBelief", false, indexOf(abode)); }
bool TakeAbodeInfluenceChanged(Abode* abode) { return SeamAnswer("TakeAbodeInfluenceChanged", false, indexOf(abode)); }
uint64_t AbodeId(const Abode* abode) { return SeamAnswer<uint64_t>("AbodeId", 0, indexOf(abode)); }
