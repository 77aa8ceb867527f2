// The day-night cycle on the test world: its phases, colours and fraction (locked, unlocked, at
// every phase, and with lengths that add up to nothing), the light override's rise and fall, the
// light direction handed to techniques, the per-object setters with their fall-back techniques,
// and the effect scripts' placeholder numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "frame/day_night.h"
#include "frame/game_clock.h"
#include "frame/terrain_techniques.h"
#include "frame/quad_batch.h"
#include "frame/tunables.h"
#include "frame/world.h"
#include "graphics/material.h"
#include "gx/gx_shader.h"
#include "settlements/unlocks.h"
#include "support/test_technique.h"
#include "support/test_world.h"
#include "terrain/data_chunk.h"

namespace {

using testsupport::TestTechnique;

class DayNight : public testsupport::GameTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WorldCreate());
    // One grey a phase, so that a blend shows which entries it took.
    LightColourDawn = {0.1f, 0.1f, 0.1f};
    // The name without a suffix is the day's colour. Each ambient grey is 0.4 above the light grey
    // of its phase, and the two ranges do not overlap, so a mix-up of light and ambient shows too.
    LightColour = {0.2f, 0.2f, 0.2f};
    LightColourDusk = {0.3f, 0.3f, 0.3f};
    LightColourNight = {0.4f, 0.4f, 0.4f};
    LightAmbientDawn = {0.5f, 0.5f, 0.5f};
    LightAmbient = {0.6f, 0.6f, 0.6f};
    LightAmbientDusk = {0.7f, 0.7f, 0.7f};
    LightAmbientNight = {0.8f, 0.8f, 0.8f};
  }

  // Puts the DayNightCycle key under a rule named "always" and then claims that rule. A test that
  // skips this call gets the locked world, which is held at midday.
  static void unlockCycle() {
    AddUnlockRuleByName("DayNightCycle", "always");
    ClaimKeyByName("always");
  }
  // Gives all eight phases the same length, so the cycle becomes eight times the value.
  static void setLengths(float value) {
    for (float* length : {&DawnToDayLength, &DayTimeLength, &DayToDuskLength, &DuskTimeLength, &DuskToNightLength,
                          &NightTimeLength, &NightToDawnLength, &DawnTimeLength})
      *length = value;
  }
};

// ---- the cycle --------------------------------------------------------------------------------------

TEST_F(DayNight, LockedTheWorldShowsMiddayWhateverTheClock) {
  G->timeOfDay = 5.0f;
  UpdateDayNightCycle(0.4f);
  const DayNightView v = GetDayNightView();
  EXPECT_FLOAT_EQ(v.dayFraction, 0.5f);
  // The day phase runs from 0.5 to 2.5 with the default lengths, so midday is 0.5 + 2 / 2 = 1.5. A
  // locked update writes this into the clock, replacing the 5.0 set above.
  EXPECT_FLOAT_EQ(G->timeOfDay, 1.5f) << "DawnToDayLength + half the day";
  EXPECT_FLOAT_EQ(v.lightColour[0], 0.2f);
  EXPECT_FLOAT_EQ(v.ambientColour[2], 0.6f);
  EXPECT_EQ(v.lightColour[3], 0.0f);
  EXPECT_FLOAT_EQ(v.cycleLength, 7.0f);

  unlockCycle();
  OverrideAsDaytime = 1;
  // The clock has to be moved away again: the locked update left it at 1.5, which is midday anyway
  // and would pass without the override.
  G->timeOfDay = 5.0f;
  UpdateDayNightCycle(0);
  EXPECT_FLOAT_EQ(GetDayFraction(), 0.5f) << "OverrideAsDaytime pins midday too";
}

