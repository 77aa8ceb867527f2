// The meteor strike: a meteor falls in a straight line from 40 units away along the camera's view,
// leaves a streak and, on reaching the land, digs a crater, scorches the ground, sets everything
// within 10 units on fire, burns down abodes close to the impact and shakes the camera; then it
// slides to a halt while its blast throws the followers near it, each once. A meteor that reaches
// the water first only splashes and slides, also when one frame's step carries it down to the lake
// bed. A launch whose ray meets no land gives its record back, and the swipe is not paid for. The
// records are the meteor pool beside G (frame/world.h: Meteor, Meteors); at most 16 fly at a time
// and none is saved.
//
// A launch from the other player's event is held to what a swipe here can throw: speed 0..3 x
// MeteorMaxSpeed (the crater grows with it), tilt within +-60 degrees, target on the map; a value
// that is not finite is refused.
//
// Tunables: MeteorInitialDistance, MeteorMaxBlastDistance, MeteorBlastSpeed, MeteorBlastSizeStart,
// MeteorBlastSizeEnd, MeteorGeoSize, MeteorGeoSpinSpeed, MeteorLightColourOverride,
// MeteorLightAmbientOverride, MeteorLightOverride, MeteorFireRadius, MeteorHouseDestroyRadius,
// MeteorDamageMultiplier, MeteorCameraShakeV, MeteorCameraShakeH, MeteorChunkSinkStartBlastTime,
// MeteorChunkSinkDistance, MeteorLength, MeteorHeadRatio, MeteorMaxSpeed, MeteorWhiteOutLevel.
// Application thread only.
#pragma once
#include <cstdint>

struct Meteor;

enum MeteorState : int32_t {
  METEOR_FLYING = 0,
  METEOR_SLIDING = 1,  // struck or splashed
  METEOR_SETTLED = 2,  // the slide has stopped; the blast still grows
};

constexpr float METEOR_WATER_Z = 5.7f;  // the water surface: 19 terrain steps
constexpr float METEOR_MAX_TILT = 60.0f;  // degrees a received launch may lean
constexpr uint32_t SOUND_METEOR_LAUNCH = 0x3F9DE541u;
constexpr uint32_t SOUND_METEOR_IMPACT = 0x41CA570Eu;

extern float MeteorMaxSpeed;

// Whether a meteor launched at the target (x, y, z) with the tilt would meet the land on its way:
// a swipe asks before it pays.
bool MeteorLaunchMeetsLand(const float* target, float tilt);
// A meteor from the pool launched at the target (x, y, z) with the tilt (degrees) and speed: the
// receiver of the other player's meteor event. False when a value was refused, the pool is empty or
// the ray met no land (the record is then back in the pool).
bool LaunchMeteorFromEvent(float x, float y, float z, float tilt, float speed);

// The land changes of an impact, on voxel columns (depth in voxel steps) and data-chunk layers.
void MeteorCrater(const float* point, float radius, float depth);
void MeteorScorch(const float* point, float radius, float value);

// The boot step: the four effect scripts and the streak texture.
void LoadMeteorResources();
// The frame's per-meteor steps (app/world_update.cpp walks the pool): Meteor::Update,
// Meteor::Draw and Meteor::DrawStreak, then once the white-out.
bool MeteorStep(Meteor* meteor, float seconds);
void MeteorDraw(Meteor* meteor);
void DrawMeteorMarker(Meteor* meteor);
void DrawMeteorFlash();
// A full-screen additive grey quad while the white-out level is above 0; the level then returns to 0.
void DrawMeteorWhiteOut();
// The white-out level (0 none): nothing of the meteor raises it yet.
void SetMeteorWhiteOut(float level);
