// The boot on the test world: the game services and the preparations, the numbered steps with
// what each loads and starts, a headless boot of the demo folder frame by frame through the gate,
// the booted world of the test harness, and the shutdown.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <cstring>
#include <string>
#include <vector>

#include "frame/boot_data.h"
#include "app/boot_steps.h"
#include "frame/boot_results.h"
#include "frame/dev_link.h"
#include "input/camera.h"
#include "level/level_content.h"
#include "level/level_start.h"
#include "frame/day_night.h"
#include "render/clouds.h"
#include "render/effect_attachments.h"
#include "render/terrain_passes.h"
#include "terrain/dynamic_water.h"
#include "terrain/influence_areas.h"
#include "terrain/swamps.h"
#include "terrain/wind.h"
#include "terrain/landsculpt.h"
#include "frame/data_tables.h"
#include "frame/game_log.h"
#include "app/game_main.h"
#include "frame/frame_state.h"
#include "frame/resource_tables.h"
#include "input/keyboard_state.h"
#include "app/splash.h"
#include "frame/svc_hud.h"
#include "frame/world.h"
#include "multiplayer/session.h"
#include "graphics/texture.h"
#include "online/analytics.h"
#include "save/save_file.h"
#include "support/demo_data.h"
#include "render/particles.h"
#include "support/test_world.h"
#include "support/vfx_scripts.h"
#include "util/hash.h"