TEST_F(DayNight, EachPhaseBlendsItsColoursAndGivesItsFraction) {
  unlockCycle();
  struct Case {
    float t;
    // The fraction moves at a different rate in each phase. Over the 0.5 of dawn to day it goes
    // from 0.25 to 0.375, so 0.25 into it gives 0.3125. Over the day's 2.0 it reaches 0.5 at the
    // middle. Night passes 1.0 at its own middle, clock 5.0, so 5.5 would be 1.0625 and wraps to
    // 0.0625.
    float fraction;
    // A blend is the mean of its two greys at half way. Day to dusk gives (0.2 + 0.3) / 2 = 0.25,
    // and night to dawn gives (0.4 + 0.1) / 2 = 0.25 as well; their ambients are both 0.65. Only
    // the fraction tells these two cases apart.
    float light;
    float ambient;
  };
  // Phase ends with the default lengths: 0.5 2.5 3 3.5 4 6 6.5 7.
  const Case cases[] = {
      {0.0f, 0.25f, 0.1f, 0.5f},        // dawn to day, start
      {0.25f, 0.3125f, 0.15f, 0.55f},   // half way
      {0.5f, 0.375f, 0.2f, 0.6f},       // the exact end of a phase belongs to the next
      {1.5f, 0.5f, 0.2f, 0.6f},         // midday
      {2.75f, 0.6875f, 0.25f, 0.65f},   // day to dusk
      {3.25f, 0.75f, 0.3f, 0.7f},       // dusk
      {3.75f, 0.8125f, 0.35f, 0.75f},   // dusk to night
      {4.5f, 0.9375f, 0.4f, 0.8f},      // night
      {5.5f, 0.0625f, 0.4f, 0.8f},      // night, past the wrap of the fraction
      {6.25f, 0.1875f, 0.25f, 0.65f},   // night to dawn
      {6.75f, 0.25f, 0.1f, 0.5f},       // dawn
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    G->timeOfDay = c.t;
    // A step of zero leaves the clock exactly at the case's time, which matters for 0.5, the
    // boundary between two phases.
    UpdateDayNightCycle(0);
    const DayNightView v = GetDayNightView();
    EXPECT_NEAR(v.dayFraction, c.fraction, 1e-6);
    EXPECT_NEAR(v.lightColour[1], c.light, 1e-6);
    EXPECT_NEAR(v.ambientColour[1], c.ambient, 1e-6);
  }
}

TEST_F(DayNight, TheClockRunsAtItsSpeedAndWrapsAtTheCycleLength) {
  unlockCycle();
  TimeOfDaySpeed = 2.0f;
  G->timeOfDay = 6.5f;
  // The clock moves by 0.5 * 2 = 1.0 to 7.5 and wraps to 0.5 in the cycle of 7, which is the start
  // of the day phase.
  UpdateDayNightCycle(0.5f);
  EXPECT_FLOAT_EQ(G->timeOfDay, 0.5f);
  EXPECT_FLOAT_EQ(GetDayFraction(), 0.375f);
}

