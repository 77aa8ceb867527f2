/*
 * Keeps one light state, advances it once a frame and copies it into shader parameters on request.
 * UpdateDayNightCycle turns the clock into a phase and a position within it, and from these writes
 * the phase's colours and the day fraction into g_light. The setters further down read g_light
 * when called, mix in the override and send the result through SetShaderParamValues. The update
 * therefore has to run before the first draw, since the colours in the record are 0 until then.
 */
#include "frame/day_night.h"

#include <cmath>

#include "frame/game_clock.h"
#include "frame/game_log.h"
#include "frame/terrain_techniques.h"
#include "frame/game_reset.h"
#include "frame/quad_batch.h"
#include "frame/resource_tables.h"
#include "frame/tunables.h"
#include "frame/world.h"
#include "graphics/material.h"
#include "gx/gx_shader.h"
#include "qxcrt/qxcrt.h"
#include "settlements/unlocks.h"
#include "terrain/data_chunk.h"

AUTOREG(DawnToDayLength, 0.5f);
AUTOREG(DayTimeLength, 2.0f);
AUTOREG(DayToDuskLength, 0.5f);
AUTOREG(DuskTimeLength, 0.5f);
AUTOREG(DuskToNightLength, 0.5f);
AUTOREG(NightTimeLength, 2.0f);
AUTOREG(NightToDawnLength, 0.5f);
AUTOREG(DawnTimeLength, 0.5f);
AUTOREG_VEC3(LightColourDawn, "LightColourDawn", 0.4f, 0.4f, 0.4f);
AUTOREG_VEC3(LightColour, "LightColour", 0.4f, 0.4f, 0.4f);
AUTOREG_VEC3(LightColourDusk, "LightColourDusk", 0.4f, 0.4f, 0.4f);
AUTOREG_VEC3(LightColourNight, "LightColourNight", 0.4f, 0.4f, 0.4f);
AUTOREG_VEC3(LightAmbientDawn, "LightAmbientDawn", 0.9f, 0.9f, 0.9f);
AUTOREG_VEC3(LightAmbient, "LightAmbient", 0.9f, 0.9f, 0.9f);
AUTOREG_VEC3(LightAmbientDusk, "LightAmbientDusk", 0.9f, 0.9f, 0.9f);
AUTOREG_VEC3(LightAmbientNight, "LightAmbientNight", 0.9f, 0.9f, 0.9f);
// Game seconds of the day a second: a negative speed would run the clock backwards.
AUTOREG_RANGED(TimeOfDaySpeed, 1.0f, 0.0f, 1000.0f);
AUTOREG(OverrideAsDaytime, 0.0f);
AUTOREG(LightAngleSide, 50.0f);
AUTOREG(LightAngleFront, 40.0f);
AUTOREG_VEC3(OutOfRange, "OutOfRange", 0.78f, 0.78f, 0.78f);
// The shader takes 1 / FogDistanceMax squared: a distance near zero would make it infinite.
AUTOREG_RANGED(FogDistanceMax, 10.0f, 0.01f, 1.0e6f);
AUTOREG(FogIntensityMax, 0.6f);
AUTOREG_VEC3(FogColour, "FogColour", 0.8f, 0.9f, 1.0f);

