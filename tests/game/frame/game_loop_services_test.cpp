// The game-loop services on the test world: the mouse cursor's cells, the totem effects' pose, the
// ambience by height and influence, the land-life effects, the technique choices, the victory
// sound by map mode, the upgrade factors, the temple kinds, and pausing and resuming.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "frame/boot_data.h"
#include "frame/boot_results.h"
#include "app/game_loop_services.h"
#include "frame/terrain_techniques.h"
#include "frame/temple_kinds.h"
#include "settlements/totem.h"
#include "frame/game_log.h"
#include "frame/frame_state.h"
#include "frame/hashes.h"
#include "frame/quad_batch.h"
#include "frame/resource_classes.h"
#include "frame/resource_tables.h"
#include "frame/svc_boot.h"
#include "gui/god_powers.h"
#include "gui/gui_touch.h"
#include "frame/world.h"
#include "input/camera_internal.h"
#include "input/input_system.h"
#include "qxcrt/zyr_api.h"
#include "save/save_file.h"
#include "settlements/unlocks.h"
#include "sound/sound_slots.h"
#include "support/demo_data.h"
#include "support/test_world.h"
#include "support/vfx_scripts.h"
#include "terrain/data_chunk.h"
#include "util/hash.h"

namespace {

// ---- a sound extension that keeps what is posted --------------------------------------------------

struct Posted {
  uint32_t event;
  // Kept so that the victory test can check that the stop is posted on the same object as the
  // start.
  uint32_t object;
};
// File-wide because the slots hold plain functions, which have no fixture to write to. Both lists
// outlive a test, so SetUp empties them.
std::vector<Posted> g_posts;
std::vector<std::pair<uint32_t, float>> g_parameters;

// Fills each slot the tests do not watch, so a call through one returns 0 instead of following an
// unset pointer.
int32_t soundNothing() { return 0; }
// The comma records the post first and then gives 1 as the result, the same for every event.
uint32_t soundPost(uint32_t event, uint32_t object) { return g_posts.push_back({event, object}), 1; }
// The value arrives as the bits of a float in an integer. SoundBitsFloat turns them back, so the
// tests can compare plain numbers such as 12.5.
int32_t soundParameter(uint32_t parameter, uint32_t bits, uint32_t) {
  return g_parameters.emplace_back(parameter, SoundBitsFloat(bits)), 0;
}
// Hands out the slot table for the sound extension's id alone. It returns 1 and leaves the target
// untouched for any other id or for a request larger than the table, and 0 on success.
int32_t soundExtGetHash(uint32_t hash, void* target, uint32_t size) {
  zyrFn slots[SOUND_SLOT_COUNT];
  if (hash != SOUND_EXTENSION_ID || size > sizeof slots) return 1;
  // This must come before the two assignments below, or it would overwrite the recording
  // functions.
  for (zyrFn& slot : slots) slot = reinterpret_cast<zyrFn>(&soundNothing);
  slots[SOUND_SLOT_POST_EVENT] = reinterpret_cast<zyrFn>(&soundPost);
  slots[SOUND_SLOT_SET_PARAMETER] = reinterpret_cast<zyrFn>(&soundParameter);
  // Copies the size the caller asked for, which may be less than the whole table.
  std::memcpy(target, slots, size);
  return 0;
}

class LoopServices : public testsupport::GameTest {
 protected:
  // A null result from the binding counts as success. A failed ASSERT here makes gtest skip the
  // test body, so no test runs on a half-built world.
  void SetUp() override {
    g_posts.clear();
    g_parameters.clear();
    testsupport::TestTable table(false);
    table.set("zyrExtGetHash", &soundExtGetHash);
    ASSERT_EQ(QxAppBindLoaderTable(table.table()), nullptr);
    ASSERT_TRUE(WorldCreate());
  }
  // Drops the objects and keeps the order. Comparing the whole list also catches a post too many.
  std::vector<uint32_t> events() const {
    std::vector<uint32_t> out;
    for (const Posted& p : g_posts) out.push_back(p.event);
    return out;
  }
};

// ---- the cursor -----------------------------------------------------------------------------------

struct CursorCase {
  int32_t power;
  bool overGui;
  bool buttonDown;
  std::vector<int> cells;  // the quads' cells in drawing order
  int fingerMoves;
};

// Each case draws from an empty batch and reads the cells back from the texture coordinates, so
// what is checked is the quads themselves and not the choice that led to them.
TEST_F(LoopServices, TheCursorShowsTheCellOfItsKindAndButtonAndTheFingerFollowsThePointer) {
  // Copied before the boot, since the boot is what loads the cursor picture from the data folder.
  testsupport::CopyDemoData(world().folder().path());
  ASSERT_TRUE(world().bootWorld());
  ASSERT_NE(GetBootTexture("sprites/Cursors.png"), nullptr);
  InputSystem::Init(1023, false, true);
  Mouse* mouse = InputSystem::GetMouseController()->GetMouse();
  // The two coordinates differ, so an exchange of x and y would show in the finger's arguments.
  mouse->currentPosition = {100, 200};
  gFrame.ScreenWidth = 1000;
  gFrame.ScreenHeight = 1000;
  // A held button adds 4 to a cell, one row down: 3 and 2 become 7 and 6. Over the GUI power 5 is
  // ignored and the plain cell 4 is drawn. The finger draws no quad and is moved instead.
  const CursorCase cases[] = {
      {0, false, false, {0}, 0},
      {0, false, true, {4}, 0},
      {5, false, false, {3, 2}, 0},
      {5, false, true, {7, 6}, 0},
      {5, true, true, {4}, 0},
      {GOD_POWER_FINGER_OF_GOD, false, true, {}, 1},
  };
  for (const CursorCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "power " << c.power << " gui " << c.overGui << " down " << c.buttonDown);
    G->selectedGodPower = c.power;
    gGuiTouch.PointerOverGui = c.overGui;
    mouse->buttonState[0] = c.buttonDown ? POINTER_HELD : POINTER_UP;
    ResetQuadBatch();
    world().fakes().clear();
    DrawMouseCursor();
    std::vector<int> cells;
    for (int q = 0; q < GetQuadBatchCounts().quads; ++q) {
      // Each quad has four vertices, and the first one gives the cell's corner.
      const QuadVertex& corner = GetQuadVertices()[4 * q];
      // The picture is a grid of four by four cells, and adding 0.5 rounds to the nearest one. A
      // corner at u 0.75, v 0.25 gives column 3 and row 1, so cell 3 + 4 * 1 = 7.
      cells.push_back(static_cast<int>(corner.u * 4 + 0.5f) + 4 * static_cast<int>(corner.v * 4 + 0.5f));
    }
    EXPECT_EQ(cells, c.cells);
    EXPECT_EQ(world().fakes().calls("GodFinger::MoveToScreen"), c.fingerMoves);
  }
  // The finger's case must stay last in the table, because each pass clears the recorded calls.
  EXPECT_EQ(world().fakes().lastArgs("GodFinger::MoveToScreen"), (std::vector<double>{100, 200}));
  // The second quad of kind 2 sits 0.4 of a cursor up and left of the pointer: 25 pixels a cursor.
  gGuiTouch.PointerOverGui = 0;
  G->selectedGodPower = 5;
  ResetQuadBatch();
  DrawMouseCursor();
  ASSERT_EQ(GetQuadBatchCounts().quads, 2);
  // Vertex x runs from -1 to 1 across 1000 pixels, so (x + 1) * 500 is in pixels: 100 - 0.4 * 25 =
  // 90.
  EXPECT_NEAR((GetQuadVertices()[0].x + 1) * 500, 90.0, 1e-3);

