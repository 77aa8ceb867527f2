// The building part of abodes and temples as the navigation map, the followers and the frame ask
// for it (frame/svc_settlements.h, population/follower_neighbours.h). Tests that script a building
// through the recorder still get their answers (frame/seam_recorder.h).
#include <algorithm>
#include <cmath>

#include "frame/seam_recorder.h"
#include "frame/svc_render.h"
#include "frame/svc_settlements.h"
#include "frame/world.h"
#include "population/follower_neighbours.h"
#include "settlements/abode.h"
#include "settlements/building.h"
#include "settlements/plots.h"
#include "settlements/temple.h"

namespace {

// Answers questions about abodes, temples and their building parts through free functions, so
// callers need not reach into the classes. A typical query first offers its name, the owner's
// index and its arguments to SeamOverride, and only without a scripted answer reads the building.
// Null owners give zero or false, while the door, entry and approach queries for abodes and
// temples leave the output as it was. The index is -1 when there is no world. The two setters
// leave a SeamNote before acting, and the placing functions create a building and finish it at
// once.
double indexOf(const Abode* abode) { return G ? G->abodes.IndexOf(abode) : -1; }
double indexOf(const Temple* temple) { return G ? G->temples.IndexOf(temple) : -1; }

// A point the recorder scripted coordinate by coordinate; false when it scripted none.
bool scriptedPoint(const char* x, const char* y, const char* z, double index, float* out) {
  float p[3];
  // Only x decides whether the point counts as scripted, so a script must give y and z along with
  // it.
  if (!SeamOverride(x, &p[0], index)) return false;
  SeamOverride(y, &p[1], index);
  SeamOverride(z, &p[2], index);
  out[0] = p[0], out[1] = p[1], out[2] = p[2];
  return true;
}

void put(const CQxVec3& v, float* out) { out[0] = v.x, out[1] = v.y, out[2] = v.z; }

bool containsCell(const Building& b, int32_t u, int32_t v) {
  // Checked before narrowing to 16 bits, where -1 would turn into 65535 and 65536 into cell 0.
  if (u < 0 || v < 0 || u > 0xFFFF || v > 0xFFFF) return false;
  return b.FootprintContainsCell(static_cast<uint16_t>(u), static_cast<uint16_t>(v));
}

// t is passed through to GetApproachPoint, which both reads and moves it, so the caller's place on
// the outline advances with the call.
void approach(const Building& b, float* out, float px, float py, float* t, float step) {
  CQxVec3 p{};
  b.GetApproachPoint(&p, px, py, t, step);
  put(p, out);
}

// A coordinate the recorder scripted, else the building's own.
float coordinate(const char* name, double index, float own) {
  float scripted;
  return SeamOverride(name, &scripted, index) ? scripted : own;
}

}  // namespace

// The building's own value is worked out before the script is asked, so the null test has to stand
// in the argument.
float AbodeBuildingX(const Abode* abode) {
  return coordinate("AbodeBuildingX", indexOf(abode), abode ? abode->building.X() : 0.0f);
}
float AbodeBuildingY(const Abode* abode) {
  return coordinate("AbodeBuildingY", indexOf(abode), abode ? abode->building.Y() : 0.0f);
}
float AbodeBuildingZ(const Abode* abode) {
  return coordinate("AbodeBuildingZ", indexOf(abode), abode ? abode->building.Z() : 0.0f);
}
// A null abode reads as state 0, which the drawing code treats as under construction, so callers
// that must tell the two apart have to test the pointer.
int32_t AbodeBuildingState(const Abode* abode) {
  int32_t scripted;
  if (SeamOverride("AbodeBuildingState", &scripted, indexOf(abode))) return scripted;
  return abode ? abode->building.m_state : 0;
}
float TempleBuildingX(const Temple* temple) {
  return coordinate("TempleBuildingX", indexOf(temple), temple ? temple->building.X() : 0.0f);
}
float TempleBuildingY(const Temple* temple) {
  return coordinate("TempleBuildingY", indexOf(temple), temple ? temple->building.Y() : 0.0f);
}
int32_t TempleBuildingState(const Temple* temple) {
  int32_t scripted;
  if (SeamOverride("TempleBuildingState", &scripted, indexOf(temple))) return scripted;
  return temple ? temple->building.m_state : 0;
}

// The state is set directly after placing, so the temple never passes through construction.
// Without a world the allegiance passed is 0; a refused placement returns false.
bool PlaceFinishedTemple(int32_t kind, float x, float y, int32_t size) {
  Temple* t = PlaceTemple(kind, x, y, G ? G->playerAllegiance : 0, 0.0f, size);
  if (!t) return false;
  t->building.m_state = TEMPLE_COMPLETE;
  return true;
}