namespace {

constexpr const char* kCycleUnlock = "DayNightCycle";
// The override rises quickly and fades slowly (blend per second).
constexpr float kOverrideRise = 4.0f;
// At these rates a full override takes 0.25 seconds to come in and 2 seconds to go.
constexpr float kOverrideFall = 0.5f;

struct DayNightState {
  float cycleLength;
  float dayFraction;
  float light[4];
  float ambient[4];
  float worldLightDir[4];
  // The direction last sent to the current technique, kept so that ApplyLightToTechnique can
  // repeat it on another one.
  float lastObjectLightDir[4];
  float overrideLight[4];
  float overrideAmbient[4];
  float overrideTarget;
  float overrideBlend;
  float looseTimeOfDay;  // the clock while no world exists
  bool lengthReported;
};

constexpr DayNightState initialState() {
  DayNightState s{};
  s.dayFraction = 0.5f;
  return s;
}

DayNightState g_light = initialState();

void resetDayNight() { g_light = initialState(); }
GAME_RESET_HOOK(DayNight, resetDayNight);

// The order is the phase numbering that blendTable and fractionOfPhase rely on: a length moved
// here would be paired with another phase's colours and fraction. The caller supplies room for
// DAY_PHASES floats.
const float* phaseLengths(float* out) {
  const float lengths[DAY_PHASES] = {DawnToDayLength,  DayTimeLength,   DayToDuskLength,   DuskTimeLength,
                                     DuskToNightLength, NightTimeLength, NightToDawnLength, DawnTimeLength};
  for (int i = 0; i < DAY_PHASES; ++i) out[i] = lengths[i];
  return out;
}

// Adds up the tunables afresh instead of reading g_light.cycleLength, so WrapTimeOfDay also works
// before the first update or after a length has changed.
float cycleLength() {
  float lengths[DAY_PHASES];
  phaseLengths(lengths);
  float total = 0;
  for (float length : lengths) total += length;
  return total;
}

// fmod keeps the sign of its first argument, hence the correction for negatives: with a total of
// 7, 8.5 gives 1.5, and -1 gives first -1 and then 6.
float wrapInto(float seconds, float total) {
  if (!std::isfinite(seconds)) return 0;
  if (!(total > 0)) return seconds < 0 ? 0 : seconds;
  float wrapped = std::fmod(seconds, total);
  if (wrapped < 0) wrapped += total;
  // A remainder just below 0 can round up to the whole length.
  return wrapped < total ? wrapped : 0;
}

// The colour tables run Dawn, Day, Dusk, Night, Dawn: phase i blends entries (i + 1) / 2 and
// (i + 2) / 2.
const AutoRegVec3* const kLightTable[5] = {&LightColourDawn, &LightColour, &LightColourDusk, &LightColourNight,
                                           &LightColourDawn};
const AutoRegVec3* const kAmbientTable[5] = {&LightAmbientDawn, &LightAmbient, &LightAmbientDusk, &LightAmbientNight,
                                             &LightAmbientDawn};

// Integer division makes odd phases hold one colour and even ones cross over: phase 2 blends
// entries 1 and 2 (day to dusk), while phase 3 takes entry 2 twice and so stays at dusk whatever f
// is. Dawn closes the table a second time so that phases 6 and 7 need no wrap.
void blendTable(const AutoRegVec3* const* table, int phase, float f, float* out) {
  const AutoRegVec3& a = *table[(phase + 1) / 2];
  const AutoRegVec3& b = *table[(phase + 2) / 2];
  out[0] = a.x * (1 - f) + b.x * f;
  out[1] = a.y * (1 - f) + b.y * f;
  out[2] = a.z * (1 - f) + b.z * f;
  out[3] = 0;
}

// Gives each phase a fixed stretch of the day whatever its length in seconds: dawn stands at 0.25,
// midday at 0.5, dusk at 0.75. A stretch starts where the one before it ended, so the fraction
// does not jump. Night runs past midnight: halfway through it reaches 1, and the caller takes 1
// off so that it goes on from 0 to 0.125.
float fractionOfPhase(int phase, float f) {
  switch (phase) {
    case 0: return 0.25f + 0.125f * f;
    case 1: return 0.375f + 0.25f * f;
    case 2: return 0.625f + 0.125f * f;
    case 3: return 0.75f;
    case 4: return 0.75f + 0.125f * f;
    case 5: return 0.875f + 0.25f * f;
    case 6: return 0.125f + 0.125f * f;
    default: return 0.25f;
  }
}

void updateOverrideBlend(float dt) {
  float& b = g_light.overrideBlend;
  const float t = g_light.overrideTarget;
  if (t > b) b = std::fmin(b + kOverrideRise * dt, t);
  else if (t < b) b = std::fmax(b - kOverrideFall * dt, t);
  g_light.overrideTarget = 0;
}

// The result has length 1, because the last two components split sin(s) between the sine and
// cosine of a. The defaults of 50 and 40 degrees give about (0.64, -0.49, 0.59). The time of day
// plays no part, so the cycle changes the light's colour but not its direction.
void updateLightDirection() {
  const float s = LightAngleSide * DEGREES_TO_RADIANS;
  const float a = -LightAngleFront * DEGREES_TO_RADIANS;
  float* d = g_light.worldLightDir;
  d[0] = std::cos(s);
  d[1] = std::sin(a) * std::sin(s);
  d[2] = std::cos(a) * std::sin(s);
  d[3] = 0;
}

// The ends are copied rather than computed, so that a blend above 1, which a strength above 1 can
// produce, still gives exactly the override's colour.
void blendWithOverride(const float* day, const float* over, float* out) {
  const float b = g_light.overrideBlend;
  for (int i = 0; i < 3; ++i) {
    if (b <= 0) out[i] = day[i];
    else if (b >= 1) out[i] = over[i];
    else out[i] = day[i] * (1 - b) + over[i] * b;
  }
  out[3] = 0;
}

// No null check is needed here: TechniqueParam gives null for a null technique, and
// SetShaderParamValues ignores a null parameter.
void setOn(CQxGxShaderTechnique* technique, int32_t index, const float* values, int32_t count) {
  SetShaderParamValues(TechniqueParam(technique, index), values, count);
}
void setOnRef(const ShaderTechniqueRef* ref, int32_t index, const float* values, int32_t count) {
  if (ref) SetShaderParamValues(ref->params[index], values, count);
}

// The three colours every light setter finishes with.
void setLightColours(CQxGxShaderTechnique* technique) {
  float colour[4];
  GetLightColour(colour);
  setOn(technique, SHADER_PARAM_LIGHT_COLOUR, colour, 4);
  GetAmbientColour(colour);
  setOn(technique, SHADER_PARAM_AMBIENT_COLOUR, colour, 4);
  const float outlying[4] = {OutOfRange.x, OutOfRange.y, OutOfRange.z, 0};
  setOn(technique, SHADER_PARAM_OUTLYING_COLOUR, outlying, 4);
}

void setObjectLight(const float* direction) {
  for (int i = 0; i < 4; ++i) g_light.lastObjectLightDir[i] = direction[i];
  CQxGxShaderTechnique* current = CurrentShaderTechnique();
  setOn(current, SHADER_PARAM_OBJECT_LIGHT_DIR, g_light.lastObjectLightDir, 4);
  setLightColours(current);
}

}  // namespace