  // Power 5 is still selected and would draw two quads, so the empty batch comes from this switch.
  MouseCursorDisplay = 0;
  ResetQuadBatch();
  world().clearCalls();
  DrawMouseCursor();
  EXPECT_EQ(GetQuadBatchCounts().quads, 0);
  EXPECT_EQ(world().calls("zyrPointerSetInt"), 0);
}

TEST_F(LoopServices, WithoutTheCursorPictureTheFingerStillFollowsThePointerAndNoCursorIsDrawn) {
  ASSERT_EQ(GetBootTexture("sprites/Cursors.png"), nullptr) << "no boot, no picture";
  InputSystem::Init(1023, false, true);
  Mouse* mouse = InputSystem::GetMouseController()->GetMouse();
  mouse->currentPosition = {300, 40};
  gGuiTouch.PointerOverGui = 0;
  for (const int32_t power : {int32_t{GOD_POWER_FINGER_OF_GOD}, 5, 0}) {
    SCOPED_TRACE(power);
    G->selectedGodPower = power;
    ResetQuadBatch();
    world().fakes().clear();
    DrawMouseCursor();
    EXPECT_EQ(GetQuadBatchCounts().quads, 0);
    EXPECT_EQ(world().fakes().calls("GodFinger::MoveToScreen"), power == GOD_POWER_FINGER_OF_GOD ? 1 : 0);
  }
  // The loop ended on power 0 with its calls cleared, so the finger is drawn once more to have
  // arguments to read.
  G->selectedGodPower = GOD_POWER_FINGER_OF_GOD;
  DrawMouseCursor();
  EXPECT_EQ(world().fakes().lastArgs("GodFinger::MoveToScreen"), (std::vector<double>{300, 40}));
}