// A clock that is not a number or negative (a damaged save, a negative speed) is brought back into
// the cycle at every step, so the day goes on and nothing bad is saved again.
TEST_F(DayNight, AClockOutsideTheCycleIsBroughtBackIntoItAtEveryStep) {
  unlockCycle();
  struct Case {
    float clock, speed, expected;
  };
  // The expected values include the step of 0.5 times the speed: -2 becomes -1.5 and wraps to 5.5,
  // -15 becomes -14.5 and wraps to 6.5, and 1 at speed -4 becomes -1 and wraps to 6. At 1e30 the
  // step is lost in the float's precision, so only the remainder counts.
  const float inf = std::numeric_limits<float>::infinity();
  // The step comes first: a clock that is not a number starts the day over at 0.
  for (const Case& c : {Case{std::nanf(""), 1, 0}, Case{inf, 1, 0}, Case{-inf, 1, 0}, Case{-2.0f, 1, 5.5f},
                        Case{-15.0f, 1, 6.5f}, Case{1.0f, -4, 6.0f}, Case{1e30f, 1, std::fmod(1e30f, 7.0f)}}) {
    SCOPED_TRACE(testing::Message() << c.clock << " at speed " << c.speed);
    TimeOfDaySpeed = c.speed;
    G->timeOfDay = c.clock;
    UpdateDayNightCycle(0.5f);
    EXPECT_NEAR(G->timeOfDay, c.expected, 1e-4);
    EXPECT_GE(G->timeOfDay, 0.0f);
    // The range is half open: 7.0 itself is already the next cycle's 0.
    EXPECT_LT(G->timeOfDay, 7.0f);
    // Back to speed 1, so that the second step is 0.25 forward in the negative-speed case too.
    TimeOfDaySpeed = 1;
    const float before = G->timeOfDay;
    UpdateDayNightCycle(0.25f);
    // Adding a whole cycle before taking the remainder keeps the difference positive when the
    // clock wraps: from 6.9 to 0.15 is -6.75, plus 7 is 0.25.
    EXPECT_NEAR(std::fmod(G->timeOfDay - before + 7.0f, 7.0f), 0.25f, 1e-4) << "the day goes on";
  }
  EXPECT_EQ(WrapTimeOfDay(std::nanf("")), 0.0f);
  EXPECT_FLOAT_EQ(WrapTimeOfDay(-1.0f), 6.0f);
  EXPECT_FLOAT_EQ(WrapTimeOfDay(15.0f), 1.0f);
  // In float arithmetic 7 - 1e-9 rounds to exactly 7.0, which would lie outside the cycle.
  EXPECT_LT(WrapTimeOfDay(-1e-9f), 7.0f) << "a remainder just below 0 does not round up to the whole cycle";
}

TEST_F(DayNight, LengthsThatAddUpToNothingHoldMiddayWithoutANumberGoingBad) {
  unlockCycle();
  // The sums are 0 and -8. Neither can be divided by or used for a remainder, so the cycle falls
  // back to fixed midday values.
  for (float length : {0.0f, -1.0f}) {
    SCOPED_TRACE(length);
    setLengths(length);
    G->timeOfDay = 3.0f;
    UpdateDayNightCycle(0.1f);
    UpdateDayNightCycle(0.1f);
    const DayNightView v = GetDayNightView();
    EXPECT_TRUE(v.lengthReported);
    EXPECT_FLOAT_EQ(v.dayFraction, 0.5f);
    EXPECT_FLOAT_EQ(v.lightColour[0], 0.2f) << "the day's colour";
    EXPECT_FALSE(std::isnan(G->timeOfDay));
    // The locked world moves its clock to midday; here the clock is left alone and only the view
    // shows midday.
    EXPECT_FLOAT_EQ(G->timeOfDay, 3.0f) << "the clock keeps its place for a mended configuration";
    EXPECT_FLOAT_EQ(GetEffectVariable(EFFECT_VARIABLE_DAY_FRACTION), 0.5f);
  }
  // A mended configuration runs the cycle again.
  setLengths(1.0f);
  // With eight lengths of 1 the clock lies in the phase from 3 to 4, which is dusk.
  G->timeOfDay = 3.5f;
  UpdateDayNightCycle(0);
  EXPECT_FLOAT_EQ(GetDayFraction(), 0.75f) << "half way through phase 3 of eight one-second phases";
}

// ---- the light override -------------------------------------------------------------------------------

