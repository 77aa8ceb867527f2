#include "settlements/god_finger.h"

GodFingerRecord gGodFinger;

namespace GodFinger {
void SetRotation(float, float) {}
void FollowPointer(int16_t, int16_t) {}
void Update() {}
void StartEffect() {}
void Strike(float, float, float, float) {}
void Lift(float, float, float, float) {}
void ForgetRuinRock(const TreeRock*) {}
bool IsRuinRock(const TreeRock*) { return false; }
}  // namespace GodFinger
