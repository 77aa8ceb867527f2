#include "frame/svc_null.h"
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