TEST_F(DayNight, AnOverrideRisesInAQuarterSecondAndFadesOverTwoOnceNoLongerAsked) {
  const float white[4] = {1, 1, 1, 0};
  // A sixteenth of a second is exact in binary, and so are the sums built from it, which is why
  // the blends below can be compared with plain equality.
  const float frame = 0.0625f;
  std::vector<float> rising;
  for (int i = 0; i < 5; ++i) {
    // The request has to be repeated before every update, because each update sets the aim back to
    // 0. One frame of 0.0625 s is a quarter of the 0.25 s rise, so the blend grows by 0.25 and
    // stops at 1.
    SetLightOverride(white, white, 1.0f);
    UpdateDayNightCycle(frame);
    rising.push_back(GetDayNightView().overrideBlend);
  }
  EXPECT_EQ(rising, (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f, 1.0f}));
  float colour[4];
  GetLightColour(colour);
  EXPECT_FLOAT_EQ(colour[0], 1.0f);
  EXPECT_EQ(GetDayNightView().overrideTarget, 0.0f) << "the aim falls back after every update";

  // Nobody asks any more, so the blend falls at half its range per second: 16 frames make one
  // second and take it from 1 to 0.5.
  for (int i = 0; i < 16; ++i) UpdateDayNightCycle(frame);
  EXPECT_FLOAT_EQ(GetDayNightView().overrideBlend, 0.5f) << "after one second";
  GetLightColour(colour);
  EXPECT_FLOAT_EQ(colour[0], 0.6f) << "half the day's 0.2, half white";
  GetAmbientColour(colour);
  // The ambient blends the same way: half of the day's 0.6 and half of white make 0.8.
  EXPECT_FLOAT_EQ(colour[0], 0.8f);
  float overrideColour[3];
  EXPECT_FLOAT_EQ(GetLightOverrideBlend(overrideColour), 0.5f);
  EXPECT_EQ(overrideColour[1], 1.0f);
  for (int i = 0; i < 16; ++i) UpdateDayNightCycle(frame);
  EXPECT_FLOAT_EQ(GetDayNightView().overrideBlend, 0.0f) << "after two seconds";
  UpdateDayNightCycle(frame);
  EXPECT_FLOAT_EQ(GetDayNightView().overrideBlend, 0.0f) << "and no lower";
}

// ---- light direction and colours on techniques -----------------------------------------------------

TEST_F(DayNight, TheLightAngleTurnsTheWorldDirectionAboutTheVertical) {
  UpdateDayNightCycle(0);
  const DayNightView v = GetDayNightView();
  // The three components form a vector of length 1, apart from rounding.
  EXPECT_NEAR(v.worldLightDir[0], 0.643f, 1e-3);
  EXPECT_NEAR(v.worldLightDir[1], -0.492f, 1e-3);
  EXPECT_NEAR(v.worldLightDir[2], 0.587f, 1e-3);

  TestTechnique object;
  // SetLightAngle takes no technique and writes to the current one, so the object's technique must
  // be made current first.
  SetShaderTechnique(object.technique());
  SetLightAngle(0);
  const std::vector<float> world = object.value(SHADER_PARAM_OBJECT_LIGHT_DIR);
  ASSERT_EQ(world.size(), 4u);
  for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(world[i], v.worldLightDir[i]);
  EXPECT_EQ(object.value(SHADER_PARAM_LIGHT_COLOUR), (std::vector<float>{0.2f, 0.2f, 0.2f, 0}));
  EXPECT_EQ(object.value(SHADER_PARAM_AMBIENT_COLOUR), (std::vector<float>{0.6f, 0.6f, 0.6f, 0}));
  EXPECT_EQ(object.value(SHADER_PARAM_OUTLYING_COLOUR), (std::vector<float>{0.78f, 0.78f, 0.78f, 0}));

  SetLightAngle(static_cast<float>(M_PI / 2));
  const std::vector<float> turned = object.value(SHADER_PARAM_OBJECT_LIGHT_DIR);
  // A quarter turn takes (x, y) to (-y, x), here from about (0.643, -0.492) to (0.492, 0.643), and
  // leaves the vertical part as it is.
  EXPECT_NEAR(turned[0], -world[1], 1e-6);
  EXPECT_NEAR(turned[1], world[0], 1e-6);
  EXPECT_FLOAT_EQ(turned[2], world[2]);
  EXPECT_EQ(turned[3], 0.0f);

  // Another technique gets the last object's direction again.
  TestTechnique shadow;
  // The direction of the last object is remembered between calls, so what this technique receives
  // depends on the SetLightAngle call before it.
  ApplyLightToTechnique(shadow.technique());
  EXPECT_EQ(shadow.value(SHADER_PARAM_OBJECT_LIGHT_DIR), turned);
  EXPECT_EQ(shadow.value(SHADER_PARAM_LIGHT_COLOUR), (std::vector<float>{0.2f, 0.2f, 0.2f, 0}));
}

