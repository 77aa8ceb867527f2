// The world's light: one directional light whose colour and ambient colour follow a day-night
// cycle of eight phases, which a god power can override for a moment (the meteor's glow); the fog
// constants; and the small family of setters through which the drawing code hands per-object
// values (light direction in object space, alpha, land mood, influence, temple effect,
// temperature, shadow state, tints) to the shader techniques just before it draws.
//
// The cycle's clock is G->timeOfDay (seconds, kept with the home world's save); a level start does
// not reset it. Until the player unlocks "DayNightCycle" (or while OverrideAsDaytime is set) the
// world shows midday. A configuration whose phase lengths add up to 0 or less has no cycle: it is
// reported once and the world holds midday's fraction 0.5 with the day colours, rather than
// taking a remainder by zero.
//
// Parameters are addressed by the indices of RegisterShaderParamNames; a technique whose shaders
// do not use a name has no parameter for it and the setter skips it. "Current" is the technique
// the render-state layer made current (SetShaderTechnique); the land, abode and temple-effect
// techniques are the ones ResolveShaderTechniques found (render/terrain_passes.h).
//
// State: the cycle's colours, fraction and light directions and the override in one record with a
// reset hook. Application thread only.
#pragma once
#include <cstdint>

struct AutoRegVec3;
class CQxGxShaderTechnique;
class CQxGxShaderParam;
class CQxTexture;

// Indices of the game's shader parameter names, in the order RegisterShaderParamNames gives them.
enum ShaderParamIndex : int32_t {
  SHADER_PARAM_TIME = 0,
  SHADER_PARAM_OBJECT_LIGHT_DIR = 1,
  SHADER_PARAM_LIGHT_COLOUR = 2,
  SHADER_PARAM_AMBIENT_COLOUR = 3,
  SHADER_PARAM_ALPHA = 4,
  SHADER_PARAM_OUTLYING_COLOUR = 5,
  SHADER_PARAM_TEMPLE_LOCATION = 6,
  SHADER_PARAM_TEMPLE_EFFECT_TIME = 7,
  SHADER_PARAM_TEMPLE_EFFECT_RADIUS = 8,
  SHADER_PARAM_STEP_VALUES = 9,
  SHADER_PARAM_INFLUENCE_OVERRIDE = 10,
  SHADER_PARAM_LAND_MOOD = 11,
  SHADER_PARAM_OBJECT_INFLUENCE = 12,
  SHADER_PARAM_ADDITIONAL_DIRECTION = 13,
  SHADER_PARAM_TINT = 14,
  SHADER_PARAM_TINT2 = 15,
  SHADER_PARAM_TEMPERATURE = 16,
  SHADER_PARAM_BEAUTIFY_SCALE = 17,
  SHADER_PARAM_HEIGHT_OFFSET = 18,
  SHADER_PARAM_SHADOW_STATE = 19,
  SHADER_PARAM_TIME_OF_DAY = 20,
  SHADER_PARAM_FOG_INFO = 21,
  SHADER_PARAM_FOG_INFO2 = 22,
  SHADER_PARAM_CLOUD_SPEED = 23,
  SHADER_PARAM_RANDOM_OFFSET = 24,
};

constexpr int DAY_PHASES = 8;
// Placeholder numbers of effect scripts' float parameters (GetEffectVariable).
constexpr float EFFECT_VARIABLE_GAME_TIME = 1e23f;
constexpr float EFFECT_VARIABLE_DAY_FRACTION = 2e23f;
constexpr float EFFECT_VARIABLE_RANDOM = 3e23f;
constexpr float DEGREES_TO_RADIANS = 0.017453292f;

// A time of day brought into [0, the cycle's length): a value that is not a finite number becomes
// 0 and a negative one wraps forward, so that a damaged save or a negative speed cannot stop the
// cycle for good. Without a positive cycle a finite value at or above 0 is kept (and anything else
// becomes 0). The cycle is the sum of the phase lengths as the tunables now hold them.
float WrapTimeOfDay(float seconds);