namespace {

// Drives the boot from several entry points: whole frames after a real start-up, the splash gate
// alone, the numbered steps called one by one, and a ready booted world for the shutdown. The
// tests read the outcome from the recorded debug lines, the names of the faked calls and the
// game's global state. Since those recordings build up, a test clears them just before the part it
// measures. Tests that skip the start-up create the world themselves first, and the fixture shuts
// the game down only when its own start-up ran.
class Boot : public testsupport::GameTest {
 protected:
  void TearDown() override {
    if (started_) GameShutdown();
  }
  // argc counts only the name, while the array ends in the null pointer that argv conventionally
  // carries. The name sits in a std::string because argv needs writable characters. The flag is
  // set last, so TearDown calls GameShutdown only after GameStartUp has returned.
  void startUp() {
    std::string name = "Varnok";
    char* argv[] = {name.data(), nullptr};
    GameStartUp(1, argv);
    started_ = true;
  }
  // The step numbers printed so far, in order.
  std::vector<int> printedSteps() const {
    std::vector<int> steps;
    // Lines of other kinds fail the scan and are skipped. For example, "InitialiseDataStep 44
    // [previous step 0ms] fm:" adds 44.
    for (const std::string& line : world().debugLines()) {
      int step = -1;
      if (std::sscanf(line.c_str(), "InitialiseDataStep %d [previous step", &step) == 1) steps.push_back(step);
    }
    return steps;
  }
  // The test world has no window extension for the frame's title: that notice is the frame's.
  static bool anyErrorShown() {
    // rfind with position 0 can match only at the start of the string, so this is a prefix test
    // that does not search the rest of the event.
    for (const std::string& event : harness::g_events)
      if ((event.rfind("ErrorShow ", 0) == 0 || event.rfind("AssertShow ", 0) == 0) &&
          event.find("error loading extension") == std::string::npos)
        return true;
    return false;
  }
  // The cast lets the const helper printedSteps reach the base fixture's non-const world().
  testsupport::TestWorld& world() const { return const_cast<Boot*>(this)->GameTest::world(); }
  bool started_ = false;
};

// Both ends are included: Range(0, 3) gives 0, 1, 2, 3. When from is greater than to, the result
// is empty.
std::vector<int> Range(int from, int to) {
  std::vector<int> out;
  for (int i = from; i <= to; ++i) out.push_back(i);
  return out;
}

// ---- the running game's boot --------------------------------------------------------------------

TEST_F(Boot, TheDemoFolderBootsByFramesInsideTheHoldWindowAndTheWorldIsReleasedAt2Point5) {
  testsupport::CopyDemoData(world().folder().path());
  // The quit limit lies far above the 200 frames the loop below allows, so that loop's own bound
  // is reached first.
  world().quitAfterFrames(1000);
  startUp();
  // Without a sound engine or GL the start-up has its own reports; the boot must add none.
  harness::g_events.clear();
  // The running game registered the boot tables: every table read, no dialog.
  for (int t = 0; t < GetTableCount(); ++t) {
    const DataTable* table = GetTable(t);
    // A table may have no loaded flag, so the pointer is tested before it is read. MissionNames is
    // exempt from the check.
    if (table->loadedFlag && std::strcmp(table->name, "MissionNames") != 0) {
      EXPECT_EQ(*table->loadedFlag, 1) << table->name;
    }
  }
  EXPECT_FALSE(world().logText().find("Match not found for hardware") != std::string::npos);

  float bootClock = -1;
  int bootFrame = -1;
  int frames = 0;
  // The hook notes the splash clock and the frame count at the moment the boot starts the level's
  // interface. The counter grows only after GameFrame returns, so a call during the 16th frame
  // records 15.
  world().fakes().onCall("GuiLevelStart", [&] {
    bootClock = GetSplashView().clock;
    bootFrame = frames;
  });
  // The bound turns a boot that never releases the world into a failed assertion instead of an
  // endless loop.
  while (!IsWorldReleased() && frames < 200) {
    GameFrame();
    ++frames;
  }
  ASSERT_TRUE(IsWorldReleased());
  // The manifest step counts on once for every line of the demo's manifest.
  const std::vector<int> steps = printedSteps();
  ASSERT_FALSE(steps.empty());
  EXPECT_GT(steps.back(), BOOT_STEP_LAST) << "the demo has a manifest";
  // Comparing with the full range catches a skipped, repeated or misplaced step in one go,
  // whatever the length of the manifest.
  EXPECT_EQ(steps, Range(0, steps.back())) << "every step once, in one frame";
  EXPECT_GE(bootClock, SPLASH_HOLD_START);
  EXPECT_LE(bootClock, SPLASH_HOLD_END);
  // The release is seen only between frames, so the clock may be off by up to one frame of 1/30
  // second. At that rate 2.5 seconds take 75 frames, the lower limit checked next.
  EXPECT_NEAR(GetSplashView().clock, 2.5f, 1.0f / 30);
  EXPECT_GE(frames, 75);
  EXPECT_GT(frames - bootFrame, 50) << "the page held after the boot";
  EXPECT_TRUE(IsBootComplete());
  // The boot's textures are there, also the splash page's own.
  EXPECT_NE(GetBootTexture("sprites/Cursors.png"), nullptr);
  EXPECT_NE(GetBootTexture("SPRITES/terraindif1.tga"), nullptr) << "paths are found in any letter case";
  EXPECT_NE(GetSplashView().texture, nullptr);
  EXPECT_EQ(world().fakes().calls("BailOnInvites"), 1) << "the first level started once";
  EXPECT_FALSE(anyErrorShown()) << ::testing::PrintToString(harness::g_events);
  // The manifest's effect scripts find every particle file, emitter, texture and technique they name.
  EXPECT_TRUE(world().saw("Manifest read VFX/Scripts/FIR_FireSmall.txt"));
  // Every effect the world starts by name is in the demo, so collapses, hits, birds, swamps, gems
  // and totems are seen (only the debug line is left out).
  for (const char* script :
       {"SMO_ChimneySmokeRibbon", "DBR_HouseCollapse", "GOD_TotemBeam_Blue", "GOD_TotemBeam_Red", "scrubbling",
        "FOL_MiningStrike", "FOL_GemVapour", "FOL_SoulRising", "GOD_Beautify", "UI_TempleFlare", "VEG_TreeHit_Palm",
        "VEG_TreeHit_Deciduous", "VEG_TreeHit_Alpine", "DBR_RockHit", "DBR_RockTap", "MSC_Butterflies",
        "UI_TreasureCards_Spot", "MSC_Flies", "MSC_DecayVapours", "MSC_Crows", "MSC_Doves", "UI_BeliefBurstGas",
        "DBR_HouseChunkImpact", "DBR_HouseChunkTrail", "FIR_FireMedium", "FIR_FireLarge", "FIR_FireSmall",
        "FIR_GlowingRock", "FIR_Smoulder_Smoke", "MSC_FingerOfGodSmoke", "GOD_SwampFog", "GOD_SwampBubbles"})
    EXPECT_GE(GetBootVfx((std::string("VFX/Scripts/") + script + ".txt").c_str()), 1) << script;
  EXPECT_TRUE(world().saw("Manifest read VFX/Scripts/UI_LevelUpBurst.txt"));
  // Each leftover warning becomes a failure of its own, so the test report shows its text and not
  // just a count.
  for (int i = 0; i < WarningMessageCount(); ++i) ADD_FAILURE() << WarningMessageText(i);
  for (const std::string& line : world().debugLines()) {
    // The search is case-sensitive, hence one check for each spelling.
    EXPECT_EQ(line.find("unable to find"), std::string::npos) << line;
    EXPECT_EQ(line.find("Unable to find"), std::string::npos) << line;
  }

  world().clearDebugLines();
  // Once the boot is complete, a further call returns 1 and does no step, which the empty debug
  // output confirms.
  EXPECT_EQ(InitialiseDataStep(), 1);
  EXPECT_TRUE(world().debugLines().empty());
}

TEST_F(Boot, TheGateHoldsTheWorldBackAndEscapeSkipsToTheFadeOutOnlyOnceTheBootIsComplete) {
  ASSERT_TRUE(WorldCreate());
  PrepareBoot();
  InitKeyboardState();
  world().setKey(1, 3);  // Escape, pressed this frame
  HudManager hud;  // its frame shows by its question about the sprite dialogs
  gFrame.Hud = &hud;
  world().fakes().clear();
  EXPECT_EQ(UpdateBootGate(1.0f / 30), 1);
  // The HUD is a local of this test, so the global pointer is taken back before it can dangle. The
  // later gate calls run without a HUD.
  gFrame.Hud = nullptr;
  const std::vector<std::string> names = world().fakes().names();
  // Taking at most two names keeps the iterator inside the list. With one recorded name, the tail
  // is that one name and the comparison fails cleanly.
  const std::vector<std::string> tail(names.end() - std::min<size_t>(names.size(), 2), names.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"DrawSplashOverlay", "GetDialogFadeSum"}));
  EXPECT_LT(GetSplashView().clock, 0.1f) << "Escape before the boot is complete does nothing";
  // Moving the clock to 1.0 lets the next gate call run the whole boot. Escape is still down
  // during that call but does not skip yet; the call after it, which finds the boot complete,
  // jumps to the fade-out. The gate returns 1 while it holds the world back and 0 once it lets the
  // frame through.
  SetSplashClock(1.0f);
  UpdateBootGate(1.0f / 30);
  ASSERT_TRUE(IsBootComplete());
  EXPECT_FALSE(IsSplashInLastFadeOut());
  EXPECT_EQ(UpdateBootGate(1.0f / 30), 1);
  EXPECT_TRUE(IsSplashInLastFadeOut()) << "Escape skipped to the fade-out";
  world().fakes().clear();
  EXPECT_EQ(UpdateBootGate(1.0f / 30), 0);
  EXPECT_EQ(UpdateBootGate(1.0f / 30), 0);
  EXPECT_TRUE(world().fakes().names().empty()) << "a released world passes the gate at once";
}