TEST_F(DayNight, AnObjectMatrixTakesTheDirectionIntoObjectSpaceWithoutItsScale) {
  UpdateDayNightCycle(0);
  const DayNightView v = GetDayNightView();
  TestTechnique object;
  SetShaderTechnique(object.technique());
  // A quarter turn about the vertical at scale 3: rows (0, 3, 0), (-3, 0, 0), (0, 0, 3).
  const float rotation[9] = {0, 3, 0, -3, 0, 0, 0, 0, 3};
  // Each component is a matrix row times the world direction, with the scale divided out. Row 0
  // gives 3 * y / 3 = y, row 1 gives -x and row 2 gives z, so the result is about (-0.492, -0.643,
  // 0.587). Without that division every component would be three times too large.
  SetObjectLightFromMatrix(rotation);
  const std::vector<float> d = object.value(SHADER_PARAM_OBJECT_LIGHT_DIR);
  ASSERT_EQ(d.size(), 4u);
  EXPECT_NEAR(d[0], v.worldLightDir[1], 1e-6);
  EXPECT_NEAR(d[1], -v.worldLightDir[0], 1e-6);
  EXPECT_NEAR(d[2], v.worldLightDir[2], 1e-6);
  // A degenerate matrix gives a zero direction, not a division by zero.
  const float zero[9] = {};
  SetObjectLightFromMatrix(zero);
  for (float c : object.value(SHADER_PARAM_OBJECT_LIGHT_DIR)) EXPECT_EQ(c, 0.0f);
}

// ---- the per-object setters ------------------------------------------------------------------------

