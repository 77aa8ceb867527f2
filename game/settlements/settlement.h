// Settlements and their roads. A settlement is the village round a settlement temple: every abode
// of the temple's owner that stands within the settlement's radius is joined to the temple by a
// road, a textured strip laid along the path the navigation map finds between the two. A road fades
// in from its temple end towards its abode, fades out when the land under it is sculpted, and goes
// at once when its abode goes, with the roads that run into it. A complete abode joins the nearest
// settlement of its owner in reach, by a road along a path of at most 40 cells, cut where the land
// level changes (with a transparent tip), ending inside a road it meets, with hairpins cut. A
// joined abode's belief goes to the settlement's temple.
//
// Ten settlements of up to a hundred roads live in one fixed array of the module's state; only a
// road's point list is allocated. Nothing here is saved or sent: at level start every settlement is
// emptied and the loaded temples and abodes form them again.
//
// The temple keeps the settlement's minimum belief (the least "Min Belief" of its joined abodes)
// and its capacity (the sum of their "Max Belief"). Whenever a road goes, by whatever path, both
// are worked out again from the roads that remain, so an abode that joins again is never counted
// twice. A freed road slot leaves no road naming it as the road it runs into.
//
// Application thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "util/geometry.h"

struct Abode;
struct Temple;

constexpr int MAX_SETTLEMENTS = 10;
constexpr int MAX_ROADS = 100;
constexpr int MAX_ROAD_VERTICES = 80;  // 40 vertex pairs
constexpr int MAX_ROAD_PATH_CELLS = 40;
constexpr int ROAD_TEXTURE_ID = 22;
constexpr int32_t ROAD_JOINS_NONE = -1;  // ends at its own end point
constexpr int32_t ROAD_CUT_SHORT = -2;   // stopped where the land level changes

// Tunables.
extern float D_PATH_MIN;
extern float D_PATH_MAX;
extern float SETTLEMENT_RADIUS;
extern float MPathDist;
extern float pathOffset;
extern float dotTest;
extern float SettlementUpdateRate;
extern float SettlementRoadFadeInTime;
extern float maxPathAlpha;
extern float SettlementRingShowTime;
extern float SettlementRingShrinkSmoothing;

// A point of a road's polyline: map units when inWorldUnits, else half-unit navigation cells.
struct RoadPoint {
  float x = 0, y = 0;
  uint8_t inWorldUnits = 0;
};

struct Road {
  Abode* abode = nullptr;
  uint32_t vertexCount = 0;  // even; 0 = a free slot
  std::vector<RoadPoint> points;  // abode end first
  CQxVec3 positions[MAX_ROAD_VERTICES] = {};
  float uvs[MAX_ROAD_VERTICES][2] = {};
  uint32_t colours[MAX_ROAD_VERTICES] = {};  // alpha in the top byte
  float minX = 0, maxX = 0, minY = 0, maxY = 0;
  uint8_t active = 0;
  uint8_t fadingOut = 0;
  float fadeEndTime = 0;
  float fadeDuration = 0;
  int32_t joinedRoad = ROAD_JOINS_NONE;  // or the index of the road it runs into

  void AddPoint(RoadPoint p);
  // One fade step; true when a finished fade-out emptied the slot.
  bool Update();
  void Draw();
  // Whether the position lies within 0.3 of the centre line; the edge point ahead of it and the
  // edge's direction go to the outputs when one is found.
  bool FindCrossing(const CQxVec3& dir, const CQxVec3& pos, CQxVec3* outPoint, CQxVec3* outDir) const;
  void FindEdgeCrossing(const CQxVec3& dir, const CQxVec3& pos, int32_t k0, int32_t k1, CQxVec3* outPoint,
                        CQxVec3* outDir) const;
  // Point i in map units.
  CQxVec3 PointAt(size_t i) const;
  // The slot emptied; the abode loses its settlement.
  void Clear();
};

struct Settlement {
  Road roads[MAX_ROADS];
  float radius = 10.0f;
  Temple* temple = nullptr;  // null: free
  float centreX = 0, centreY = 0, centreZ = 0;
  float nextUpdateTime = 0;
  float ringScale = 0;

  bool TestCloserAbode(const Abode* abode, float* bestDistance2) const;
  bool HasRoadTo(const Abode* abode) const;
  bool IsNearCameraFocus() const;
  // Free again with every road slot emptied; the temple's belief bounds follow.
  void Reset();
  // The temple's minimum belief and capacity from the roads that stand.
  void RecountTempleBelief() const;
  // Empties road slot i and unhooks the roads that ran into it.
  void RemoveRoad(int32_t i);
};

struct SettlementModuleState {
  Settlement settlements[MAX_SETTLEMENTS];
};
// Settlement i, null outside 0..9.
Settlement* GetSettlement(int32_t index);

// The first free settlement, -1 when all ten are bound.
int32_t FindFreeSettlement();
// The settlement temple takes the settlement with its kind's radius and centre; an index outside
// 0..9 or a null temple is ignored.
void BindSettlement(int32_t settlement, Temple* temple, float radius, float centreX, float centreY, float centreZ);
void ReleaseTempleSettlement(Temple* temple);
void ResetSettlements();
// The boot step's start-up: every settlement free, its timers at 0.
void InitSettlements();
// Joins a complete abode to the nearest settlement of its owner that reaches it, by a road.
void ConnectAbodeToSettlement(Abode* abode);
// Lays a road along the points (abode end first); false, the slot left free, when none is laid.
bool BuildRoad(std::vector<RoadPoint>& points, int32_t index, Settlement* settlement, Abode* abode);
// The abode's roads, and the roads that run into them, go at once.
void RemoveAbodeRoads(Abode* abode);
// Every road touching the rectangle (map units) starts to fade out.
void FadeRoadsInRect(int32_t minX, int32_t minY, int32_t maxX, int32_t maxY);
// A settlement temple gone gives its use of the settlement power back, so the next one is priced
// as before it.
void ReleaseSettlementPowerUse();
// Belief an abode of the settlement made goes to its temple; false when it has none.
bool AddSettlementTempleBelief(int32_t settlement, float amount);
// The roads' fade steps, each settlement every SettlementUpdateRate seconds (with jitter).
void UpdateSettlements(float dt);
// The rings, and the roads near the camera focus; nothing is drawn headless, but the rings still
// grow and shrink.
void DrawSettlements();

bool ClosestPointOnSegment(const CQxVec3& p, const CQxVec3& a, const CQxVec3& b, CQxVec3* out, float lineDistance,
                           bool keepFromEnds);
