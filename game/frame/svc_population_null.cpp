#include "frame/svc_null.h"
#include "frame/svc_population.h"
#include "frame/world.h"

namespace {
// Records are told apart in the fakes by their pool index (-1 for none).
double indexOf(const FollowerAgent* agent) { return G ? G->followers.IndexOf(agent) : -1; }
double indexOf(const Abode* abode) { return G ? G->abodes.IndexOf(abode) : -1; }
double indexOf(const Temple* temple) { return G ? G->temples.IndexOf(temple) : -1; }
}  // namespace


int32_t FollowerActionCode(const FollowerAgent* agent) { return SeamAnswer("FollowerActionCode", 0, indexOf(agent)); }
int32_t FollowerStateCode(const FollowerAgent* agent) { return SeamAnswer("FollowerStateCode", 0, indexOf(agent)); }
float FollowerJobTargetX(const FollowerAgent* agent) { return SeamAnswer("FollowerJobTargetX", 0.0f, indexOf(agent)); }
float FollowerJobTargetY(const FollowerAgent* agent) { return SeamAnswer("FollowerJobTargetY", 0.0f, indexOf(agent)); }
void FollowerSetJob(FollowerAgent* agent, int32_t job, int32_t subState, float target) {
  SeamNote("FollowerSetJob", indexOf(agent), job, subState, target);
}
void FollowerSetResumePending(FollowerAgent* agent, int32_t flag) {
  SeamNote("FollowerSetResumePending", indexOf(agent), flag);
}
void FollowerSetWorkBuilding(FollowerAgent* agent, int32_t action, Abode* abode) {
  SeamNote("FollowerSetWorkBuilding", indexOf(agent), action, indexOf(abode));
}
void FollowerSetWorkTemple(FollowerAgent* agent, int32_t action, Temple* temple) {
  SeamNote("FollowerSetWorkTemple", indexOf(agent), action, indexOf(temple));
}
void FollowerResumeTempleWork(FollowerAgent* agent, Temple* temple) {
  SeamNote("FollowerResumeTempleWork", indexOf(agent), indexOf(temple));
}

bool NearestPlayerFollower(int32_t player, float x, float y, float* out) {
  out[0] = SeamAnswer("NearestPlayerFollower.x", 0.0f, player);
  out[1] = SeamAnswer("NearestPlayerFollower.y", 0.0f, player);
  out[2] = SeamAnswer("NearestPlayerFollower.z", 0.0f, player);
  return SeamAnswer("NearestPlayerFollower", false, player, x, y);
}
void MakeChampionForPlayer(int32_t player) { SeamNote("MakeChampionForPlayer", player); }

