#include "settlements/meteor.h"

#include "frame/tunables.h"
#include "frame/world.h"

AUTOREG(MeteorMaxSpeed, 36.0f);

bool Meteor::Launch(const float*, float, float) {
  Meteors.Free(this);
  return false;
}
bool Meteor::Update(float) { return true; }
void Meteor::Draw() {}
void Meteor::DrawStreak() {}

bool LaunchMeteorFromEvent(float, float, float, float, float) { return false; }
void MeteorCrater(const float*, float, float) {}
void MeteorScorch(const float*, float, float) {}
void DrawMeteorWhiteOut() {}
void SetMeteorWhiteOut(float) {}