bool PlaceFinishedAbode(float x, float y, float belief) {
  if (!G) return false;
  // A hut (the first rank, three cells a side) standing a little above the land, as a founder
  // places it, finished at once.
  constexpr int32_t kHutRank = 1;
  constexpr float kAboveLand = 0.02f;
  Abode* a = CreateAbode(x, y, GetLandHeight(x, y, 0) + kAboveLand, 0.0f, kHutRank, G->playerAllegiance, 0, 0);
  if (!a) return false;
  a->building.m_state = ABODE_COMPLETE;
  // The limit is asked of the new abode itself, so it can only be applied after creation. A
  // negative belief becomes 0.
  a->building.m_belief = std::clamp(belief, 0.0f, a->GetMaxBelief());
  // Comes last so that the update sees the finished state and the final belief.
  a->UpdateModel();
  return true;
}

// The script sees u and v as given, before the range check in containsCell.
bool AbodeFootprintContainsCell(const Abode* abode, int32_t u, int32_t v) {
  bool scripted;
  if (SeamOverride("AbodeFootprintContainsCell", &scripted, indexOf(abode), u, v)) return scripted;
  return abode && containsCell(abode->building, u, v);
}
bool TempleFootprintContainsCell(const Temple* temple, int32_t u, int32_t v) {
  bool scripted;
  if (SeamOverride("TempleFootprintContainsCell", &scripted, indexOf(temple), u, v)) return scripted;
  return temple && containsCell(temple->building, u, v);
}
// Tests the turned square less its margin, while the cell query tests whole upright cells, so near
// the edges the two can disagree about the same spot.
bool AbodeContainsPoint(const Abode* abode, float px, float py) {
  bool scripted;
  if (SeamOverride("AbodeContainsPoint", &scripted, indexOf(abode), px, py)) return scripted;
  return abode && abode->building.ContainsPoint(px, py);
}
bool TempleContainsPoint(const Temple* temple, float px, float py) {
  bool scripted;
  if (SeamOverride("TempleContainsPoint", &scripted, indexOf(temple), px, py)) return scripted;
  return temple && temple->building.ContainsPoint(px, py);
}
// With no script and a null abode nothing is written, so fill out beforehand if a default is
// needed.
void AbodeDoorPoint(const Abode* abode, float* out) {
  if (scriptedPoint("AbodeDoorPoint.x", "AbodeDoorPoint.y", "AbodeDoorPoint.z", indexOf(abode), out)) return;
  if (abode) put(abode->building.GetDoorPoint(), out);
}
void TempleDoorPoint(const Temple* temple, float* out) {
  if (scriptedPoint("TempleDoorPoint.x", "TempleDoorPoint.y", "TempleDoorPoint.z", indexOf(temple), out)) return;
  if (temple) put(temple->building.GetDoorPoint(), out);
}
// The stored entry has no height, so z is 0 and not the land's height. The point is the one
// ComputeEntryPoint last set.
void AbodeEntryPoint(const Abode* abode, float* out) {
  if (scriptedPoint("AbodeEntryPoint.x", "AbodeEntryPoint.y", "AbodeEntryPoint.z", indexOf(abode), out)) return;
  if (abode) out[0] = abode->building.m_entryX, out[1] = abode->building.m_entryY, out[2] = 0.0f;
}
void TempleEntryPoint(const Temple* temple, float* out) {
  if (scriptedPoint("TempleEntryPoint.x", "TempleEntryPoint.y", "TempleEntryPoint.z", indexOf(temple), out)) return;
  if (temple) out[0] = temple->building.m_entryX, out[1] = temple->building.m_entryY, out[2] = 0.0f;
}
// The result and the point are scripted under separate names. A scripted true without a scripted
// point leaves out unchanged, and so does a false result.
bool AbodePushToWalkable(const Abode* abode, float* out, float x, float y, float z, float maxDist) {
  bool scripted;
  if (SeamOverride("AbodePushToWalkable", &scripted, indexOf(abode), x, y, z, maxDist)) {
    if (scripted) scriptedPoint("AbodePushToWalkable.x", "AbodePushToWalkable.y", "AbodePushToWalkable.z", indexOf(abode), out);
    return scripted;
  }
  if (!abode) return false;
  CQxVec3 p{out[0], out[1], out[2]};
  if (!abode->building.PushToWalkable(&p, x, y, z, maxDist)) return false;
  put(p, out);
  return true;
}
void AbodeApproachPoint(const Abode* abode, float* out, float px, float py, float* t, float step) {
  if (scriptedPoint("AbodeApproachPoint.x", "AbodeApproachPoint.y", "AbodeApproachPoint.z", indexOf(abode), out)) {
    // The script may also move t, but only when the point itself is scripted. The old t is passed
    // along as an argument, and t keeps its value if nothing is scripted for it.
    SeamOverride("AbodeApproachPoint", t, indexOf(abode), px, py, *t, step);
    return;
  }
  if (abode) approach(abode->building, out, px, py, t, step);
}
void TempleApproachPoint(const Temple* temple, float* out, float px, float py, float* t, float step) {
  if (scriptedPoint("TempleApproachPoint.x", "TempleApproachPoint.y", "TempleApproachPoint.z", indexOf(temple), out)) {
    SeamOverride("TempleApproachPoint", t, indexOf(temple), px, py, *t, step);
    return;
  }
  if (temple) approach(temple->building, out, px, py, t, step);
}