// ---- the cycle ------------------------------------------------------------------------------------

void UpdateDayNightCycle(float seconds) {
  updateOverrideBlend(seconds);
  float lengths[DAY_PHASES];
  phaseLengths(lengths);
  float total = 0;
  for (float length : lengths) total += length;
  g_light.cycleLength = total;
  float& timeOfDay = G ? G->timeOfDay : g_light.looseTimeOfDay;
  updateLightDirection();

  // Without a positive length there is no cycle to walk (and no remainder to take): midday holds.
  if (!(total > 0)) {
    timeOfDay = wrapInto(timeOfDay, total);
    if (!g_light.lengthReported)
      LogPrint(LOG_VARNOK, "Day-night cycle length %f is not positive: holding midday", total);
    g_light.lengthReported = true;
    blendTable(kLightTable, 1, 0, g_light.light);
    blendTable(kAmbientTable, 1, 0, g_light.ambient);
    g_light.dayFraction = 0.5f;
    return;
  }

  timeOfDay = wrapInto(timeOfDay + seconds * TimeOfDaySpeed, total);
  float t = timeOfDay;
  if (OverrideAsDaytime != 0 || !IsUnlocked(kCycleUnlock)) {
    // Midday is the middle of phase 1: with the default lengths t is 0.5 + 1 = 1.5.
    t = DawnToDayLength + 0.5f * DayTimeLength;
    // Written back to the clock, so that once the cycle is unlocked it runs on from midday.
    timeOfDay = t;
  }

  // T at the exact end of a phase belongs to the next one.
  int phase = DAY_PHASES - 1;
  float start = 0;
  float f = 1;
  for (int i = 0; i < DAY_PHASES; ++i) {
    // With lengths of 0 or more, start is at most t here, so a phase of length 0 fails this test
    // and is not divided by. With the defaults, t = 2.75 is past the ends 0.5 and 2.5 but before
    // 3.0, which gives phase 2, f = 0.25 / 0.5 = 0.5 and a day fraction of 0.6875.
    if (start + lengths[i] > t) {
      phase = i;
      f = (t - start) / lengths[i];
      break;
    }
    start += lengths[i];
  }
  blendTable(kLightTable, phase, f, g_light.light);
  blendTable(kAmbientTable, phase, f, g_light.ambient);
  float fraction = fractionOfPhase(phase, f);
  if (fraction >= 1) fraction -= 1;
  g_light.dayFraction = fraction;
}

float WrapTimeOfDay(float seconds) { return wrapInto(seconds, cycleLength()); }

float GetDayFraction() { return g_light.dayFraction; }

// ---- the light override ---------------------------------------------------------------------------

void SetLightOverride(const float* colour, const float* ambient, float strength) {
  // A null pointer leaves that colour as last stored. The colours change at once while only the
  // blend is eased, so a new colour given during a fade shows immediately. Of several calls before
  // an update, the last strength wins.
  for (int i = 0; i < 4; ++i) {
    if (colour) g_light.overrideLight[i] = colour[i];
    if (ambient) g_light.overrideAmbient[i] = ambient[i];
  }
  g_light.overrideTarget = strength;
}

float GetLightOverrideBlend(float* colour) {
  if (colour)
    for (int i = 0; i < 3; ++i) colour[i] = g_light.overrideLight[i];
  return g_light.overrideBlend;
}