// ---- ambience -------------------------------------------------------------------------------------

struct AmbienceCase {
  float height;
  bool inside;
  // Index into AMBIENCE_EVENTS; in the cases below kind 0 goes with the parameter -1.
  int kind;
  float parameter;
};

TEST_F(LoopServices, TheAmbienceFollowsTheHeightInsideTheInfluenceAndFallsSilentOutsideIt) {
  // The cases expect this ground height as the parameter whenever a sound is heard, whatever the
  // camera's own height is.
  G->cameraFocusGroundHeight = 12.5f;
  UpdateAmbience();
  EXPECT_EQ(events(), (std::vector<uint32_t>{0x109B5E1Eu, 0x07295B9Du, 0x6AB7CA54u})) << "first call: the start pair";
  // Outside the influence the low heights still sound: 5.69 gives kind 3 and 4 gives kind 1, while
  // 5.7 and 6 are silent. The pair 5.7 and 5.69 pins that limit.
  const AmbienceCase cases[] = {
      {14, true, 4, 12.5f}, {6, false, 0, -1.0f}, {4, false, 1, 12.5f}, {8, true, 2, 12.5f},
      {5.5f, true, 3, 12.5f}, {5.7f, false, 0, -1.0f}, {5.69f, false, 3, 12.5f},
  };
  for (const AmbienceCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "height " << c.height << " inside " << c.inside);
    gCamera.smoothedHeight = c.height;
    world().fakes().answer("IsInInfluence", c.inside);
    g_posts.clear();
    g_parameters.clear();
    UpdateAmbience();
    // One event and no more: the start pair belongs to the first call, made before the loop.
    EXPECT_EQ(events(), (std::vector<uint32_t>{AMBIENCE_EVENTS[c.kind]}));
    EXPECT_EQ(GetLoopServicesView().ambienceKind, c.kind);
    ASSERT_EQ(g_parameters.size(), 1u);
    EXPECT_EQ(g_parameters[0].first, AMBIENCE_HEIGHT_PARAMETER);
    EXPECT_FLOAT_EQ(g_parameters[0].second, c.parameter);
  }
  // Posted only on a change once it is not asked for every frame.
  AMBIENCE_CALLED_EVERY_FRAME = 0;
  g_posts.clear();
  // The last case left kind 3 and nothing has changed since, so nothing is posted.
  UpdateAmbience();
  EXPECT_TRUE(g_posts.empty());
  gCamera.smoothedHeight = 20;
  world().fakes().answer("IsInInfluence", 1);
  UpdateAmbience();
  EXPECT_EQ(events(), (std::vector<uint32_t>{0x881C69CAu}));
}

// ---- victory --------------------------------------------------------------------------------------