TEST_F(DayNight, SettersReachTheGivenTheCurrentOrTheirOwnTechniqueAndSkipAbsentParameters) {
  TestTechnique land, abode, current, given;
  // Built without a Tint2 parameter, for the case where a setter meets a technique that lacks one.
  TestTechnique untinted({SHADER_PARAM_TINT2});
  gTerrainTechniques.land = land.ref();
  gTerrainTechniques.abode = abode.ref();

  DataChunkSet(LAYER_BEAUTY, 10, 20, 0.75f);
  DataChunkSet(LAYER_INFLUENCE, 10, 20, 0.4f);
  float beauty = -1, blight = -1;
  // Without a technique the values go to the land technique, and the beauty and blight found at
  // the cell come back through the two pointers.
  SetLandShaderParams(nullptr, 10, 20, &beauty, &blight);
  EXPECT_FLOAT_EQ(beauty, DataChunkGet(LAYER_BEAUTY, 10, 20));
  EXPECT_FLOAT_EQ(blight, GetLandBlight(10, 20));
  // The mood is beauty minus blight, raised by 0.5.
  EXPECT_FLOAT_EQ(land.first(SHADER_PARAM_LAND_MOOD), 0.75f - blight + 0.5f);
  const float influence = DataChunkGet(LAYER_INFLUENCE, 10, 20);  // the grid keeps a byte
  EXPECT_NEAR(influence, 0.4f, 1.0f / 128);
  EXPECT_FLOAT_EQ(land.first(SHADER_PARAM_OBJECT_INFLUENCE), influence);
  // A given technique is used in place of the land's, and both result pointers may be null.
  SetLandShaderParams(given.technique(), 10, 20, nullptr, nullptr);
  EXPECT_FLOAT_EQ(given.first(SHADER_PARAM_OBJECT_INFLUENCE), influence);
  ResetObjectInfluence(nullptr);
  EXPECT_FLOAT_EQ(land.first(SHADER_PARAM_OBJECT_INFLUENCE), 1.0f);

  // This setter takes no technique and writes to the abode's, whichever one is current.
  SetBeautifyScale(0.3f);
  EXPECT_FLOAT_EQ(abode.first(SHADER_PARAM_BEAUTIFY_SCALE), 0.3f);
  SetShadowState(given.technique(), 2.0f);
  EXPECT_FLOAT_EQ(given.first(SHADER_PARAM_SHADOW_STATE), 2.0f);

  // Nothing is current yet: the current-technique setters change nothing.
  SetShaderAlpha(0.5f, nullptr);
  SetShaderTime();
  EXPECT_FALSE(current.wasSet(SHADER_PARAM_ALPHA));

  SetShaderTechnique(current.technique());
  SetShaderAlpha(0.5f, nullptr);
  // The given technique takes 0.25 while the current one keeps its 0.5, so the call does not fall
  // through to both.
  SetShaderAlpha(0.25f, given.technique());
  EXPECT_FLOAT_EQ(current.first(SHADER_PARAM_ALPHA), 0.5f);
  EXPECT_FLOAT_EQ(given.first(SHADER_PARAM_ALPHA), 0.25f);
  SetShaderTemperature(-3.0f);
  EXPECT_FLOAT_EQ(current.first(SHADER_PARAM_TEMPERATURE), -3.0f);
  const float up[3] = {0, 0, 1};
  SetAdditionalDirection(up);
  // Three floats go in and the fourth component of the parameter is filled with 0.
  EXPECT_EQ(current.value(SHADER_PARAM_ADDITIONAL_DIRECTION), (std::vector<float>{0, 0, 1, 0}));
  // Moves the game clock on before the time is set again and compared with GetGameTime().
  world().advance(2500);
  SetShaderTime();
  EXPECT_FLOAT_EQ(current.first(SHADER_PARAM_TIME), GetGameTime());

  G->cameraPosition[0] = 100;
  G->cameraPosition[1] = 200;
  G->cameraPosition[2] = 30;
  FogDistanceMax = 4.0f;
  SetFogParams(nullptr);
  // The first three values are the camera's position, the fourth is one over the square of the fog
  // distance: 1 / (4 * 4).
  EXPECT_EQ(current.value(SHADER_PARAM_FOG_INFO), (std::vector<float>{100, 200, 30, 1.0f / 16}));
  EXPECT_EQ(current.value(SHADER_PARAM_FOG_INFO2), (std::vector<float>{0.8f, 0.9f, 1.0f, 0.6f}));

  const float tint[4] = {1, 0.5f, 0.25f, 1};
  const float tint2[4] = {0, 1, 0, 1};
  SetShaderTechnique(untinted.technique());
  // The absent Tint2 must not keep the first tint from being set.
  SetShaderTints(tint, tint2);
  EXPECT_EQ(untinted.value(SHADER_PARAM_TINT), (std::vector<float>{1, 0.5f, 0.25f, 1}));
  EXPECT_EQ(untinted.ref()->params[SHADER_PARAM_TINT2], nullptr) << "the technique has no Tint2 to set";
  SetShaderTechnique(current.technique());
  // The other way round: this technique has a Tint2, but a null second tint leaves it untouched.
  SetShaderTints(tint, nullptr);
  EXPECT_FALSE(current.wasSet(SHADER_PARAM_TINT2));
}