void GetLightColour(float* out) { blendWithOverride(g_light.light, g_light.overrideLight, out); }
void GetAmbientColour(float* out) { blendWithOverride(g_light.ambient, g_light.overrideAmbient, out); }

// ---- per-object shader state ----------------------------------------------------------------------

void SetLightAngle(float angle) {
  const float* w = g_light.worldLightDir;
  if (angle == 0) {
    setObjectLight(w);
    return;
  }
  const float c = std::cos(angle), s = std::sin(angle);
  // Rotates x and y and leaves z, the vertical, alone: a quarter turn takes (0.64, -0.49, 0.59) to
  // (0.49, 0.64, 0.59).
  const float turned[4] = {w[0] * c - w[1] * s, w[1] * c + w[0] * s, w[2], 0};
  setObjectLight(turned);
}

void SetObjectLightFromMatrix(const float* r) {
  if (!r) return;
  const float* l = g_light.worldLightDir;
  // Each component is the dot product of a matrix row with the light direction. Twice the identity
  // matrix gives twice the direction, and the division by a scale of 2 below brings it back to
  // length 1.
  float d[4] = {r[0] * l[0] + r[1] * l[1] + r[2] * l[2], r[3] * l[0] + r[4] * l[1] + r[5] * l[2],
                r[6] * l[0] + r[7] * l[1] + r[8] * l[2], 0};
  // The first row's length is the model's uniform scale; a degenerate matrix has none to remove.
  const float scale = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
  if (scale > 0)
    for (int i = 0; i < 3; ++i) d[i] /= scale;
  setObjectLight(d);
}

void ApplyLightToTechnique(CQxGxShaderTechnique* technique) {
  // Repeats what the last SetLightAngle or SetObjectLightFromMatrix call worked out, so one of
  // them has to run for the object first.
  setOn(technique, SHADER_PARAM_OBJECT_LIGHT_DIR, g_light.lastObjectLightDir, 4);
  setLightColours(technique);
}

void SetShaderAlpha(float alpha, CQxGxShaderTechnique* technique) {
  setOn(technique ? technique : CurrentShaderTechnique(), SHADER_PARAM_ALPHA, &alpha, 1);
}

void SetBeautifyScale(float value) { setOnRef(gTerrainTechniques.abode, SHADER_PARAM_BEAUTIFY_SCALE, &value, 1); }

void SetAdditionalDirection(const float* direction) {
  if (!direction) return;
  const float d[4] = {direction[0], direction[1], direction[2], 0};
  setOn(CurrentShaderTechnique(), SHADER_PARAM_ADDITIONAL_DIRECTION, d, 4);
}

void SetShadowState(CQxGxShaderTechnique* technique, float value) {
  setOn(technique, SHADER_PARAM_SHADOW_STATE, &value, 1);
}

void SetShaderTemperature(float value) { setOn(CurrentShaderTechnique(), SHADER_PARAM_TEMPERATURE, &value, 1); }

void SetShaderTime() {
  const float now = GetGameTime();
  setOn(CurrentShaderTechnique(), SHADER_PARAM_TIME, &now, 1);
}

void SetFogParams(CQxGxShaderTechnique* technique) {
  CQxGxShaderTechnique* target = technique ? technique : CurrentShaderTechnique();
  const float* eye = G ? G->cameraPosition : nullptr;
  // The default distance gives 1 / (10 * 10) = 0.01 as the fourth value. Without a world the
  // camera counts as being at the origin.
  const float info[4] = {eye ? eye[0] : 0, eye ? eye[1] : 0, eye ? eye[2] : 0, 1.0f / (FogDistanceMax * FogDistanceMax)};
  const float info2[4] = {FogColour.x, FogColour.y, FogColour.z, FogIntensityMax};
  setOn(target, SHADER_PARAM_FOG_INFO, info, 4);
  setOn(target, SHADER_PARAM_FOG_INFO2, info2, 4);
}

void SetLandShaderParams(CQxGxShaderTechnique* technique, int32_t x, int32_t y, float* beauty, float* blight) {
  const float b = DataChunkGet(LAYER_BEAUTY, x, y);
  const float bl = GetLandBlight(x, y);
  const float influence = DataChunkGet(LAYER_INFLUENCE, x, y);
  if (beauty) *beauty = b;
  if (blight) *blight = bl;
  // Equal beauty and blight give 0.5, and beauty 0.3 with blight 0.1 gives 0.7. The result is not
  // clamped.
  const float mood = b - bl + 0.5f;
  if (technique) {
    setOn(technique, SHADER_PARAM_LAND_MOOD, &mood, 1);
    setOn(technique, SHADER_PARAM_OBJECT_INFLUENCE, &influence, 1);
    return;
  }
  setOnRef(gTerrainTechniques.land, SHADER_PARAM_LAND_MOOD, &mood, 1);
  setOnRef(gTerrainTechniques.land, SHADER_PARAM_OBJECT_INFLUENCE, &influence, 1);
}

