// What the navigation map, the land statistics, the influence effects, the followers' bodies, the
// object passes and the test players ask of abodes. The answers are the abode's own; a test that
// scripts an answer under the call's name still gets it (frame/seam_recorder.h).
#include <algorithm>

#include "frame/boot_data.h"
#include "frame/seam_recorder.h"
#include "frame/svc_settlements.h"
#include "frame/world.h"
#include "population/follower_neighbours.h"
#include "render/object_neighbours.h"
#include "settlements/abode.h"

namespace {
double indexOf(const Abode* abode) { return G && abode ? G->abodes.IndexOf(abode) : -1; }

template <typename R>
R answer(const char* name, const Abode* abode, R real) {
  R scripted{};
  return SeamOverride(name, &scripted, indexOf(abode)) ? scripted : real;
}
}  // namespace

// ---- the navigation map and the land ----
int32_t AbodeOwner(const Abode* abode) {
  return answer<int32_t>("AbodeOwner", abode, abode ? abode->building.m_Allegiance : 0);
}
float AbodeFootprintSize(const Abode* abode) {
  return answer<float>("AbodeFootprintSize", abode,
                       abode ? static_cast<float>(abode->GetHouseValues()->baseSize) : 0.0f);
}
void AbodeRefreshLandCoverage(Abode* abode) {
  SeamNote("AbodeRefreshLandCoverage", indexOf(abode));
  if (!abode) return;
  abode->MeasureSurroundings();
  abode->MeasureTreeRockBeauty();
}
int32_t ListPlayerAbodes(int32_t player, Abode** out, int32_t max) {
  if (!G || !out) return 0;
  int32_t n = 0;
  for (Abode* a = G->abodes.First(); a && n < max; a = G->abodes.Next(a))
    if (a->building.m_Allegiance == player) out[n++] = a;
  return n;
}

// ---- the influence effects ----
bool AbodeCollectsBelief(const Abode* abode) {
  return answer<bool>("AbodeCollectsBelief", abode, abode && abode->CanGenerateBelief());
}
bool TakeAbodeInfluenceChanged(Abode* abode) {
  bool scripted = false;
  if (SeamOverride("TakeAbodeInfluenceChanged", &scripted, indexOf(abode))) return scripted;
  if (!abode || !abode->m_influenceDirty) return false;
  abode->m_influenceDirty = 0;
  return true;
}
uint64_t AbodeId(const Abode* abode) { return answer<uint64_t>("AbodeId", abode, abode ? abode->m_id : 0); }

// ---- the followers' bodies ----
void AbodeAddWorker(Abode* abode) {
  SeamNote("AbodeAddWorker");
  if (abode) abode->m_repairers = std::min(abode->m_repairers + 1, abode->GetHouseValues()->capacity);
}
void AbodeRemoveWorker(Abode* abode) {
  SeamNote("AbodeRemoveWorker");
  if (abode) abode->m_repairers = std::max(abode->m_repairers - 1, 0);
}
void AbodeRepair(Abode* abode, float amount) {
  SeamNote("AbodeRepair", amount);
  if (abode) abode->Repair(amount);
}
void AbodeTakeDamage(Abode* abode, float amount) {
  SeamNote("AbodeTakeDamage", amount);
  if (abode) abode->TakeDamage(amount);
}
void AbodeStartCollapse(Abode* abode, int32_t flag) {
  SeamNote("AbodeStartCollapse", flag);
  if (abode) abode->StartCollapse(flag);
}
int32_t AbodeRank(const Abode* abode) {
  int32_t scripted = 0;
  if (SeamOverride("AbodeRank", &scripted)) return scripted;
  return abode ? abode->m_rank : 0;
}
// A beardy or a champion at work: the build timer moves on and the abode runs once more this frame.
void AbodeHurryBuild(Abode* abode, float seconds, float dt) {
  SeamNote("AbodeHurryBuild", seconds, dt);
  if (!abode || abode->building.m_state != ABODE_BUILDING || !(seconds > 0.0f)) return;
  abode->m_buildProgress += seconds;
  abode->Update(dt);
}

// ---- the object passes ----
void AbodeGetPosition(const Abode* abode, float* out) {
  out[0] = answer<float>("AbodeGetPosition.x", abode, abode ? abode->X() : 0.0f);
  out[1] = answer<float>("AbodeGetPosition.y", abode, abode ? abode->Y() : 0.0f);
  out[2] = answer<float>("AbodeGetPosition.z", abode, abode ? abode->Z() : 0.0f);
}
float AbodeGetRotation(const Abode* abode) {
  return answer<float>("AbodeGetRotation", abode, abode ? abode->building.m_heading : 0.0f);
}
int32_t AbodeGetOwner(const Abode* abode) {
  return answer<int32_t>("AbodeGetOwner", abode, abode ? abode->building.m_Allegiance : 0);
}
CQxResource* AbodeGetModel(const Abode* abode) {
  SeamNote("AbodeGetModel", indexOf(abode));
  return abode ? abode->building.m_model : nullptr;
}
