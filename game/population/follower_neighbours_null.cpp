#include "frame/svc_null.h"
#include "frame/world.h"
#include "population/follower_neighbours.h"

Building* AbodeBuildingPart(Abode* abode) { return reinterpret_cast<Building*>(abode); }
Building* TempleBuildingPart(Temple* temple) { return reinterpret_cast<Building*>(temple); }
void BuildingTakeResident(Building*) { SeamNote("BuildingTakeResident"); }
void BuildingPosition(const Building*, float* out) {
  out[0] = SeamAnswer("BuildingPosition.x", 0.0f);
  out[1] = SeamAnswer("BuildingPosition.y", 0.0f);
  out[2] = SeamAnswer("BuildingPosition.z", 0.0f);
}
void AbodeAddWorker(Abode*) { SeamNote("AbodeAddWorker"); }
void AbodeRemoveWorker(Abode*) { SeamNote("AbodeRemoveWorker"); }
void FreeFireSource(FireSource*) { SeamNote("FreeFireSource"); }
void RemoveFromFireGrid(BurnNode*) { SeamNote("RemoveFromFireGrid"); }
float VillagerSpeed(const Villager*) { return SeamAnswer("VillagerSpeed", 1.0f); }
int32_t VillagerSex(const Villager*) { return SeamAnswer("VillagerSex", 0); }

int32_t BuildingState(const Building*) { return SeamAnswer("BuildingState", 1); }
float BuildingHealth(const Building*) { return SeamAnswer("BuildingHealth", 1.0f); }
void SetBuildingHealth(Building*, float health) { SeamNote("SetBuildingHealth", health); }
int32_t BuildingKind(const Building*) { return SeamAnswer("BuildingKind", 0); }
int32_t BuildingAllegiance(const Building*) { return SeamAnswer("BuildingAllegiance", 0); }
void BuildingApproachPoint(const Building* building, float, float, float, float, float* out) {
  BuildingPosition(building, out);
}
void AbodeRepair(Abode*, float amount) { SeamNote("AbodeRepair", amount); }
void AbodeTakeDamage(Abode*, float amount) { SeamNote("AbodeTakeDamage", amount); }
void AbodeStartCollapse(Abode*, int32_t flag) { SeamNote("AbodeStartCollapse", flag); }
int32_t AbodeRank(const Abode*) { return SeamAnswer("AbodeRank", 0); }
void AbodeHurryBuild(Abode*, float seconds, float dt) { SeamNote("AbodeHurryBuild", seconds, dt); }
int32_t TempleCompleteKindFor(const Temple*, int32_t side) { return SeamAnswer("TempleCompleteKindFor", -1, side); }
float TempleKindRadius(int32_t kind) { return SeamAnswer("TempleKindRadius", 0.0f, kind); }
float TempleKindEffect(int32_t kind) { return SeamAnswer("TempleKindEffect", 0.0f, kind); }
void TempleStartEffectTimer(Temple*) { SeamNote("TempleStartEffectTimer"); }
void ExtinguishBurnNode(BurnNode*) { SeamNote("ExtinguishBurnNode"); }
void MoveFireSource(FireSource*, float x, float y) { SeamNote("MoveFireSource", x, y); }
bool SpawnMinedGem(float x, float y, float z) { return SeamAnswer("SpawnMinedGem", false, x, y, z); }

// The job's arrival work and its choice; the note carries the agent's pool index.
void FollowerAgent::OnArrived(float dt) { SeamNote("FollowerAgent::OnArrived", G ? G->followers.IndexOf(this) : -1, dt); }
void FollowerAgent::UpdateJob() { SeamNote("FollowerAgent::UpdateJob", G ? G->followers.IndexOf(this) : -1); }
int32_t FindPlotCentredAt(float x, float y) { return SeamAnswer("FindPlotCentredAt", -1, x, y); }
void WolvesForgetPrey(FollowerAgent* agent) { SeamNote("WolvesForgetPrey", G ? G->followers.IndexOf(agent) : -1); }