void ResetObjectInfluence(CQxGxShaderTechnique* technique) {
  const float one = 1.0f;
  if (technique) setOn(technique, SHADER_PARAM_OBJECT_INFLUENCE, &one, 1);
  else setOnRef(gTerrainTechniques.land, SHADER_PARAM_OBJECT_INFLUENCE, &one, 1);
}

void SetTempleEffectParams(CQxTexture* texture, float time, float radius, const float* location) {
  const ShaderTechniqueRef* ref = gTerrainTechniques.templeEffect;
  // If the technique cannot be made current, the texture and the parameters are left as they were.
  if (!MakeTechniqueCurrent(ref)) return;
  SetTexture(texture, 0);
  const float now = GetGameTime();
  setOnRef(ref, SHADER_PARAM_TIME, &now, 1);
  setOnRef(ref, SHADER_PARAM_TEMPLE_EFFECT_TIME, &time, 1);
  setOnRef(ref, SHADER_PARAM_TEMPLE_EFFECT_RADIUS, &radius, 1);
  if (location) setOnRef(ref, SHADER_PARAM_TEMPLE_LOCATION, location, 4);
}

void SetShaderTints(const float* tint, const float* tint2) {
  CQxGxShaderTechnique* current = CurrentShaderTechnique();
  if (tint) setOn(current, SHADER_PARAM_TINT, tint, 4);
  if (tint2) setOn(current, SHADER_PARAM_TINT2, tint2, 4);
}

float GetCameraFocusX() { return G ? G->cameraFocusX : 0.0f; }
float GetCameraFocusY() { return G ? G->cameraFocusY : 0.0f; }

// ---- effect scripts -------------------------------------------------------------------------------

float GetEffectVariable(float code) {
  if (code == EFFECT_VARIABLE_GAME_TIME) return GetGameTime();
  if (code == EFFECT_VARIABLE_DAY_FRACTION) {
    // Without a cycle the clock stands at midday.
    if (!(g_light.cycleLength > 0)) return 0.5f;
    const float timeOfDay = G ? G->timeOfDay : g_light.looseTimeOfDay;
    // This is the share of the cycle's seconds that has passed, counted from the start of phase 0,
    // and it differs from GetDayFraction: at midday with the default lengths it is 1.5 / 7, about
    // 0.21, where GetDayFraction gives 0.5.
    return timeOfDay / g_light.cycleLength;
  }
  if (code == EFFECT_VARIABLE_RANDOM) return static_cast<float>(qxcrt::rand()) / 32767.0f;
  return 0.0f;
}

// ---- shared -----------------------------------------------------------------------------------------

void SetShaderParamValues(CQxGxShaderParam* parameter, const float* values, int32_t count) {
  if (!parameter || !values) return;
  // The parameter copies as many floats as its type holds; a short caller is padded with zeros
  // rather than read past.
  const int32_t components = parameter->Components();
  // The local buffer below holds 4 floats, so a parameter whose type takes more is skipped instead
  // of being copied from past its end.
  if (components <= 0 || components > 4) return;
  float padded[4] = {};
  for (int32_t i = 0; i < count && i < 4; ++i) padded[i] = values[i];
  parameter->Set(0, padded);
}

CQxGxShaderParam* TechniqueParam(CQxGxShaderTechnique* technique, int32_t index) {
  const char* name = GetShaderParamName(index);
  return technique && name ? technique->GetParam(name) : nullptr;
}

CQxGxShaderTechnique* CurrentShaderTechnique() {
  CQxMaterial* material = RenderStateMaterial();
  return material ? material->shader : nullptr;
}

DayNightView GetDayNightView() {
  DayNightView v{};
  v.cycleLength = g_light.cycleLength;
  v.dayFraction = g_light.dayFraction;
  for (int i = 0; i < 4; ++i) {
    v.lightColour[i] = g_light.light[i];
    v.ambientColour[i] = g_light.ambient[i];
    v.worldLightDir[i] = g_light.worldLightDir[i];
    v.lastObjectLightDir[i] = g_light.lastObjectLightDir[i];
  }
  v.overrideBlend = g_light.overrideBlend;
  v.overrideTarget = g_light.overrideTarget;
  v.lengthReported = g_light.lengthReported;
  return v;
}