// ---- the services, the steps and the shutdown ---------------------------------------------------

TEST_F(Boot, TheGameServicesStartInOrderAndTheDevelopmentLinkGetsHandlersButNoHost) {
  ASSERT_TRUE(WorldCreate());
  world().fakes().clear();
  InitGameServices();
  const std::vector<std::string> names = world().fakes().names();
  EXPECT_NE(std::find(names.begin(), names.end(), "RegisterSaveChunks"), names.end());
  // The effects' bone callbacks are in place: a tree offers no bone, with a warning.
  ClearWarningMessages();
  EXPECT_EQ(ResolveVfxBone(2, "Tree", 0, "branch"), 0u);
  ASSERT_EQ(WarningMessageCount(), 1);
  EXPECT_STREQ(WarningMessageText(0), "Illegal attachment bone branch");
  EXPECT_GT(GetTableCount(), 40) << "the boot tables are registered";
  // The link has its text handler (a camera nudge reaches the camera) but no host.
  EXPECT_EQ(IsDevLinkConnected(), -1);
  const uint8_t nudge[] = {5, 0, 0, 1, 1};
  // The focus is saved before the message is fed in, because the check is for a move of 0.2
  // relative to it.
  const float focusX = G->cameraFocusX;
  EXPECT_TRUE(DevLinkFeed(nudge, sizeof nudge));
  EXPECT_FLOAT_EQ(G->cameraFocusX, focusX - 0.2f);
  EXPECT_TRUE(GetCloudView().placed) << "the first clouds are placed with the services";
  char report[] = "Assertion Failed: posioning";
  EXPECT_NE(LogFilterMatch(report, nullptr), LOG_VERDICT_NO_MATCH) << "the filter line is in place";
}