// ---- what the followers' bodies ask of a building part ----

Building* AbodeBuildingPart(Abode* abode) { return abode ? &abode->building : nullptr; }
Building* TempleBuildingPart(Temple* temple) { return temple ? &temple->building : nullptr; }
void BuildingTakeResident(Building* building) {
  // Noted before the null test, so the call shows up even when there is no building.
  SeamNote("BuildingTakeResident");
  if (building) building->TakeResident();
}
void BuildingPosition(const Building* building, float* out) {
  // A building part alone does not tell which abode or temple it belongs to, so the index is -1
  // and one script answers for every building.
  if (scriptedPoint("BuildingPosition.x", "BuildingPosition.y", "BuildingPosition.z", -1, out)) return;
  if (!building) {
    // Unlike the door and entry queries, a null building writes zeros here, so out is always
    // filled.
    out[0] = out[1] = out[2] = 0.0f;
    return;
  }
  out[0] = building->X(), out[1] = building->Y(), out[2] = building->Z();
}
int32_t BuildingState(const Building* building) {
  int32_t scripted;
  if (SeamOverride("BuildingState", &scripted)) return scripted;
  return building ? building->m_state : 0;
}
float BuildingHealth(const Building* building) {
  float scripted;
  if (SeamOverride("BuildingHealth", &scripted)) return scripted;
  return building ? building->m_health : 0.0f;
}
// The value is stored as given. DrawHealthBar limits it to 0 to 1 for the bar only, so other
// readers may see values outside that range.
void SetBuildingHealth(Building* building, float health) {
  SeamNote("SetBuildingHealth", health);
  if (building) building->m_health = health;
}
int32_t BuildingKind(const Building* building) {
  int32_t scripted;
  if (SeamOverride("BuildingKind", &scripted)) return scripted;
  return building ? building->m_kind : 0;
}
int32_t BuildingAllegiance(const Building* building) {
  int32_t scripted;
  if (SeamOverride("BuildingAllegiance", &scripted)) return scripted;
  return building ? building->m_Allegiance : 0;
}

// Searches the plots in list order and returns the index of the first match, or -1. Each axis may
// differ by 0.01: for a centre at 12.5, an x of 12.505 matches and 12.52 does not.
int32_t FindPlotCentredAt(float x, float y) {
  if (!G) return -1;
  for (Plot* p = G->plots.First(); p; p = G->plots.Next(p)) {
    // Plots of size 0 are passed over before their centre is asked for.
    if (p->size == 0) continue;
    float cx, cy;
    p->GetCentre(&cx, &cy);
    if (std::fabs(cx - x) <= 0.01f && std::fabs(cy - y) <= 0.01f) return G->plots.IndexOf(p);
  }
  return -1;
}

void BuildingApproachPoint(const Building* building, float x, float y, float side, float offset, float* out) {
  // Shares its script names with BuildingPosition, so a test that scripts the position gets that
  // same point as the approach point.
  if (scriptedPoint("BuildingPosition.x", "BuildingPosition.y", "BuildingPosition.z", -1, out)) return;
  if (!building) {
    out[0] = out[1] = out[2] = 0.0f;
    return;
  }
  // Works on a copy, so the advanced place is dropped and the caller keeps its own side. Side 0.25
  // with offset 0.1 gives t 0.35, two fifths of the way from corner B to C. A side of -1 asks for
  // a spot near the closest corner and ignores offset.
  float t = side;
  approach(*building, out, x, y, &t, offset);
}
