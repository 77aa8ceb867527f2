// The particle registry: loading under keys (a second load reads nothing without the reload mode,
// with it every template goes first; a 65th distinct system and a damaged file are refused and
// change nothing), the live table (reuse of a stopped instance, the 513th instance in place of the
// smallest stamp), starting with a start time, the emitter calls, tinting with the global blend,
// the wind's turn, a zero frame time before a render, drawing off, the debug display and the
// unload calls.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "frame/game_log.h"
#include "frame/tunables.h"
#include "frame/world.h"
#include "graphics/material.h"
#include "graphics/texture.h"
#include "support/particle_world.h"
#include "terrain/wind.h"

namespace {

using testsupport::g_particleDraws;

// Fixture for the registry tests. The two helpers below keep each test to the names and flags it
// cares about; the place given to every started instance is fixed, and the wind test depends on
// that.
class Particles : public testsupport::ParticleWorld {
 protected:
  // Looks the template up by name on every call, so it still works after a reload has replaced the
  // templates. A name that isn't loaded gives handle 0, and starting handle 0 returns 0, which is
  // why callers compare the result with 0. The x and y of 10 and 20 are sampled again in the wind
  // test; change them together.
  uint32_t start(const char* name = "fire", float startTime = 0, bool restart = false, bool wind = false) {
    const float at[3] = {10, 20, 0};
    return StartParticleEmitter(FindParticleEmitter(name), at, 1.0f, startTime, false, restart, wind);
  }
  // The smallest tree that loads: one emitter with one particle type. The caller picks the
  // emitter's name, so a later lookup of that name tells whether this tree was really read.
  static ptc::WriteNode puffTree(const char* name) {
    return testsupport::MakeFolder(
        "", false, {testsupport::MakeEmitter(name, 1000, 0xFFFFFFFFu, {testsupport::MakeType("p", false, 10, 1, 1, 1)})});
  }
};

// ---- loading ------------------------------------------------------------------------------------

TEST_F(Particles, ASecondLoadReadsNothingWithoutTheReloadModeAndUnloadsEveryTemplateWithIt) {
  ASSERT_EQ(loadDemo(), 0);
  const uint32_t fire = FindParticleEmitter("fire");
  ASSERT_NE(fire, 0u);
  const int32_t emitters = manager().OrderCount();
  EXPECT_EQ(emitters, 2);
  EXPECT_FALSE(ShouldLoadParticleSystem(0xD3E0));
  // The same key again, even with other data: nothing is read.
  EXPECT_EQ(load(0xD3E0, puffTree("other"), 0x5555), 0);
  // The skipped load returns 0 as well, the place the key already holds, so the return value can't
  // show that nothing was read. The unchanged count and the missing "other" do.
  EXPECT_EQ(manager().OrderCount(), emitters);
  EXPECT_EQ(FindParticleEmitter("other"), 0u);

  ASSERT_EQ(load(0xB0B, puffTree("puff"), 0xB0B), 1);
  EXPECT_EQ(GetLastLoadedParticleSystem(), 1);
  ASSERT_NE(start("puff"), 0u);
  EXPECT_EQ(ParticleSystemEmitterCount(0xB0B), 2) << "the template and its instance";
  // The demo's two templates, "fire" and "glow". The running "puff" belongs to another system and
  // isn't counted.
  EXPECT_EQ(CountSystemEmitters(FindParticleEmitter("fire")), 2);

  SetParticleReloadMode(true);
  EXPECT_TRUE(ShouldLoadParticleSystem(0xD3E0));
  ASSERT_EQ(loadDemo(), 0) << "the same image loads again: its first open was closed";
  EXPECT_EQ(FindParticleEmitter("puff"), 0u) << "every template went first";
  EXPECT_EQ(GetParticleLiveCount(), 0) << "and every instance";
  EXPECT_NE(FindParticleEmitter("fire"), 0u);
  EXPECT_EQ(manager().OrderCount(), emitters);
  // A key found in the list doesn't mean that its templates are loaded: "puff" is gone here, yet
  // its key still answers with place 1.
  EXPECT_EQ(FindParticleSystem(0xB0B), 1) << "the other key keeps its place";
}

TEST_F(Particles, ASixtyFifthDistinctSystemIsRefusedWithALogLine) {
  // Opened ahead of the loads so that the refusal's line lands in this log. The clock's
  // milliseconds are divided down to seconds.
  LogOpen(static_cast<uint64_t>(world().utcMs() / 1000));
  // Keys 1 to 64 take places 0 to 63, hence key - 1. All of them name their emitter "p", so the
  // limit counts distinct keys and equal emitter names don't collide.
  for (uint32_t key = 1; key <= PARTICLE_SYSTEM_KEYS; ++key) ASSERT_EQ(load(key, puffTree("p"), key), int32_t(key - 1));
  EXPECT_EQ(load(1000, puffTree("late"), 1000), -1);
  EXPECT_EQ(FindParticleEmitter("late"), 0u);
  EXPECT_EQ(FindParticleSystem(1000), -1);
  EXPECT_EQ(load(64, puffTree("p"), 64), 63) << "a loaded key still answers";
  LogClose();
  // Key 1000 is 3e8 in hexadecimal, padded to eight digits.
  EXPECT_NE(world().logText().find("Particle system 000003e8 refused: the key list holds 64"), std::string::npos);
}

TEST_F(Particles, ADamagedFileIsRefusedAndLosesNothing) {
  ASSERT_EQ(loadDemo(), 0);
  const uint32_t fire = FindParticleEmitter("fire");
  const uint32_t instance = start();
  ptc::Vec<uint8_t> damaged = ptc::WriteFile(testsupport::DemoTree(), ptc::WriteOptions{0x777, 1});
  // The first half stays intact, so the start of the file reads normally and the damage lies
  // further on.
  damaged.resize(damaged.size() / 2);
  for (bool reload : {false, true}) {
    SetParticleReloadMode(reload);
    EXPECT_FALSE(LoadParticleSystem(0xBAD, damaged.data(), static_cast<uint32_t>(damaged.size())));
    // A loaded key reads nothing without the reload mode; with it the damage is found first.
    EXPECT_EQ(LoadParticleSystem(0xD3E0, damaged.data(), 3u), !reload);
    EXPECT_EQ(FindParticleSystem(0xBAD), -1);
    // The same handle, not merely the same name: the templates were never unloaded and loaded
    // again. In reload mode this needs the file to be checked before the unloading starts.
    EXPECT_EQ(FindParticleEmitter("fire"), fire) << "reload " << reload << ": the loaded system stays";
    EXPECT_TRUE(IsParticleEmitterAlive(instance));
  }
}

// ---- the live table -----------------------------------------------------------------------------

TEST_F(Particles, AStoppedInstanceIsReusedAndThe513thTakesTheSmallestStamp) {
  ASSERT_EQ(loadDemo(), 0);
  const uint32_t first = start();
  KillParticleEmitter(first);
  EXPECT_EQ(start(), first) << "the stopped instance of the template is taken as it is";
  EXPECT_EQ(GetParticleLiveCount(), 1);
  // Reuse keeps stamp 0, so this instance still counts as the oldest although it was started last.
  // The replacement further down relies on it.
  EXPECT_EQ(GetParticleLiveEntry(0)->stamp, 0u) << "its stamp is not renewed";
  KillParticleEmitter(first);
  EXPECT_NE(start("glow"), first) << "another template's stopped instance is not";
  EXPECT_EQ(GetParticleLiveCount(), 2);

  while (GetParticleLiveCount() < PARTICLE_LIVE_ENTRIES) ASSERT_NE(start("glow"), 0u);
  // Entry 0 holds the stopped "fire": reused rather than replaced.
  EXPECT_EQ(start(), first);
  EXPECT_EQ(GetParticleLiveCount(), PARTICLE_LIVE_ENTRIES);
  // Remembered now, because the second replacement below deletes this instance and overwrites its
  // entry.
  const uint32_t next = GetParticleLiveEntry(1)->instance;
  // Every entry runs: the 513th instance takes the entry of the smallest stamp, entry 0's.
  const uint32_t replacing = start("glow");
  ASSERT_NE(replacing, 0u);
  EXPECT_EQ(GetParticleLiveCount(), PARTICLE_LIVE_ENTRIES);
  EXPECT_EQ(GetParticleLiveEntry(0)->instance, replacing);
  // The 512 entries took stamps 0 to 511 and the reuses took none, so the next stamp is 512.
  EXPECT_EQ(GetParticleLiveEntry(0)->stamp, static_cast<uint32_t>(PARTICLE_LIVE_ENTRIES));
  EXPECT_EQ(manager().Get(first), nullptr) << "its instance was deleted first";
  // Entry 0 now carries stamp 512, which leaves entry 1's stamp 1 as the smallest.
  EXPECT_EQ(start("glow"), GetParticleLiveEntry(1)->instance);
  EXPECT_EQ(manager().Get(next), nullptr) << "the next smallest stamp was entry 1's";
}

TEST_F(Particles, AStartTimeAdvancesTheNewInstanceBeforeItsFirstFrame) {
  ASSERT_EQ(loadDemo(), 0);
  const uint32_t h = start("fire", 2.5f);
  // No update has run yet, so the 2.5 seconds were simulated inside the start call itself.
  EXPECT_EQ(PtkEmitterTimeMs(h), 2500u);
  EXPECT_GT(PtkEmitterParticleCount(h), 0);
  // The first "fire" is still running and can't be reused, so this is a new instance with its
  // clock at zero.
  EXPECT_EQ(PtkEmitterTimeMs(start("fire")), 0u);
  // Entry 0 gives ~0, which is -1. Instances are therefore negative and templates zero or more, so
  // the sign tells them apart.
  EXPECT_EQ(PtkEmitterGetUser(h), ~0) << "an instance carries the complement of its entry";
  EXPECT_GE(PtkEmitterGetUser(FindParticleEmitter("fire")), 0);
}

TEST_F(Particles, TheEmitterCallsChangeWhatIsAlive) {
  ASSERT_EQ(loadDemo(), 0);
  const uint32_t h = start();
  EXPECT_TRUE(IsParticleEmitterAlive(h));
  EXPECT_TRUE(PtkEmitterGetInfinite(h)) << "the file's infinite flag";
  // Lets some particles be born, so that the stop below has living ones to leave behind.
  UpdateParticles(0.5f);
  EXPECT_EQ(StopParticleEmitter(h), 1);
  EXPECT_FALSE(IsParticleEmitterAlive(h)) << "interrupted";
  EXPECT_FALSE(PtkEmitterGetInfinite(h));
  EXPECT_GT(PtkEmitterParticleCount(h), 0) << "the living particles finish";
  RestartParticleEmitter(h);
  EXPECT_TRUE(IsParticleEmitterAlive(h));
  KillParticleEmitter(h);
  EXPECT_FALSE(IsParticleEmitterAlive(h));
  // Unlike a stop, a kill removes the living particles at once.
  EXPECT_EQ(PtkEmitterParticleCount(h), 0);

  // With the restart flag a stopped instance plays again at the next update, until a kill.
  const uint32_t looping = start("glow", 0, true);
  for (int i = 0; i < 40; ++i) UpdateParticles(0.1f);
  EXPECT_TRUE(IsParticleEmitterAlive(looping));
  EXPECT_EQ(manager().Get(looping)->state, MP_EMITTER_UPDATING);
  KillParticleEmitter(looping);
  // A restart would happen in an update, so one has to run before the check can show that the kill
  // ended the looping.
  UpdateParticles(0.1f);
  EXPECT_FALSE(IsParticleEmitterAlive(looping));

  const float to[3] = {1, 2, 3};
  // A killed instance keeps its handle and can still be moved and scaled.
  MoveParticleEmitter(looping, to);
  SetParticleEmitterScale(looping, 2.0f);
  float got[3];
  PtkEmitterGetPosition(looping, got);
  EXPECT_EQ(got[2], 3.0f);
  EXPECT_EQ(PtkEmitterGetScale(looping), 2.0f);
  // Unknown and zero handles do nothing.
  for (uint32_t none : {0u, 9999u}) {
    EXPECT_FALSE(IsParticleEmitterAlive(none));
    EXPECT_EQ(StopParticleEmitter(none), 0);
    KillParticleEmitter(none);
    MoveParticleEmitter(none, to);
    EXPECT_EQ(CountSystemEmitters(none), 0);
  }
  EXPECT_EQ(StartParticleEmitter(0, to, 1, 0, false, false, false), 0u);
}

TEST_F(Particles, ATintMultipliesTheTemplateColourAndTheGlobalBlendPullsItHalfway) {
  ASSERT_EQ(loadDemo(), 0);
  const uint32_t h = start();
  UpdateParticles(0.5f);
  RenderParticles();
  ASSERT_FALSE(g_particleDraws.empty());
  // "fire" is 0xFF2080FF: red FF, green 80, blue 20.
  EXPECT_EQ(std::vector<uint8_t>(g_particleDraws[0].colours.begin(), g_particleDraws[0].colours.begin() + 3),
            (std::vector<uint8_t>{0xFF, 0x80, 0x20}));
  SetParticleEmitterTint(h, 0xFF0000FFu, 0.0f);
  SetParticleTintBlend(0.0f, 0.0f, 1.0f, 1.0f);  // blue, all the way
  g_particleDraws.clear();
  // A render draws only after an update; this one is short so that the particles hardly age.
  UpdateParticles(0.01f);
  RenderParticles();
  ASSERT_FALSE(g_particleDraws.empty());
  // Strength (0 x 0 + 1 x 0.5) x 100: halfway from the file's colour to the blend colour.
  const std::vector<uint8_t> rgb(g_particleDraws[0].colours.begin(), g_particleDraws[0].colours.begin() + 3);
  // Halfway from 255, 128 and 32 towards 0, 0 and 254 gives about 127, 64 and 143. The tolerance
  // of 2 covers rounding.
  EXPECT_NEAR(rgb[0], 0xFF / 2, 2);
  EXPECT_NEAR(rgb[1], 0x80 / 2, 2);
  EXPECT_NEAR(rgb[2], (0x20 + 0xFE) / 2, 2);
}

TEST_F(Particles, AWindEmitterTurnsToTheWindAtItsPlace) {
  ASSERT_TRUE(WorldCreate());
  SetConstant("PREDOM_WIND_X", 0.6f);
  SetConstant("PREDOM_WIND_Y", -0.8f);
  InitWind();
  ASSERT_EQ(loadDemo(), 0);
  const uint32_t blown = start("fire", 0, false, true);
  const uint32_t still = start("fire", 0, false, false);
  UpdateParticles(0.1f);
  float direction[2], strength;
  // Sampled at the x and y where start() places its emitters.
  GetWindAt(direction, 10, 20, &strength);
  const float expected = std::atan2(direction[1], direction[0]);
  // Zero is also the direction of an emitter that never turned, so a zero here would let the next
  // check pass without any turn.
  ASSERT_NE(expected, 0.0f);
  EXPECT_FLOAT_EQ(PtkEmitterGetDirection(blown), expected);
  EXPECT_FALSE(PtkEmitterGetOptions(blown)) << "the options are set on and off around the turn";
  EXPECT_EQ(PtkEmitterGetDirection(still), 0.0f);
}

// ---- the frame ----------------------------------------------------------------------------------

TEST_F(Particles, AZeroFrameTimeLeavesTheEmittersButStillLetsTheNextRenderDraw) {
  ASSERT_EQ(loadDemo(), 0);
  const uint32_t h = start();
  UpdateParticles(0.3f);
  RenderParticles();
  const size_t draws = g_particleDraws.size();
  ASSERT_GT(draws, 0u);
  RenderParticles();
  EXPECT_EQ(g_particleDraws.size(), draws) << "one render for each update";
  const uint32_t time = PtkEmitterTimeMs(h);
  UpdateParticles(0.0f);
  EXPECT_EQ(PtkEmitterTimeMs(h), time);
  RenderParticles();
  // Exactly double: the zero-time update allowed one more render, and that render drew the same
  // batches again.
  EXPECT_EQ(g_particleDraws.size(), 2 * draws);
  EXPECT_EQ(GetParticleLockDepth(), 0);
}

TEST_F(Particles, WithDrawingOffTheUpdateRunsAndNothingIsDrawn) {
  ASSERT_EQ(loadDemo(), 0);
  const uint32_t h = start();
  // Switched off after the start, so only the update and the render run without drawing.
  QxGx().hardware = false;
  UpdateParticles(0.5f);
  RenderParticles();
  EXPECT_EQ(PtkEmitterTimeMs(h), 500u);
  EXPECT_GT(PtkEmitterParticleCount(h), 0);
  EXPECT_TRUE(g_particleDraws.empty());
}

TEST_F(Particles, TheDebugDisplayDrawsWithItsFlatMaterial) {
  ASSERT_EQ(loadDemo(), 0);
  start();
  SetParticleDebugDisplay(5);
  CQxMaterial* debug = ParticleDebugMaterial();
  ASSERT_NE(debug, nullptr);
  // This pointer is read again after the display mode changes, so that check also needs the texel
  // storage to stay where it is.
  const uint8_t* texel = debug->textures[0]->image.GetTexels();
  // Mode 5 is binary 101 and lights red and blue; mode 2 below is binary 010 and lights green
  // alone.
  EXPECT_EQ(std::vector<uint8_t>(texel, texel + 4), (std::vector<uint8_t>{0xFC, 0, 0xFC, 0xFF}));
  UpdateParticles(0.3f);
  RenderParticles();
  ASSERT_FALSE(g_particleDraws.empty());
  for (const testsupport::ParticleDraw& d : g_particleDraws) EXPECT_EQ(d.material, debug);
  SetParticleDebugDisplay(2);
  EXPECT_EQ(ParticleDebugMaterial(), debug) << "updated in place";
  EXPECT_EQ(std::vector<uint8_t>(texel, texel + 4), (std::vector<uint8_t>{0, 0xFC, 0, 0xFF}));
  SetParticleDebugDisplay(0);
  EXPECT_EQ(ParticleDebugMaterial(), nullptr);
  g_particleDraws.clear();
  UpdateParticles(0.1f);
  RenderParticles();
  ASSERT_FALSE(g_particleDraws.empty());
  EXPECT_NE(g_particleDraws[0].material, debug);
  DrawParticleEmitterList();  // the overlay reads the table without changing it
  EXPECT_EQ(GetParticleLiveCount(), 1);
}

TEST_F(Particles, UnloadingEverythingLetsTheSameFilesLoadAgain) {
  ASSERT_EQ(loadDemo(), 0);
  start();
  // -1 stands for every system; the instances go along with the templates.
  UnloadParticleSystem(-1);
  EXPECT_EQ(manager().OrderCount(), 0);
  EXPECT_EQ(GetParticleLiveCount(), 0);
  EXPECT_EQ(PtkFileFirst(), 0) << "no file stays open";
  EXPECT_EQ(GetParticleLockDepth(), 0);
  // In reload mode the files are read even if their key is still listed.
  SetParticleReloadMode(true);
  ASSERT_EQ(loadDemo(), 0);
  EXPECT_NE(start(), 0u);
}

}  // namespace
