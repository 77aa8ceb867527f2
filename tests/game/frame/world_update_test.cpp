// The per-frame world update on the test world: the order of its steps (behind the boot's gate,
// and with drawing off), a frame under a menu, floating numbers, the enemy totem's drain, the
// level's end, auto-save and the first-house card, the release of level sounds, the reaction to
// reloaded tables, and a soak of the booted demo world.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "frame/boot_data.h"
#include "app/boot_steps.h"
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
#include "frame/frame_state.h"
#include "frame/svc_hud.h"
#include "frame/hashes.h"
#include "frame/game_reset.h"
#include "input/keyboard_state.h"
#include "frame/quad_batch.h"
#include "app/splash.h"
#include "frame/svc_boot.h"
#include "frame/svc_graphics.h"
#include "frame/world.h"
#include "frame/world_tunables.h"
#include "app/world_update.h"
#include "frame/world_update_state.h"
#include "frame/card_index.h"
#include "frame/bitmap_font.h"
#include "gui/god_powers.h"
#include "gui/gui_effects.h"
#include "gui/gui_tunables.h"
#include "gui/menus.h"
#include "hud/hud_coords.h"
#include "gx/gx.h"
#include "support/font_file.h"
#include "gui/gui_tables.h"
#include "gui/menu_state.h"
#include "hud/hud_manager.h"
#include "frame/svc_online.h"
#include "multiplayer/match_state.h"
#include "online/acquisitions.h"
#include "online/store_pump.h"
#include "render/sound.h"
#include "save/save_file.h"
#include "settlements/unlocks.h"
#include "settlements/wallet.h"
#include "support/demo_data.h"
#include "render/sequencer.h"
#include "support/test_world.h"
#include "util/hash.h"