TEST_F(LoopServices, TheVictorySoundStartsOnceWhileItsMapsConditionHoldsAndStopsWhenItEnds) {
  // Map 3 in mode 1 asks for few enemies: 9 holds the condition and 10 ends it.
  G->gameMode = 1;
  G->missionMap = 3;
  G->mapInfo[3].mode = 1;
  G->enemyPopulationCount = 9;
  UpdateVictoryMusic();
  // The repeated call shows that a sound already playing is not started again.
  UpdateVictoryMusic();
  EXPECT_EQ(events(), (std::vector<uint32_t>{VICTORY_START_EVENT}));
  EXPECT_TRUE(world().saw("victory imminent 1 G.enemyPopulationCount  9"));
  G->enemyPopulationCount = 10;
  UpdateVictoryMusic();
  EXPECT_EQ(events(), (std::vector<uint32_t>{VICTORY_START_EVENT, VICTORY_STOP_EVENT}));
  EXPECT_EQ(g_posts[0].object, g_posts[1].object);
  EXPECT_FALSE(IsVictorySoundPlaying());

  // The home world stops a playing sound and starts none.
  G->enemyPopulationCount = 0;
  UpdateVictoryMusic();
  ASSERT_TRUE(IsVictorySoundPlaying());
  G->gameMode = 0;
  g_posts.clear();
  UpdateVictoryMusic();
  // The second call finds nothing playing, so there is still one stop in the list.
  UpdateVictoryMusic();
  EXPECT_EQ(events(), (std::vector<uint32_t>{VICTORY_STOP_EVENT}));

  // Most followers wins: a time limit not yet set (-1) is below the threshold.
  G->gameMode = 1;
  // The player leads by 20 to 19 throughout this part, so the change of the time to 31 is what
  // ends the sound.
  G->mapInfo[3].mode = 0;
  G->levelTimeLeft = -1;
  G->populationCount = 20;
  G->enemyPopulationCount = 19;
  g_posts.clear();
  UpdateVictoryMusic();
  EXPECT_EQ(events(), (std::vector<uint32_t>{VICTORY_START_EVENT}));
  G->levelTimeLeft = 31;
  UpdateVictoryMusic();
  EXPECT_FALSE(IsVictorySoundPlaying());

  // Most gems wins: the local player's against the opponent's, in a match.
  G->gameMode = 2;
  G->mapInfo[3].mode = 2;
  G->levelTimeLeft = 10;
  G->playerAllegiance = 1;
  // The player's allegiance is 1, so totem 1 is the player's and totem 0 the opponent's. 5 against
  // 4 starts the sound, and a tie at 5 stops it.
  G->totems[1].matchGems = 5;
  G->totems[0].matchGems = 4;
  UpdateVictoryMusic();
  EXPECT_TRUE(IsVictorySoundPlaying());
  G->totems[0].matchGems = 5;
  UpdateVictoryMusic();
  EXPECT_FALSE(IsVictorySoundPlaying());
}

// ---- upgrades and temple kinds --------------------------------------------------------------------

TEST_F(LoopServices, UnlockedUpgradesSetTheirFactorsAndTheLaterBuildTimeRowWins) {
  EXPECT_EQ(G->upgradeFactors[UPGRADE_BUILD_TIME], 1.0f);
  EXPECT_EQ(G->upgradeFactors[UPGRADE_FOLLOWER_HEALTH], 0.0f);
  // All three rules hang on one key, so the single claim below unlocks them together.
  for (const char* key : {"FasterBuildTimers", "FasterBuildTimers2", "WalkFaster"}) AddUnlockRuleByName(key, "Upgrades");
  ClaimKeyByName("Upgrades");
  ApplyUnlockedUpgrades();
  EXPECT_FLOAT_EQ(G->upgradeFactors[UPGRADE_BUILD_TIME], 0.8f);
  EXPECT_FLOAT_EQ(G->upgradeFactors[UPGRADE_WALK_FASTER], 1.1f);
  EXPECT_FLOAT_EQ(G->upgradeFactors[UPGRADE_INFLUENCE], 1.0f) << "not unlocked: unchanged";
  // A key no longer unlocked keeps its last value.
  ClearClaimedKeys();
  // The rebuild leaves the upgrades locked again. Applying writes the factors of unlocked upgrades
  // and resets none, so 0.8 stays.
  RebuildUnlocks();
  ApplyUnlockedUpgrades();
  EXPECT_FLOAT_EQ(G->upgradeFactors[UPGRADE_BUILD_TIME], 0.8f);
}

TEST_F(LoopServices, TempleTypesFillTheirKindsUntilARowOfTypeZero) {
  char name[] = "Shrine";
  gBootTables.templeTypes[0] = TempleTypeRow{QxStringHash("fertility"), 2, 3, name, nullptr, 7, 30, 0.5f};
  // A type that matches no kind is passed over and does not end the reading: the row after it
  // still arrives in kind 15.
  gBootTables.templeTypes[1] = TempleTypeRow{QxStringHash("nothing we know"), 9, 9, nullptr, nullptr, 9, 9, 9};
  gBootTables.templeTypes[2] = TempleTypeRow{QxStringHash("shrineLandExp"), 4, 4, nullptr, nullptr, 11, 12, 1};
  // An empty row has type 0 and ends the table, so the filled row after it must leave no trace.
  gBootTables.templeTypes[3] = TempleTypeRow{};
  gBootTables.templeTypes[4] = TempleTypeRow{QxStringHash("story"), 6, 6, nullptr, nullptr, 6, 6, 6};
  gBootTables.templeTypesLoaded = 1;
  ApplyTempleTypes();
  // Applying the rows clears the flag that was set above.
  EXPECT_EQ(gBootTables.templeTypesLoaded, 0);
  const TempleKindValues* fertility = GetTempleKindValues(3);
  EXPECT_EQ(fertility->w, 2);
  EXPECT_EQ(fertility->radius, 7);
  EXPECT_EQ(fertility->timeToBuild, 30);
  EXPECT_STREQ(fertility->name, "Shrine");
  EXPECT_EQ(GetTempleKindValues(15)->radius, 11);
  EXPECT_EQ(GetTempleKindValues(0)->w, 0) << "after the row of type 0";
  // Kind 15 is accepted and 16 is out of range, which gives null.
  EXPECT_EQ(GetTempleKindValues(16), nullptr);
}