// Tunables: the phase lengths in cycle order (seconds of timeOfDay), the colours and the rest.
extern float DawnToDayLength;
extern float DayTimeLength;
extern float DayToDuskLength;
extern float DuskTimeLength;
extern float DuskToNightLength;
extern float NightTimeLength;
extern float NightToDawnLength;
extern float DawnTimeLength;
extern AutoRegVec3 LightColourDawn;
extern AutoRegVec3 LightColour;  // the day's
extern AutoRegVec3 LightColourDusk;
extern AutoRegVec3 LightColourNight;
extern AutoRegVec3 LightAmbientDawn;
extern AutoRegVec3 LightAmbient;  // the day's
extern AutoRegVec3 LightAmbientDusk;
extern AutoRegVec3 LightAmbientNight;
extern float TimeOfDaySpeed;
extern float OverrideAsDaytime;
extern float LightAngleSide;
extern float LightAngleFront;
extern AutoRegVec3 OutOfRange;
extern float FogDistanceMax;
extern float FogIntensityMax;
extern AutoRegVec3 FogColour;

// ---- the cycle ----
// Once a frame: the override's blend, the clock, the phase colours, the day fraction and the
// world light direction.
void UpdateDayNightCycle(float seconds);
// The sun's progress, 0..1 (0.5 at midday); what the clouds and the terrain's day colour read.
float GetDayFraction();

// ---- the light override ----
// Stores both override colours (4 floats each) and aims the blend at strength. The aim falls back
// to 0 after every update, so a caller that wants the override keeps asking every frame.
void SetLightOverride(const float* colour, const float* ambient, float strength);
// The current blend (0 none, 1 full); the override's light colour (3 floats) goes to colour.
float GetLightOverrideBlend(float* colour);
// The effective colours (4 floats, the fourth 0): the day phase's blended toward the override's.
void GetLightColour(float* out);
void GetAmbientColour(float* out);

// ---- per-object shader state ----
// "ObjectSpaceLightDir" of the current technique: the world direction turned by angle radians
// about the vertical (0: unturned), then the three light colours.
void SetLightAngle(float angle);
// The world direction in the object's space (rotation rows, a uniform scale removed), then the
// three light colours.
void SetObjectLightFromMatrix(const float* rotation3x3);
// The last object direction and the three colours on that technique.
void ApplyLightToTechnique(CQxGxShaderTechnique* technique);
// A null technique means the current one; nothing when there is neither.
void SetShaderAlpha(float alpha, CQxGxShaderTechnique* technique);
// "BeautifyScale" of the abode technique.
void SetBeautifyScale(float value);
void SetAdditionalDirection(const float* direction3);
void SetShadowState(CQxGxShaderTechnique* technique, float value);
void SetShaderTemperature(float value);
// "gTime" of the current technique = the game time.
void SetShaderTime();
// "gFogInfo" (camera position, 1 / FogDistanceMax squared) and "gFogInfo2" (FogColour,
// FogIntensityMax) on the technique, else the current one.
void SetFogParams(CQxGxShaderTechnique* technique);
// The land mood of map cell (x, y) for the next draw on the technique, else the land technique;
// beauty and blight go to the outputs when given.
void SetLandShaderParams(CQxGxShaderTechnique* technique, int32_t x, int32_t y, float* beauty, float* blight);
// "ObjectInfluence" = 1 on the technique, else the land technique.
void ResetObjectInfluence(CQxGxShaderTechnique* technique);
// Makes the temple-effect technique current with the texture on stage 0, the game time, the
// effect's time and radius and its location (4 floats).
void SetTempleEffectParams(CQxTexture* texture, float time, float radius, const float* location);
// "Tint" and, when given, "Tint2" (4 floats each) of the current technique.
void SetShaderTints(const float* tint, const float* tint2);
float GetCameraFocusX();
float GetCameraFocusY();

// ---- effect scripts ----
// What replaces a placeholder number of an effect script's float parameter: 1e23 the game time,
// 2e23 the time-of-day fraction, 3e23 a random 0..1; any other code 0.
float GetEffectVariable(float code);

// ---- shared with the terrain passes and the clouds ----
// Sets a parameter from up to 4 floats; the parameter takes as many as its type holds (missing
// ones are 0). Nothing for a null parameter.
void SetShaderParamValues(CQxGxShaderParam* parameter, const float* values, int32_t count);
// The parameter of that index on the technique (by its registered name); null when absent.
CQxGxShaderParam* TechniqueParam(CQxGxShaderTechnique* technique, int32_t index);
// The technique the render-state layer made current; null when none.
CQxGxShaderTechnique* CurrentShaderTechnique();

// ---- state a test reads ----
struct DayNightView {
  float cycleLength;
  float dayFraction;
  float lightColour[4];    // the day phase's, before the override
  float ambientColour[4];
  float worldLightDir[4];
  float lastObjectLightDir[4];
  float overrideBlend;
  float overrideTarget;
  bool lengthReported;  // a cycle of no length was reported
};
DayNightView GetDayNightView();
