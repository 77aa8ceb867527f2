/*
 * Fakes of three follower calls, which pass their names and arguments to the seam helpers and
 * change no follower.
 */
#include "frame/svc_null.h"
#include "frame/svc_population.h"
#include "frame/world.h"

namespace {
// Records are told apart in the fakes by their pool index (-1 for none).
double indexOf(const FollowerAgent* agent) { return G ? G->followers.IndexOf(agent) : -1; }
}  // namespace


void FollowerSetResumePending(FollowerAgent* agent, int32_t flag) {
  SeamNote("FollowerSetResumePending", indexOf(agent), flag);
}

// Writes all three coordinates before the result is asked for, so out is overwritten even when the
// answer is false.
bool NearestPlayerFollower(int32_t player, float x, float y, float* out) {
  out[0] = SeamAnswer("NearestPlayerFollower.x", 0.0f, player);
  out[1] = SeamAnswer("NearestPlayerFollower.y", 0.0f, player);
  out[2] = SeamAnswer("NearestPlayerFollower.z", 0.0f, player);
  return SeamAnswer("NearestPlayerFollower", false, player, x, y);
}
void MakeChampionForPlayer(int32_t player) { SeamNote("MakeChampionForPlayer", player); }