namespace {

constexpr float kFrame = 1.0f / 30.0f;

// The steps of a frame that stand for themselves, in the order they must come.
const std::vector<std::string> kSteps = {
    "SteamUpdate", "TakeLowestActiveValueRequest",
    "UpdateMatchTimeLimit", "UpdateFire", "UpdateMatchState", "UpdateMatchProgress",
    "SpawnFollowers",
    "UpdateChunkJobs", "SetLandscapeFocus", "UpdateWolves", "UpdateBuildings",
    "UpdateTreasure",
    "DrawTreasure", "UpdateTreesRocks", "DrawFollowers", "UpdateMinedGems", "DrawWolves", "DrawFollowerExtras",
    "DrawFollowerOverlays",
    "DrawSettlements", "DrawMeteorFlash",
    "DrawPlotOverlays", "DrawAbodeFootprints", "DrawWolfShadows", "DrawFollowerEffects",
    "DrawFollowerLabels",
    "DrawSpriteGui",
    "UpdatePlots",
    "ServiceNetworkSession", "UpdateRoadColour", "UpdateInfluenceEffects"};

std::vector<std::string> Steps(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (const std::string& n : names)
    if (std::find(kSteps.begin(), kSteps.end(), n) != kSteps.end()) out.push_back(n);
  return out;
}

class WorldUpdate : public testsupport::GameTest {
 protected:
  // A world whose boot is complete and whose gate is open.
  void released() {
    ASSERT_TRUE(world().bootWorld());
    SetSplashClock(2.5f);
    UpdateFrame(kFrame);
    ASSERT_TRUE(IsWorldReleased());
    UpdateFrame(kFrame);  // the tables read at boot have been reacted to
    world().fakes().clear();
  }
  std::vector<std::string> frame(float dt = kFrame) {
    world().fakes().clear();
    UpdateFrame(dt);
    return world().fakes().names();
  }
};

// ---- order ----------------------------------------------------------------------------------------

TEST_F(WorldUpdate, DuringTheBootTheFrameStopsAfterTheGate) {
  ASSERT_TRUE(WorldCreate());
  PrepareBoot();
  HudManager hud;  // its frame shows by its question about the sprite dialogs
  gFrame.Hud = &hud;
  const std::vector<std::string> names = frame();
  gFrame.Hud = nullptr;
  EXPECT_EQ(Steps(names), (std::vector<std::string>{"SteamUpdate"}));
  EXPECT_EQ(names.back(), "GetDialogFadeSum");
  EXPECT_EQ(G->levelTime, 0.0f);
}

TEST_F(WorldUpdate, AReleasedFrameRunsEveryStepInOrderAlsoWithDrawingOff) {
  released();
  for (bool headless : {false, true}) {
    SCOPED_TRACE(headless);
    if (headless) GameGxView.flags |= QXGX_FLAG_SKIP_QUADS;
    else GameGxView.flags &= ~QXGX_FLAG_SKIP_QUADS;
    EXPECT_EQ(Steps(frame()), kSteps);
  }
  // The development link's status notice is tried once the boot passed step 2; without a host
  // the link answers for it and it is not tried again.
  EXPECT_FALSE(GetWorldUpdateView().devStatusOwed);
}

TEST_F(WorldUpdate, AMenuOverSinglePlayStopsTheSimulationButTheClocksAdvanceAndTheWorldIsDrawn) {
  released();
  Disaster* d = G->disasters.Allocate();
  ASSERT_NE(d, nullptr);
  d->age = 3.99f;
  G->cameraFocusX = 1100;
  G->cameraFocusY = 300;
  float focusAtCamera = -1;
  world().fakes().onCall("SpawnFollowers", [&] { focusAtCamera = G->cameraFocusX; });
  // The pause menu open over the world.
  GuiGroups[GUI_GROUP_MENU_PANEL].target = 1.0f;
  gMenu.CurrentMenu = MENU_PAUSE_HOME;
  const int32_t effect = GetSequencer().StartInstance(ParseVfxScript(QxStringHash("effect"), "SHOWFLARE=\n"),
                                                      nullptr, nullptr);
  ASSERT_GE(effect, 0);
  const float effectTime = GetSequencer().GetInstanceTime(effect);
  const float levelTime = G->levelTime;
  const float totalTime = G->totalTime;
  const std::vector<std::string> names = frame(0.25f);
  EXPECT_FLOAT_EQ(G->levelTime, levelTime + 0.25f);
  EXPECT_FLOAT_EQ(G->totalTime, totalTime + 0.25f);
  EXPECT_FLOAT_EQ(d->age, 3.99f) << "no event ages";
  EXPECT_EQ(G->disasters.activeCount, 1);
  for (const char* step : {"UpdateBuildings"})
    EXPECT_EQ(world().fakes().lastArgs(step), (std::vector<double>{0})) << step;
  EXPECT_EQ(GetSequencer().GetInstanceTime(effect), effectTime) << "effects stand still too";
  for (const char* pass : {"DrawTreasure", "DrawFollowers", "DrawSpriteGui"})
    EXPECT_NE(std::find(names.begin(), names.end(), pass), names.end()) << pass;
  EXPECT_EQ(focusAtCamera, CAMERA_FOCUS_HOME) << "the focus came back before the camera moved";

  GuiGroups[GUI_GROUP_MENU_PANEL].target = 0.0f;
  gMenu.CurrentMenu = MENU_NONE;
  frame(0.25f);
  EXPECT_EQ(G->disasters.activeCount, 0) << "older than timeToPanic";
  EXPECT_GT(GetSequencer().GetInstanceTime(effect), effectTime) << "two passes of the frame's time";
}

// The version line is drawn by the frame, once a frame: at the foot of the screen with the setting
// at its default (0); above 0, under the menu panel while a menu is up, and not at all otherwise.
TEST_F(WorldUpdate, EachFrameDrawsTheVersionLineOnce) {
  released();
  world().folder().write("test.font", testsupport::SampleFontFile().bytes());
  gFrame.NormalFont = new BitmapFont("test.font", 1.0f);
  ASSERT_TRUE(gFrame.NormalFont->Loaded());
  gFrame.ScreenWidth = 1280;
  gFrame.ScreenHeight = 720;
  gBootTables.hudConfig[0] = HudConfigRow{1.0f, 1.0f, 1.5f};  // the HUD's layout, as the data gives it
  GameGxView.flags &= ~QXGX_FLAG_SKIP_QUADS;
  if (!QxGxStarted()) QxGxStart();
  // The line's glyphs: the quads of its colour, as one call of its own draws them.
  const auto versionQuads = [] {
    std::vector<float> tops;
    const QuadBatchCounts counts = GetQuadBatchCounts();
    const QuadVertex* v = GetQuadVertices();
    for (int32_t q = 0; v && q < counts.quads; ++q)
      if (v[4 * q].colour == 0xFF1A1A1Au) tops.push_back(std::min({v[4 * q].y, v[4 * q + 1].y, v[4 * q + 2].y}));
    return tops;
  };
  ResetQuadBatch();
  DrawVersionText(0.0f, 0);  // the foot of the screen, whatever the y given
  const std::vector<float> atFoot = versionQuads();
  ASSERT_GT(atFoot.size(), 10u);
  for (int f = 0; f < 3; ++f) {
    SCOPED_TRACE(f);
    ResetQuadBatch();
    UpdateFrame(kFrame);
    EXPECT_EQ(versionQuads(), atFoot) << "once a frame, at the foot of the screen";
  }
  VersionOnMainMenuOnly = 1.0f;
  ResetQuadBatch();
  UpdateFrame(kFrame);
  EXPECT_TRUE(versionQuads().empty()) << "with no menu up";
  gMenu.CurrentMenu = MENU_PAUSE_HOME;
  GuiGroups[GUI_GROUP_MENU_PANEL].target = 1.0f;
  ResetQuadBatch();
  DrawVersionText(HudToScreenY(MENU_PANEL_BOTTOM_HUD, 0.5f), 0);
  const std::vector<float> underMenu = versionQuads();
  ASSERT_EQ(underMenu.size(), atFoot.size());
  ResetQuadBatch();
  UpdateFrame(kFrame);
  EXPECT_EQ(versionQuads(), underMenu) << "under the menu panel";
  gMenu.CurrentMenu = MENU_NONE;
  GuiGroups[GUI_GROUP_MENU_PANEL].target = 0.0f;
  delete gFrame.NormalFont;
  gFrame.NormalFont = nullptr;
}

// The development shortcuts step and hold the simulation: Z lets one frame through and holds,
// Shift+Z holds or, while held, lets it run again. Without the development setting they are the
// player's keys and do nothing here.
TEST_F(WorldUpdate, TheFrameStepShortcutsHoldAndStepTheSimulationOnlyWithTheDevelopmentSetting) {
  constexpr int32_t kKeyZ = 48, kKeyShift = 5;
  for (const bool development : {false, true}) {
    SCOPED_TRACE(development);
    GameResetAll();
    if (development) world().setSetting("ZYR", "DevLinkHost", "127.0.0.1");
    released();
    InitKeyboardState();
    // The step each frame's buildings were given, with the keys held down in that frame.
    auto stepWith = [&](std::initializer_list<int32_t> keys) {
      for (int32_t key : keys) world().setKey(key, 3);  // down, and went down this frame
      frame(0.25f);
      for (int32_t key : keys) world().setKey(key, 0);
      return world().fakes().lastArgs("UpdateBuildings");
    };
    const std::vector<double> ran{0.25}, held{0};
    EXPECT_EQ(stepWith({kKeyZ}), ran) << "read after the frame's simulation";
    EXPECT_EQ(stepWith({}), ran) << "the one frame let through";
    EXPECT_EQ(stepWith({}), development ? held : ran);
    EXPECT_EQ(stepWith({}), development ? held : ran);
    EXPECT_EQ(stepWith({kKeyShift, kKeyZ}), development ? held : ran) << "Shift+Z while held";
    EXPECT_EQ(stepWith({}), ran);
    EXPECT_EQ(stepWith({kKeyShift, kKeyZ}), ran);
    EXPECT_EQ(stepWith({}), development ? held : ran);
    EXPECT_EQ(FrameStepMode, development ? FRAME_STEP_HOLD : FRAME_STEP_RUN);
  }
}

TEST_F(WorldUpdate, WithDrawingOffTheDayCycleTurnsAndTheFarCloudsDrift) {
  released();
  ASSERT_NE(GameGxView.flags & QXGX_FLAG_SKIP_QUADS, 0u) << "the test world draws nothing";
  AddUnlockRuleByName("DayNightCycle", "always");
  ClaimKeyByName("always");
  G->timeOfDay = 3.25f;
  CloudMaxInstances = 1;
  Cloud& cloud = GetClouds()[0];
  cloud.track = 0;
  cloud.speed = 0.25f;
  gFrame.FrameTime = 0.2f;
  frame(0.5f);
  EXPECT_FLOAT_EQ(G->timeOfDay, 3.75f);
  EXPECT_FLOAT_EQ(GetDayFraction(), 0.8125f);
  // The far pass moves the clouds by the frame's own time.
  EXPECT_FLOAT_EQ(cloud.track, 0.05f);
}

// ---- floating numbers and the totem's drain ------------------------------------------------------

TEST_F(WorldUpdate, AFloatingNumberThatRunsOutIsReleasedBeforeDrawingAndTheNextIsStillDrawn) {
  released();
  FloatingNumber* first = G->floatingNumbers.Allocate();
  FloatingNumber* second = G->floatingNumbers.Allocate();
  ASSERT_TRUE(first && second);
  *first = FloatingNumber{first->links, 10, 10, 1, 0.01f, 5, 0x102030};
  *second = FloatingNumber{second->links, 20, 20, 1, 1.5f, -7, 0x405060};
  frame(0.1f);
  EXPECT_EQ(G->floatingNumbers.activeCount, 1);
  EXPECT_EQ(G->floatingNumbers.First(), second);
  EXPECT_FLOAT_EQ(second->z, 1.0f + 0.2f * 0.1f);
  // Drawn once, centred in its box over the number's screen point.
  const std::vector<std::vector<double>> drawn = world().fakes().argsOf("DrawTextF");
  ASSERT_EQ(drawn.size(), 1u);
  float screen[2];
  WorldToScreen(screen, 20, 20, 1.0f);
  EXPECT_NEAR(drawn[0].at(0), screen[0] - FLOATING_NUMBER_BOX / 2, 1e-3);
}

TEST_F(WorldUpdate, AHundredAndFiftyWorshippersAtTheTotemAreCappedAtAHundredAndFiftyBeliefIsTakenEachSecond) {
  released();
  G->playerAllegiance = 0;
  G->totems[0].position[0] = 300;
  G->totems[0].position[1] = 400;
  G->totemPresentMask = G->totemRaisedMask = 1;  // player 0's totem is up
  world().fakes().answer("GetTotemRadius", 12);
  world().fakes().answer("CountWorshippersNear", 150);
  GainBeliefWhole(80, TRT_NONE);
  frame(1.0f);
  EXPECT_EQ(GetBelief(), 30);
  EXPECT_EQ(world().fakes().lastArgs("SpawnFloatingNumber").at(4), -50);
  EXPECT_EQ(GetWorldUpdateView().totemDrain, 0.0f);
  EXPECT_EQ(world().fakes().lastArgs("CountWorshippersNear"), (std::vector<double>{300, 400, 12}));
  // Ten or fewer worshippers take nothing.
  world().fakes().answer("CountWorshippersNear", 10);
  frame(1.0f);
  EXPECT_EQ(GetBelief(), 30);
  EXPECT_EQ(GetWorldUpdateView().totemDrain, 0.0f);
}

// ---- the level's end ---------------------------------------------------------------------------

TEST_F(WorldUpdate, FinishingALevelTwicePlaysItsSoundOnceAndRecordsTheMissionOnce) {
  released();
  G->missionMap = 4;
  G->difficulty = 1;
  G->mapInfo[4].time[1] = 300;
  G->levelTimeLeft = 120.7f;
  G->populationCount = 33;
  G->enemyPopulationCount = 2;
  G->selectedGodPower = GOD_POWER_FINGER_OF_GOD;
  FinishLevelWon();
  FinishLevelWon();
  EXPECT_EQ(world().fakes().calls("DeactivateTotem"), MAX_PLAYERS);
  EXPECT_EQ(world().fakes().calls("HudScrapbookMissionFinished"), 1);
  const MissionProgress& result = G->mapInfo[4].progress[1];
  EXPECT_EQ(result.endFollowers, 33);
  EXPECT_EQ(result.endEnemyFollowers, 2);
  EXPECT_EQ(result.secondsUsed, 180);
  EXPECT_EQ(result.won, 1);
  EXPECT_EQ(G->selectedGodPower, 0);
  EXPECT_TRUE(GetWorldUpdateView().levelFinished);
  ClearLevelFinished();
  FinishLevelLost();
  EXPECT_EQ(world().fakes().calls("DeactivateTotem"), 2 * MAX_PLAYERS) << "a new level ends again";
  EXPECT_EQ(world().fakes().calls("HudScrapbookMissionFinished"), 1) << "the same map is recorded once";
}

// ---- auto-save and the first card --------------------------------------------------------------

TEST_F(WorldUpdate, AutoSaveWritesTheHomeWorldEveryAutoSaveTimeOnlyWithAnAbode) {
  released();
  // Saves written over that many frames of 0.1 s.
  const auto savesIn = [&](int frames) {
    int saves = 0;
    for (int i = 0; i < frames; ++i) {
      UpdateAutoSave(0.1f);
      saves += world().hasFile(SAVE_FILE_CURRENT);
      std::remove(world().folder().file(SAVE_FILE_CURRENT).c_str());
    }
    return saves;
  };
  EXPECT_EQ(savesIn(120), 0) << "no abode";
  G->abodes.Allocate();
  for (int mode : {1, 2}) {
    G->gameMode = mode;
    EXPECT_EQ(savesIn(120), 0) << mode;
  }
  G->gameMode = 0;
  EXPECT_NEAR(savesIn(200), 4, 1) << "every 5 s of 20 s";
  // A long frame counts as 0.1 s (looked at where the countdown does not run out on it: the frame
  // the start menu held the world shifted its phase).
  if (GetWorldUpdateView().autoSaveCountdown <= 0.1f) savesIn(1);
  const float before = GetWorldUpdateView().autoSaveCountdown;
  UpdateAutoSave(10.0f);
  EXPECT_NEAR(GetWorldUpdateView().autoSaveCountdown, before - 0.1f, 1e-4);
}

TEST_F(WorldUpdate, TheFirstHouseCardIsGivenOnceInTheFrameTheFirstAbodeStands) {
  released();
  const uint32_t firstHouse = HashStringId("Card_FirstHouse");
  UpdateFirstHouseCard(kFrame);
  EXPECT_EQ(GetClaimTime(firstHouse), 0);
  G->abodes.Allocate();
  for (int i = 0; i < 5; ++i) UpdateFirstHouseCard(kFrame);
  EXPECT_NE(GetClaimTime(firstHouse), 0) << "the card's key is claimed";
  EXPECT_EQ(GetItemAcquiredCount(firstHouse), 1) << "given once";
  EXPECT_EQ(G->firstHouseCardGiven, 1);
  // By its number when the tunable names one.
  const uint32_t seventh = HashStringId("Card_Seventh");
  gBootTables.rewards[0].unlock = seventh;
  gBootTables.rewards[0].cardNum = 7;
  FirstCardIndex = 7;
  G->firstHouseCardGiven = 0;
  G->firstHouseCardCountdown = 0;
  G->gameMode = 1;
  UpdateFirstHouseCard(kFrame);
  EXPECT_EQ(GetClaimTime(seventh), 0) << "only in the home world";
  G->gameMode = 0;
  UpdateFirstHouseCard(kFrame);
  EXPECT_NE(GetClaimTime(seventh), 0);
}

// ---- level sounds --------------------------------------------------------------------------------

TEST_F(WorldUpdate, LevelSoundsWaitForSixFramesAndTheDelayAfterALevelStart) {
  released();
  SetSoundCategoryMask(0xEu);
  gLevelSoundHold = LevelSoundHold{1, 0, static_cast<float>(world().nowMs() / 1000.0 + 1.0), 0};
  for (int f = 1; f <= 6; ++f) {
    frame();
    EXPECT_EQ(SoundGetCategoryMask(), 0xEu) << "frame " << f << ": the delay has not passed";
  }
  world().advance(1100);
  frame();
  EXPECT_EQ(SoundGetCategoryMask(), 0xFFFFFFFFu);
  EXPECT_EQ(gLevelSoundHold.pending, 0);

  SetSoundCategoryMask(0xEu);
  gLevelSoundHold = LevelSoundHold{1, 0, 0.0f, 1};
  for (int f = 1; f <= 5; ++f) frame();
  EXPECT_EQ(SoundGetCategoryMask(), 0xEu) << "five frames are not enough";
  frame();
  EXPECT_EQ(SoundGetCategoryMask(), 0xFFFFFFFFu);
}

// ---- reloaded tables -----------------------------------------------------------------------------

TEST_F(WorldUpdate, ReloadedTablesAreReactedToOnceAndTheIndexesFindTheirRows) {
  released();
  char mining[] = "Mining";
  char beauty[] = "Beauty";
  gBootTables.commandments[0].type = beauty;
  gBootTables.commandments[1].type = nullptr;
  gBootTables.commandments[2].type = mining;
  gBootTables.commandmentsLoaded = 1;
  gBootTables.rewards[5].unlock = HashStringId("Card_Extra");
  gBootTables.rewardsLoaded = 1;
  char title[] = "Shrine";
  gBootTables.templePositions[0] = TemplePositionRow{TEMPLE_KIND_HASHES[3], 1, 40, 50, 25, 0, 0, title, title, 0, 0};
  gBootTables.templePositionsLoaded = 1;
  frame();
  EXPECT_EQ(G->temples.activeCount, 1) << "the table's temple placed";
  gBootTables.templePositions[1] = TemplePositionRow{TEMPLE_KIND_HASHES[4], 2, 90, 90, 25, 0, 0, title, title, 0, 0};
  frame();
  EXPECT_EQ(G->temples.activeCount, 1) << "once";
  EXPECT_EQ(FindCommandmentRow("Mining"), 2);
  EXPECT_EQ(FindCommandmentRow("Beauty"), 0);
  EXPECT_EQ(FindCommandmentRow("noData"), 1);
  EXPECT_EQ(FindCommandmentRow("Unknown"), -1);
  EXPECT_EQ(FindCardRow(HashStringId("Card_Extra")), 5);
  EXPECT_EQ(gBootTables.commandmentsLoaded + gBootTables.rewardsLoaded + gBootTables.templePositionsLoaded, 0);
}

TEST_F(WorldUpdate, AReloadedHouseValuesTableSetsTheSmallestPlotSizeOnce) {
  released();
  HouseValuesRow* const loaded = gBootTables.currentHouseValues;
  HouseValuesRow rows[HOUSE_VALUE_ROWS] = {};
  rows[4].enabled = 1, rows[4].baseSize = 6;
  gBootTables.currentHouseValues = rows;
  gBootTables.houseValuesLoaded = 1;
  frame();
  EXPECT_EQ(MinPlotSize, 6);
  EXPECT_EQ(gBootTables.houseValuesLoaded, 0) << "the request is taken";
  rows[4].baseSize = 5;
  frame();
  EXPECT_EQ(MinPlotSize, 6) << "not recomputed without a new load";
  gBootTables.currentHouseValues = loaded;
}

// ---- soak ----------------------------------------------------------------------------------------

// The booted demo world for many frames with the pools checked every frame: no loop, no fault.
// The mean and the worst frame are printed as the frame's baseline.
void Soak(testsupport::TestWorld& world, int frames) {
  testsupport::CopyDemoData(world.folder().path());
  ASSERT_TRUE(world.bootWorld());
  double total = 0, worst = 0;
  for (int f = 0; f < frames; ++f) {
    world.fakes().clear();
    const auto start = std::chrono::steady_clock::now();
    UpdateFrame(kFrame);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    total += ms;
    worst = std::max(worst, ms);
    ASSERT_EQ(CheckPoolIntegrity("soak"), 0) << "frame " << f;
    world.advance(1000.0 / 30);
  }
  EXPECT_TRUE(IsWorldReleased());
  for (const std::string& event : harness::g_events) EXPECT_EQ(event.rfind("ErrorShow ", 0), std::string::npos) << event;
  std::printf("world update: %d frames, mean %.4f ms, worst %.4f ms\n", frames, total / frames, worst);
}

TEST_F(WorldUpdate, SoakShort) { Soak(world(), 500); }
// Ten thousand frames take minutes under the sanitizers: run with the "soak" label only.
TEST_F(WorldUpdate, DISABLED_SoakLong) { Soak(world(), 10000); }

}  // namespace