// ---- totems, land life, techniques ----------------------------------------------------------------

TEST_F(LoopServices, TotemEffectsMoveToTheirRaisedOrLoweredPoseWhenTheyShowTheOther) {
  Sequencer& sequencer = GetSequencer();
  const int32_t script = ParseVfxScript(QxStringHash("totem"), "SHOWFLARE=\n");
  const int32_t own = sequencer.StartInstance(script, nullptr, nullptr);
  const int32_t enemy = sequencer.StartInstance(script, nullptr, nullptr);
  ASSERT_GE(own, 0);
  ASSERT_GE(enemy, 0);
  G->playerCount = 3;
  G->playerAllegiance = 0;
  // The slot holds the instance plus one, because an instance may be 0 and a slot of 0 has to mean
  // no effect.
  G->totems[0].effectSlot = own + 1;    // raised wanted, lowered shown
  G->totems[1].effectSlot = enemy + 1;  // an enemy's: lowered wanted and shown
  G->totems[2].effectSlot = 0;
  // One bit for each totem; bit 0 raises the player's own.
  G->totemRaisedMask = 1;
  sequencer.SetInstanceTime(own, 3.9f);  // the clock reads 3.8
  sequencer.SetInstanceTime(enemy, 3.9f);
  UpdateTotemEffects();
  EXPECT_FLOAT_EQ(sequencer.GetInstanceTime(own), 1.8f) << "moved to the raised pose (1.9 - 0.1)";
  EXPECT_FLOAT_EQ(sequencer.GetInstanceTime(enemy), 3.8f);
  G->totemRaisedMask = 0;
  ShowEnemyTotem = 0;
  // Placed in the raised pose, which reads 1.8. With the enemy's totem hidden it is left there and
  // not moved to the lowered 3.8.
  sequencer.SetInstanceTime(enemy, 1.9f);
  UpdateTotemEffects();
  EXPECT_FLOAT_EQ(sequencer.GetInstanceTime(own), 3.8f) << "moved to the lowered pose (3.9 - 0.1)";
  EXPECT_FLOAT_EQ(sequencer.GetInstanceTime(enemy), 1.8f) << "the enemy's totem is not shown";
}

TEST_F(LoopServices, LandLifeStartsItsEffectOverBeautifiedOrBlightedLandInsideTheInfluenceAndWaitsBetween) {
  // Has to be in place before the boot, which looks up the effects' scripts.
  testsupport::ServedVfxScripts served;
  ASSERT_TRUE(world().bootWorld());
  G->cameraFocusX = 500;
  G->cameraFocusY = 500;
  SpawnLandLifeEffects(0.1f);
  EXPECT_EQ(testsupport::RunningVfxInstances(), 0) << "the land is under water";
  EXPECT_LE(GetLoopServicesView().landLifeCountdown, 0.0f) << "the next frame tries again";

  // From here each step meets one more condition, so each failed start has a single cause: first
  // the height, then the influence, then the land itself.
  world().fakes().answer("GetLandHeight", 10);
  SpawnLandLifeEffects(0.1f);
  EXPECT_EQ(testsupport::RunningVfxInstances(), 0) << "outside the influence";
  world().fakes().answer("IsInInfluence", 1);
  SpawnLandLifeEffects(0.1f);
  EXPECT_EQ(testsupport::RunningVfxInstances(), 0) << "plain land";

  // The rectangle runs from 480 to 520 both ways and so surrounds the camera's focus at 500.
  DataChunkFillRect(LAYER_BEAUTY, 480, 480, 40, 40, 0.75f);
  SpawnLandLifeEffects(0.1f);
  ASSERT_EQ(testsupport::RunningVfxInstances(), 1);
  EXPECT_EQ(testsupport::RunningVfxScripts().back(), GetBootVfx("VFX/Scripts/MSC_Butterflies.txt"));
  const float wait = GetLoopServicesView().landLifeCountdown;
  // The wait is random within a quarter of the interval either way, so the test checks a range.
  EXPECT_GE(wait, ButterflyInterval * 0.75f);
  EXPECT_LE(wait, ButterflyInterval * 1.25f);
  // Half the wait leaves the countdown above zero, so no second effect may start.
  SpawnLandLifeEffects(wait / 2);
  EXPECT_EQ(testsupport::RunningVfxInstances(), 1) << "waiting";

  // Blighted land: flies, or decay vapours one time in four.
  DataChunkFillRect(LAYER_BEAUTY, 480, 480, 40, 40, 0.0f);
  DataChunkFillRect(LAYER_SWAMP, 480, 480, 40, 40, 0.75f);
  const int32_t flies = GetBootVfx("VFX/Scripts/MSC_Flies.txt");
  const int32_t vapours = GetBootVfx("VFX/Scripts/MSC_DecayVapours.txt");
  ASSERT_NE(flies, vapours);
  int seen[2] = {};
  for (int i = 0; i < 200; ++i) {
    // Ends the wait, so that every pass starts an effect.
    SetLandLifeCountdown(0);
    SpawnLandLifeEffects(0.1f);
    const int32_t effect = testsupport::RunningVfxScripts().back();
    ASSERT_TRUE(effect == flies || effect == vapours) << effect;
    // The comparison is the index: 0 counts flies and 1 counts vapours.
    ++seen[effect == vapours];
  }
  EXPECT_GT(seen[0], seen[1]);
  // One in four of 200 is about 50, so 20 leaves ample room for chance.
  EXPECT_GT(seen[1], 20);
}