TEST_F(DayNight, TheTempleEffectBecomesCurrentWithItsTextureAndValues) {
  const float location[4] = {300, 400, 6, 1};
  // The temple technique is not bound yet, so the call must not make anything current.
  SetTempleEffectParams(nullptr, 0.5f, 40.0f, location);  // no technique: nothing happens
  EXPECT_EQ(CurrentShaderTechnique(), nullptr);

  TestTechnique temple;
  gTerrainTechniques.templeEffect = temple.ref();
  SetTempleEffectParams(nullptr, 0.5f, 40.0f, location);
  // Unlike the setters above, this one makes its technique current, so later calls that use the
  // current technique write to the temple's.
  EXPECT_EQ(CurrentShaderTechnique(), temple.technique());
  EXPECT_FLOAT_EQ(temple.first(SHADER_PARAM_TEMPLE_EFFECT_TIME), 0.5f);
  EXPECT_FLOAT_EQ(temple.first(SHADER_PARAM_TEMPLE_EFFECT_RADIUS), 40.0f);
  EXPECT_EQ(temple.value(SHADER_PARAM_TEMPLE_LOCATION), (std::vector<float>{300, 400, 6, 1}));
  EXPECT_TRUE(temple.wasSet(SHADER_PARAM_TIME));
}

TEST_F(DayNight, AParameterTakesWhatItsTypeHoldsAndAShortValueIsPaddedNotReadPast) {
  float stored[16] = {};
  CQxGxShaderParam p{};
  p.count = 1;
  p.values = stored;
  struct Case {
    uint32_t type;
    int32_t given;
    std::vector<float> kept;
  };
  const float values[4] = {0.5f, 0.25f, 0.125f, 2.0f};
  // A vector given one float gets zeroes for the other three, a single float takes only the first
  // of four, and a matrix given just four floats is not written at all.
  for (const Case& c : {Case{QX_SHADER_VEC4, 1, {0.5f, 0, 0, 0}}, Case{QX_SHADER_VEC4, 4, {0.5f, 0.25f, 0.125f, 2}},
                        Case{QX_SHADER_FLOAT, 4, {0.5f, -1, -1, -1}}, Case{QX_SHADER_MAT4, 4, {-1, -1, -1, -1}}}) {
    SCOPED_TRACE(c.type);
    // The -1 marks slots that were left alone and tells them from slots padded with 0.
    for (float& f : stored) f = -1;
    p.type = c.type;
    SetShaderParamValues(&p, values, c.given);
    EXPECT_EQ(std::vector<float>(stored, stored + 4), c.kept);
  }
  // A null parameter is accepted and ignored, which lets callers pass on one that a technique does
  // not have.
  SetShaderParamValues(nullptr, values, 4);
  p.values = nullptr;
}

// ---- effect scripts' placeholders --------------------------------------------------------------------

TEST_F(DayNight, EffectPlaceholdersGiveTheGameTimeTheDayFractionOrARandom) {
  unlockCycle();
  G->timeOfDay = 3.5f;
  UpdateDayNightCycle(0);
  world().advance(4000);
  // Numbers that are not one of the placeholders give 0, whether small or very large.
  EXPECT_EQ(GetEffectVariable(5.0f), 0.0f);
  EXPECT_EQ(GetEffectVariable(1.5e23f), 0.0f);
  // The placeholder gives the share of the whole cycle gone by, 3.5 / 7 = 0.5. It is not the
  // phase-based day fraction, which is already 0.75 at dusk, clock 3.25.
  EXPECT_FLOAT_EQ(GetEffectVariable(EFFECT_VARIABLE_DAY_FRACTION), 0.5f);
  EXPECT_FLOAT_EQ(GetEffectVariable(EFFECT_VARIABLE_GAME_TIME), GetGameTime());
  // A random value cannot be compared with a fixed number, so twenty draws are checked against the
  // range, both ends included.
  for (int i = 0; i < 20; ++i) {
    const float r = GetEffectVariable(EFFECT_VARIABLE_RANDOM);
    EXPECT_GE(r, 0.0f);
    EXPECT_LE(r, 1.0f);
  }
}

}  // namespace