TEST_F(Boot, EachStepRunsItsWorkOnceAndTheManifestStepEndsTheBoot) {
  ASSERT_TRUE(WorldCreate());
  testsupport::ServedVfxScripts served;
  std::vector<std::string> calls;
  int step = 0;
  // The loop stops short of BOOT_STEP_LAST, so the manifest step can be run and checked on its own
  // further down.
  for (; step < BOOT_STEP_LAST; ++step) {
    world().fakes().clear();
    // The served paths pile up over all steps, unlike the fakes, which are cleared for each one.
    // Remembering the old size assigns only the new paths to this step: four new ones in step 36
    // add "36 LoadVfxScript" four times.
    const size_t scriptsBefore = served.paths.size();
    EXPECT_EQ(InitialiseDataStep(), 0);
    for (const std::string& n : world().fakes().names()) calls.push_back(std::to_string(step) + " " + n);
    for (size_t i = scriptsBefore; i < served.paths.size(); ++i) calls.push_back(std::to_string(step) + " LoadVfxScript");
  }
  const auto has = [&](const std::string& entry) { return std::find(calls.begin(), calls.end(), entry) != calls.end(); };
  for (const char* entry : {"0 StartStoreService", "3 InitSettlements",
                            "11 InitLandscape", "18 BailOnInvites", "18 HudLevelStart",
                            "18 GuiLevelStart", "36 LoadMeteorResources", "37 RebuildRegionList",
                            "39 GodFinger::Init"})
    EXPECT_TRUE(has(entry)) << entry;
  // This total covers all steps before the manifest step, including the four of step 36 and the
  // two of step 39 counted below.
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.find(" LoadVfxScript") != std::string::npos; }),
            39);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "36 LoadVfxScript"), 4) << "the meteor's";
  // The river scripts are loaded in step 39.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "39 LoadVfxScript"), 2);
  EXPECT_EQ(GetShaderParamCount(), SHADER_PARAM_NAMES);
  // The lookup by path and the lookup by the path's hash have to give the same handle.
  EXPECT_EQ(GetBootVfx("VFX/Scripts/MSC_Butterflies.txt"), FindVfxScript(QxStringHash("VFX/Scripts/MSC_Butterflies.txt")));
  EXPECT_GE(GetBootVfx("VFX/Scripts/MSC_Butterflies.txt"), 2);
  EXPECT_EQ(G->vfxFireMedium, FindVfxScript(QxStringHash("VFX/Scripts/FIR_FireMedium.txt")));
  EXPECT_GE(G->vfxFireMedium, 2);
  EXPECT_EQ(GetBootVfx("sprites/Cursors.png"), 0) << "a texture is no script";
  EXPECT_EQ(GetBootTexture("sprites/Cursors.png"), nullptr) << "the file is missing: the handle stays empty";
  EXPECT_TRUE(world().saw("InitialiseDataStep 44 [previous step 0ms] fm:"));

  world().fakes().clear();
  // Calls to these two are kept out of the record, so the exact list of names compared below holds
  // only the step's own work.
  world().fakes().quiet("GetBelief");
  world().fakes().quiet("GetGems");
  // The queue is set up before the last step, since that step is expected to leave two events in
  // it.
  InitAnalytics(0, 0);
  // The step that completes the boot still returns 0; only calls after it return 1.
  EXPECT_EQ(InitialiseDataStep(), 0);
  EXPECT_TRUE(IsBootComplete()) << "no manifest: the last step ends the boot";
  EXPECT_EQ(world().fakes().names(), (std::vector<std::string>{"InitGodPowers", "UpdateMatchState"}));
  EXPECT_TRUE(GetParticleReloadMode()) << "the particle registry reloads known systems from now on";
  ASSERT_EQ(AnalyticsCollectQueueCount(), 2) << "the start and device events";
  EXPECT_NE(std::string(AnalyticsCollectEventAt(0, nullptr)).find(R"("eventName":"gameStarted")"), std::string::npos);
  EXPECT_NE(std::string(AnalyticsCollectEventAt(1, nullptr)).find(R"("eventName":"clientDevice")"), std::string::npos);
}