TEST_F(LoopServices, TheTerrainAndSeaTechniquesFollowTheHardwareLevelOrTheirOverrides) {
  // Empty techniques, told apart by address alone: from 0 the terrain levels, 5 the grid, 6 and 7
  // the sea, 8 the base sea.
  ShaderTechniqueRef refs[9] = {};
  TerrainTechniqueSet& t = gTerrainTechniques;
  for (int i = 0; i < TERRAIN_TECHNIQUE_LEVELS; ++i) t.terrain[i] = &refs[i];
  t.grid = &refs[5];
  t.sea[0] = &refs[6];
  t.sea[1] = &refs[7];
  t.baseSea = &refs[8];
  SelectTerrainTechniques();  // the default controls: terrain 4, sea 2
  EXPECT_EQ(t.currentTerrain, &refs[4]);
  EXPECT_EQ(t.currentSea, &refs[7]);
  EXPECT_EQ(t.currentBaseSea, &refs[8]);
  t.terrainOverride = 7;
  t.seaOverride = 1;
  SelectTerrainTechniques();
  EXPECT_EQ(t.currentTerrain, &refs[0]) << "any other level: the fallback";
  // Sea level 1 takes the first sea technique, as level 2 took the second above.
  EXPECT_EQ(t.currentSea, &refs[6]);
  t.seaOverride = 5;
  SelectTerrainTechniques();
  EXPECT_EQ(t.currentSea, &refs[6]) << "an unknown sea level keeps the sea technique";
  t.seaOverride = 0;
  ShowGrid = 1;
  SelectTerrainTechniques();
  EXPECT_EQ(t.currentSea, nullptr);
  // The grid takes precedence over the terrain override of 7, which is still set.
  EXPECT_EQ(t.currentTerrain, &refs[5]);
}

// ---- pause and resume -----------------------------------------------------------------------------

TEST_F(LoopServices, PausingSavesOnlyTheHomeWorldAndResumingAlwaysStartsTheHomeWorld) {
  LogOpen(static_cast<uint64_t>(world().utcMs() / 1000));
  // The home world comes last, because the file it saves would stay and spoil the checks that the
  // other modes save nothing.
  for (int mode : {1, 2, 0}) {
    G->gameMode = mode;
    OnAppPause();
    EXPECT_EQ(world().hasFile(SAVE_FILE_CURRENT), mode == 0) << mode;
  }
  G->gameMode = 1;
  OnAppUnpause();
  EXPECT_EQ(G->gameMode, 0);
  EXPECT_EQ(world().fakes().calls("BailOnInvites"), 1) << "one level started";
  EXPECT_NE(world().logText().find("Network: ["), std::string::npos);
  EXPECT_NE(world().logText().find("] App Is Unpausing"), std::string::npos);
  EXPECT_FALSE(IsFirstCardPending());
  // A countdown above zero is what makes the first card pending.
  G->firstHouseCardCountdown = 0.5f;
  EXPECT_TRUE(IsFirstCardPending());
}

}  // namespace