TEST_F(Boot, AManifestKeepsTheLastStepGoingOneScriptALine) {
  ASSERT_TRUE(WorldCreate());
  // The comment line and the blank line each use up a call too, although neither loads a script.
  // That makes four calls for the lines and a fifth that meets the end of the file.
  std::ofstream(world().folder().file("manifest.txt")) << "FIR_Extra\n# note\n\nMSC_Other\n";
  for (int step = 0; step < BOOT_STEP_LAST; ++step) InitialiseDataStep();
  int steps = 0;
  while (!IsBootComplete() && steps < 10) {
    InitialiseDataStep();
    ++steps;
  }
  EXPECT_EQ(steps, 5) << "four lines, then the end of the file";
  EXPECT_TRUE(world().saw("Manifest read VFX/Scripts/FIR_Extra.txt"));
  EXPECT_TRUE(world().saw("Manifest read VFX/Scripts/MSC_Other.txt"));
  // The printed number keeps rising with each manifest line instead of staying at the last step.
  EXPECT_TRUE(world().saw("InitialiseDataStep 49 "));
}

TEST_F(Boot, PrepareBootMakesTheWorkGridClearsTheTotemBuildingsAndShowsTheStartUpPage) {
  ASSERT_TRUE(WorldCreate());
  // Totem 3, its kind and the influence override are given non-default values first, so the checks
  // prove that PrepareBoot resets them. Only the address of this integer matters.
  int building = 0;
  G->totems[3].building = &building;
  G->totems[3].buildingKind = 2;
  SetInfluenceOverride(0.5f);
  world().fakes().clear();
  PrepareBoot();
  ASSERT_NE(G->workGrid, nullptr);
  // Reading the last cell checks that the clearing reaches the far end of the grid.
  EXPECT_EQ(G->workGrid[BOOT_WORK_GRID_CELLS - 1], 0u);
  EXPECT_EQ(G->totems[3].building, nullptr);
  EXPECT_EQ(G->totems[3].buildingKind, 0);
  EXPECT_EQ(GetSplashView().count, 1);
  EXPECT_STREQ(GetSplashEntry(0)->image, "splash/Splash_Square.png");
  EXPECT_TRUE(world().fakes().names().empty());
  EXPECT_EQ(GetInfluenceOverride(), 0.0f);
  EXPECT_TRUE(AnalyticsQueuesExist());
  EXPECT_FLOAT_EQ(G->cameraZoom, 0.6f) << "the camera starts from its reset";
}

TEST_F(Boot, ShutdownSavesTheHomeWorldOnlyWithAnAbodeAndReleasesWhatTheBootLoaded) {
  testsupport::CopyDemoData(world().folder().path());
  ASSERT_TRUE(world().bootWorld());
  ASSERT_NE(GetBootTexture("sprites/plotTexture.png"), nullptr);
  ASSERT_NE(G->workGrid, nullptr);
  FollowerAgent* follower = G->followers.Allocate();
  ASSERT_NE(follower, nullptr);
  follower->Init(100, 100, 7.5f, 0, 0, nullptr, 0);
  CreateNetwork();
  ASSERT_NE(GetSessionObject(), nullptr);
  // Both start at values the checks below reject, so the test also fails if ReleaseAllWolves is
  // never called.
  int followersAtWolves = -1;
  bool sessionAtWolves = false;
  // Looking at the state from inside this call reveals the order of the shutdown, which the state
  // afterwards could not show: followers first, then wolves, then the network session.
  world().fakes().onCall("ReleaseAllWolves", [&] {
    followersAtWolves = G->followers.activeCount;
    sessionAtWolves = GetSessionObject() != nullptr;
  });
  world().fakes().clear();
  ShutdownGame();
  EXPECT_EQ(followersAtWolves, 0) << "the followers went before the wolves";
  EXPECT_FALSE(world().hasFile(SAVE_FILE_CURRENT)) << "no abode";
  EXPECT_EQ(GetBootTexture("sprites/plotTexture.png"), nullptr);
  EXPECT_EQ(GetBootTexture("sprites/Cursors.png"), nullptr);
  EXPECT_EQ(G->workGrid, nullptr);
  EXPECT_TRUE(sessionAtWolves) << "the wolves went before the network";
  EXPECT_EQ(GetSessionObject(), nullptr) << "the network went with the game";
  EXPECT_FALSE(AnalyticsQueuesExist()) << "the analytics drain ran";

  G->abodes.Allocate();
  // Mode 1 has to come first. It must leave no save file, and the file that mode 0 writes would
  // still be there if the order were turned round. The one abode allocated above serves both
  // rounds.
  for (int mode : {1, 0}) {
    G->gameMode = mode;
    ShutdownGame();
    EXPECT_EQ(world().hasFile(SAVE_FILE_CURRENT), mode == 0) << mode;
  }
}

}  // namespace
