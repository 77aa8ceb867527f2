/*
 * Runs one frame of the game from start to end. UpdateFrame scales the seconds it is given, sets
 * them to zero while a menu or the frame stepping holds the world, and hands the result to the
 * simulation, the draw passes and the services in turn. What has to outlive a frame, such as the
 * save countdown, the totem drain, the level-end flags and the two sorted indexes, sits in one
 * struct that a game reset puts back to its starting value. FinishLevel closes a level and records
 * a mission's result, and the indexes are rebuilt whenever the boot tables report a reload.
 */
#include "app/world_update.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "frame/world_update_state.h"
#include "hud/hud_coords.h"
#include "hud/hud_tunables.h"
#include "frame/card_index.h"
#include "frame/boot_data.h"
#include "app/boot_steps.h"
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
#include "app/test_players.h"
#include "frame/game_clock.h"
#include "frame/game_log.h"
#include "app/game_loop_services.h"
#include "frame/terrain_techniques.h"
#include "frame/temple_kinds.h"
#include "frame/frame_state.h"
#include "frame/game_reset.h"
#include "frame/keyboard.h"
#include "frame/quad_batch.h"
#include "frame/resource_tables.h"
#include "app/splash.h"
#include "frame/splash_pages.h"
#include "frame/svc_boot.h"
#include "frame/svc_gui.h"
#include "frame/svc_hud.h"
#include "frame/svc_multiplayer.h"
#include "frame/svc_online.h"
#include "frame/svc_population.h"
#include "frame/svc_render.h"
#include "render/sound.h"
#include "render/sequencer.h"
#include "frame/svc_settlements.h"
#include "frame/svc_world_draw.h"
#include "frame/svc_world_update.h"
#include "frame/tunables.h"
#include "frame/world.h"
#include "gui/menus.h"
#include "multiplayer/match_state.h"
#include "multiplayer/prompt_dialogs.h"
#include "online/analytics.h"
#include "online/store_pump.h"
#include "population/follower.h"
#include "population/mined_gems.h"
#include "population/wolf.h"
#include "render/landscape_jobs.h"
#include "render/object_render.h"
#include "render/shader_binding.h"
#include "settlements/building.h"
#include "settlements/fire.h"
#include "settlements/god_finger.h"
#include "settlements/meteor.h"
#include "settlements/plot_overlay.h"
#include "settlements/plots.h"
#include "settlements/settlement.h"
#include "settlements/town_life.h"
#include "settlements/treasure.h"
#include "settlements/tree_rock.h"
#include "settlements/world_actions.h"
#include "gui/god_powers.h"
#include "gui/gui_effects.h"
#include "gui/gui_main_draw.h"
#include "gui/gui_touch.h"
#include "qxcrt/qxcrt.h"

AUTOREG(Speedup, 1.0f);
// FRAME_STEP_ONE lets a single frame keep its time and then turns into FRAME_STEP_HOLD, so it has
// to be set again for each further step.
int32_t FrameStepMode = FRAME_STEP_RUN;
// Seconds between autosaves. Each save is fsynced and about half a megabyte, so a value much
// below a second would wear the disk with a save at every frame; a second is the floor.
AUTOREG_RANGED(AutoSaveTime, 5.0f, 1.0f, FLT_MAX);
// Seconds a disaster event stays in its pool; timeToAdmire is the same for wonder events.
AUTOREG(timeToPanic, 4.0f);
AUTOREG(timeToAdmire, 1.0f);
AUTOREG(FirstCardIndex, -1.0f);
// The minimum is a threshold, not an allowance: 10 followers drain nothing, while 20 are charged
// in full, 20 * 0.5 = 10 belief a second. The maximum caps the count, so 150 followers cost the
// same 50 a second as 100.
AUTOREG(TotemMinFollowersForBeliefLoss, 10.0f);
AUTOREG(TotemMaxFollowersForBeliefLoss, 100.0f);
AUTOREG(TotemBeliefLossPerFollowerPerSecond, 0.5f);
AUTOREG(TotemMinBeliefBeforeDeduction, 10.0f);
// Only sets the pace of the fade here; a number ends when its own secondsLeft runs out.
AUTOREG(floatingNumberLifeTime, 3.0f);
AUTOREG(FloatingNumberScale, 0.6f);
AUTOREG(FloatingNumberThinFont, 0.0f);
AUTOREG(DebugHideTerrainOpaque, 0.0f);
AUTOREG(DebugHideTerrainAlpha, 0.0f);
AUTOREG(DebugHideFollowers, 0.0f);
AUTOREG(DebugHideAbodes, 0.0f);
AUTOREG(DebugHideTrees, 0.0f);
AUTOREG(DebugHideAlphaStuff, 0.0f);
AUTOREG(AUTO_GLITCH_ON, 0.0f);
AUTOREG(SECONDS_PER_FPS_GLITCH, 1.0f);
AUTOREG(GLITCH_DELAY_SECOND, 0.2f);

LevelSoundHold gLevelSoundHold{};

namespace {

// Indexes into a technique's params array, whose entries are what ShaderParamSet takes.
constexpr int32_t kShaderParamTime = 0;
constexpr int32_t kShaderParamAlpha = 4;
constexpr int32_t kShaderParamInfluenceOverride = 10;
constexpr int32_t kKeyEscape = 1;
constexpr int32_t kDevStatusCode = 3;
constexpr int32_t kTextCentred = 1;
constexpr uint32_t kDevMarkerConnected = 0xFF0000FFu;
constexpr uint32_t kDevMarkerIdle = 0x80000000u;
constexpr const char* kMenuMarkerTunable = "VersionOnMainMenuOnly";  // registered by the menus
// One slot for each reward row is enough, since a row enters the index at most once.
constexpr int kCardIndexMax = REWARD_ROWS;

struct CardEntry {
  uint32_t hash;
  int32_t row;
};
// Keeps the pointer to the type text, not a copy, so the index must be rebuilt when the table it
// points into is loaded again.
struct CommandmentEntry {
  const char* type;
  int32_t row;
};

struct WorldUpdateState {
  float lastGlitchTime;
  // True from the start and after a reset, until DevLinkSendStatus accepts the notice.
  bool devStatusOwed;
  // Starts at 0, so the first update with time on it already goes below zero and tries a save.
  float autoSaveCountdown;
  // Belief owed to the totem but not yet taken; it builds up over frames because one frame's share
  // is far below a whole point.
  float totemDrain;
  // Keeps the totems' shutdown and the won or lost sound to one time per level, until
  // ClearLevelFinished or a reset.
  bool levelFinished;
  bool levelEndSoundPending;
  // The first cardCount entries are sorted by ascending hash without duplicates, which the binary
  // search in FindCardRow depends on.
  CardEntry cards[kCardIndexMax];
  int32_t cardCount;
  // Sorted by type text; rows with the same text are all kept, in row order.
  CommandmentEntry commandments[COMMANDMENT_INDEX_MAX];
  int32_t commandmentCount;
};

// The one source of the starting values, used both for the static initialisation and for the
// reset, so the two cannot drift apart.
constexpr WorldUpdateState initialState() {
  WorldUpdateState s{};
  s.devStatusOwed = true;
  return s;
}
constinit WorldUpdateState u = initialState();

void resetWorldUpdate() {
  u = initialState();
  gLevelSoundHold = LevelSoundHold{};
  FrameStepMode = FRAME_STEP_RUN;
}
GAME_RESET_HOOK(WorldUpdate, resetWorldUpdate);

// Walks a pool's active list; the visit may release the node it is given.
template <typename T, typename Visit>
void forEachActive(ObjectPool<T>& pool, Visit visit) {
  for (T* node = pool.First(); node;) {
    // The successor is read before the visit, so the walk does not touch a node the visit has just
    // freed. A visit that freed this successor instead would break the walk.
    T* next = pool.Next(node);
    visit(node);
    node = next;
  }
}

void setShaderValue(const ShaderTechniqueRef* ref, int32_t parameter, float value) {
  ShaderParamSet(ref->params[parameter], &value, 1);
}

// At 0.25 a second a ring that starts at 0 lasts four seconds. UpdateFrame calls this before it
// zeroes the time for a menu, so the ring keeps moving while the world is held.
void advanceTempleEffect(float dt) {
  TempleEffectRing& ring = G->templeRing;
  if (!ring.active) return;
  ring.progress += dt * TEMPLE_EFFECT_RATE;
  if (ring.progress > 1.0f) {
    ring.active = 0;
    return;
  }
  LogPrint(LOG_VARNOK, "Temple effect (%f) at %0.2f,%0.2f", ring.progress, ring.centre[0], ring.centre[1]);
}

// Each loaded flag is a request to bring the derived data up to date. RebuildCardIndex clears the
// rewards flag itself, which is why it is not cleared here.
void reactToReloadedTables() {
  if (gBootTables.commandmentsLoaded) {
    RebuildCommandmentIndex();
    gBootTables.commandmentsLoaded = 0;
  }
  if (gBootTables.templeTypesLoaded) ApplyTempleTypes();
  if (gBootTables.templePositionsLoaded) {
    SyncTemplesWithLevelData();
    gBootTables.templePositionsLoaded = 0;
  }
  if (gBootTables.missionNamesLoaded) LoadMapTables();
  if (gBootTables.rewardsLoaded) RebuildCardIndex();
}

// The areas already carry the last applied factor, so only the ratio to the new one is passed on:
// going from 1.5 to 1.8 scales them by 1.2. A factor of 0 is skipped because it would be the
// divisor.
void rescaleInfluence() {
  const float target = G->upgradeFactors[UPGRADE_INFLUENCE];
  if (G->appliedInfluenceFactor == target || G->appliedInfluenceFactor == 0) return;
  UpdateInfluenceAreas(target / G->appliedInfluenceFactor);
  G->appliedInfluenceFactor = target;
}

void showGemSpendOnceUnlocked() {
  if (!IsUnlocked("DisplayGemSpend") || HudEventFlags::IsSet(HUD_EVENT_GEM_SPENDING_SHOWN)) return;
  HudEventFlags::Set(HUD_EVENT_GEM_SPENDING_SHOWN);
}

// One axis outside the limits sends both back to the middle; a focus exactly on a limit is left
// alone.
void guardCameraFocus() {
  const auto outside = [](float v) { return v < CAMERA_FOCUS_MIN || v > CAMERA_FOCUS_MAX; };
  if (!outside(G->cameraFocusX) && !outside(G->cameraFocusY)) return;
  G->cameraFocusX = CAMERA_FOCUS_HOME;
  G->cameraFocusY = CAMERA_FOCUS_HOME;
}

// An event goes only when its age is past the limit, not at it, and with zero seconds nothing
// ages, so events wait out a pause.
void ageEvents(float dt) {
  forEachActive(G->disasters, [dt](Disaster* d) {
    d->age += dt;
    if (d->age > timeToPanic) G->disasters.Free(d);
  });
  forEachActive(G->wonderEvents, [dt](WonderEvent* w) {
    w->age += dt;
    if (w->age > timeToAdmire) G->wonderEvents.Free(w);
  });
}

// Values go to the technique made current just before, so one that cannot be made current is
// skipped. The clock is read once to give all of them the same time, and the blend mode is put
// back to the opaque setting for the passes that follow.
void setShaderTime() {
  const TerrainTechniqueSet& t = gTerrainTechniques;
  const float now = GetGameTime();
  const float influenceOverride = GetInfluenceOverride();
  for (const ShaderTechniqueRef* ref : t.timed) {
    if (!MakeTechniqueCurrent(ref)) continue;
    setShaderValue(ref, kShaderParamInfluenceOverride, influenceOverride);
    setShaderValue(ref, kShaderParamTime, now);
  }
  if (MakeTechniqueCurrent(t.timedTimeOnly)) setShaderValue(t.timedTimeOnly, kShaderParamTime, now);
  if (MakeTechniqueCurrent(t.timed[0])) setShaderValue(t.timed[0], kShaderParamAlpha, 1.0f);
  SetBlendMode(0, 0);
}

void drawOpaquePasses(float dt) {
  if (DebugHideTerrainOpaque == 0) DrawTerrainOpaque(dt);
  DrawMeteors();
  // Emptied every frame, even with the abodes hidden, so that no mark from the previous frame
  // reaches the passes below.
  std::memset(G->drawnThisFrame, 0, sizeof G->drawnThisFrame);
  if (DebugHideAbodes == 0) DrawAbodes();
  DrawTreasure();
  DrawTreasureMarks(G->buildingTechnique);
  if (DebugHideFollowers == 0) DrawBuildingOccupants();
  // The trees' and rocks' near-focus update runs inside this pass, before their drawing.
  if (DebugHideTrees == 0) UpdateTreesRocks();
  if (DebugHideFollowers == 0) DrawFollowers();
  // The gems' and the navigation groups' steps belong to the followers' pass: they come between
  // its draws and run with drawing off too.
  UpdateMinedGems(dt, GetShaderTechniqueBinding(OBJECT_SHADER_FOLLOWER));
  if (DebugHideFollowers == 0) DrawWolves();
  DrawFollowerExtras();
  UpdateNavGroups();
  DrawTerrainBackdrop();
}

void drawAlphaPasses(float dt) {
  SetBlendMode(1, 0);
  if (DebugHideTerrainAlpha == 0) DrawTerrainAlpha();
  DrawBuildingsAlpha();
  DrawFollowerOverlays();
  // The burnt trunks of the trees the opaque pass found near the focus.
  if (DebugHideTrees == 0) DrawBurntTrees();
  Landsculpt::DrawSculptingLines();
  DrawSettlements();
  // The finger is drawn only while its power is selected and the pointer is on the world rather
  // than on the interface.
  if (!gGuiTouch.PointerOverGui && G->selectedGodPower == GOD_POWER_FINGER_OF_GOD) GodFinger::Draw();
  DrawDynamicWater();
  // The plots' ticks run in the alpha passes, before the overlays draw them.
  if (DebugHideAlphaStuff == 0) TickPlots(dt);
  forEachActive(Meteors, [](Meteor* m) { DrawMeteorMarker(m); });
  DrawMeteorFlash();
}

// Charges the player's belief for worshippers around the totem of the player index in
// playerAllegiance. The ring is drawn on every call that passes the first check, even when time is
// stopped and the drain does not grow.
void drainPlayerTotem(float dt) {
  const int32_t player = G->playerAllegiance;
  // The range test has to come first, since the same number then indexes the totems.
  if (player < 0 || player >= MAX_PLAYERS || !IsPowerUnlocked(player)) return;
  const PlayerTotem& totem = G->totems[player];
  float point[4] = {totem.position[0], totem.position[1], 0, 0};
  point[2] = GetLandHeight(point[0], point[1], 0);
  const float radius = GetTotemRadius();
  DrawWorldRing(point, radius, -1, 100, 17);
  int32_t n = CountWorshippersNear(point, radius);
  // Followers inside a building of these two kinds are added to those standing near; a negative
  // count is taken as 0 so that it cannot lower the total.
  if (totem.building && (totem.buildingKind == 1 || totem.buildingKind == 2))
    n += std::max(0, CountTotemBuildingFollowers(totem.buildingKind, totem.building));
  if (static_cast<float>(n) > TotemMinFollowersForBeliefLoss) {
    const int32_t counted = static_cast<int32_t>(std::min(static_cast<float>(n), TotemMaxFollowersForBeliefLoss));
    u.totemDrain += static_cast<float>(counted) * TotemBeliefLossPerFollowerPerSecond * dt;
  }
  // Belief is taken in lumps, so the player sees one number now and then instead of a stream of
  // tiny ones. A drain of 10.4 takes 10, and the count then starts again from 0.
  if (std::fabs(u.totemDrain) <= TotemMinBeliefBeforeDeduction) return;
  const int32_t taken = static_cast<int32_t>(u.totemDrain);
  SpawnFloatingNumber(point[0], point[1], point[2] + 1.0f, 0, -taken, TOTEM_DRAIN_COLOUR);
  TryUseBelief(static_cast<float>(taken), TOTEM_DRAIN_REASON);
  u.totemDrain = 0;
}

void drawOverlayPasses() {
  if (DebugHideAlphaStuff == 0) {
    DrawPlotOverlays();
    DrawSwamps();
    DrawAbodeFootprints();
  }
  if (DebugHideFollowers == 0) DrawWolfShadows();
  DrawFollowerEffects();
}

// A number whose time runs out this frame is released before it would be drawn.
void updateFloatingNumbers(float dt) {
  BitmapFont* font = FloatingNumberThinFont != 0 ? gFrame.ThinFont : gFrame.NormalFont;
  forEachActive(G->floatingNumbers, [&](FloatingNumber* f) {
    float screen[2];
    // The screen position is taken before the rise is added, so the number is drawn where it stood
    // at the start of the frame.
    WorldToScreen(screen, f->x, f->y, f->z);
    f->secondsLeft -= dt;
    f->z += FLOATING_NUMBER_RISE * dt;
    if (f->secondsLeft <= 0) {
      G->floatingNumbers.Free(f);
      return;
    }
    // With a life of 3 seconds and 1.5 left the fraction is 0.5 and the alpha 127. A life of 0
    // would divide by zero, so the number then stays opaque; the clamp below covers a number with
    // more time left than the tunable allows.
    const float fraction = floatingNumberLifeTime > 0 ? f->secondsLeft / floatingNumberLifeTime : 1.0f;
    const auto alpha = static_cast<uint32_t>(std::clamp(static_cast<int32_t>(fraction * 255.0f), 0, 255));
    // Half the box is taken off x, so the centred text sits around the projected point. The format
    // prints the sign of gains as well as losses.
    DrawTextF(font, screen[0] - FLOATING_NUMBER_BOX / 2, screen[1], FLOATING_NUMBER_BOX, FloatingNumberScale,
              kTextCentred, alpha << 24 | (f->colour & 0xFFFFFFu), 0, 0, 0, "%+d", f->value);
  });
}

void drawDevLinkMarker() {
  // A result of -1 draws nothing at all; 1 picks the connected colour and other values the idle
  // one.
  const int32_t connected = IsDevLinkConnected();
  if (connected == -1) return;
  float menuOnly = GetConstant(kMenuMarkerTunable);
  if (menuOnly == AUTOREG_NO_VALUE) menuOnly = 0;  // the menus register it with 0
  if (menuOnly != 0) return;
  DrawTextF(gFrame.NormalFont, gFrame.ScreenWidth * 0.88f, gFrame.ScreenHeight * 0.95f, 0, 1.0f, 0,
            connected == 1 ? kDevMarkerConnected : kDevMarkerIdle, 0, 0, 0, "J!");
}

// Runs once a frame, which is what makes hold.frames a frame count. Both conditions must hold: at
// least six calls made and the release time reached. The mask is opened before the start sound is
// posted, and that sound is only for a fresh world.
void releaseLevelSounds() {
  LevelSoundHold& hold = gLevelSoundHold;
  if (!hold.pending) return;
  ++hold.frames;
  if (hold.frames <= LEVEL_SOUND_HOLD_FRAMES || GetGameTime() < hold.releaseTime) return;
  SetSoundCategoryMask(0xFFFFFFFFu);
  hold.pending = 0;
  if (hold.freshWorld) SoundPostEvent(SOUND_LEVEL_START, G->cameraPosition, 0, 5, 0);
}

}  // namespace

void UpdateFrame(float seconds) {
  // dt is the world's time, scaled and at times zeroed; seconds stays as it came, for the parts
  // that must keep running in a pause.
  float dt = seconds;
  CheckPoolIntegrity("a");
  // A testing aid that stalls the frame on purpose: by default 0.2 seconds, 200000 microseconds,
  // whenever more than a second of game time has passed since the last stall.
  if (AUTO_GLITCH_ON != 0 && GetGameTime() - u.lastGlitchTime > SECONDS_PER_FPS_GLITCH) {
    qxcrt::usleep(static_cast<uint32_t>(GLITCH_DELAY_SECOND * 1000000.0f));
    u.lastGlitchTime = GetGameTime();
  }
  SteamUpdate(0);
  // The notice is sent once the link is up; without a host the link answers for it at once.
  if (GetBootStepCounter() > 2 && u.devStatusOwed && DevLinkSendStatus(kDevStatusCode) != 0) u.devStatusOwed = false;
  UpdateHardwareLevel();
  // While the boot gate reports true the frame ends here, so the world below is neither stepped
  // nor drawn. The gate gets the time without the Speedup factor.
  if (UpdateBootGate(dt)) return;
  if (!G) return;
  SelectTerrainTechniques();

  dt *= Speedup;
  // These three clocks advance before the pause below zeroes dt, so they go on counting under a
  // menu.
  G->levelTime += dt;
  G->totalTime += dt;
  G->worldPlayTime += dt;
  ApplyUnlockedUpgrades();
  if (TakeLowestActiveValueRequest()) ComputeLowestActiveValue();
  advanceTempleEffect(dt);
  reactToReloadedTables();
  rescaleInfluence();
  showGemSpendOnceUnlocked();
  // A menu over single play stops time for the simulation; the world is still drawn. In a mission
  // the dialogs the pause menu opens (the names, the feedback question) hold its seconds as the menu
  // does: a player who pauses to type a name has not chosen to let the time limit run.
  const bool missionDialog = G->gameMode == 1 && GetPromptTarget() > 0.0f;
  // A running multiplayer game is never stopped by a local menu or dialog.
  if (!IsMultiplayerGameRunning() && (IsMenuBlockingWorld() || missionDialog)) dt = 0;
  if (FrameStepMode == FRAME_STEP_HOLD) dt = 0;
  else if (FrameStepMode == FRAME_STEP_ONE) FrameStepMode = FRAME_STEP_HOLD;
  UpdateAutoSave(dt);
  // Escape goes to the splash first; only without one does it act on the menus.
  if (WasKeyPressed(kKeyEscape)) {
    if (IsSplashShowing()) SkipSplashToFadeOut();
    else MenuBack();
  }
  DeselectUnaffordablePower();
  guardCameraFocus();
  ageEvents(dt);
  UpdateFirstHouseCard(dt);

  // From here on the steps get the held time, so those that take dt stand still in a pause while
  // the calls themselves still happen.
  RunBotPlayers(dt);
  UpdateMatchTimeLimit(dt);
  UpdateGusts();
  UpdateFire();
  UpdateMatchState();
  UpdateMatchProgress();
  UpdateVictoryMusic();
  SpawnFollowers();
  UpdateTotemEffects();
  UpdateCameraControl();
  UpdateDayNightCycle(dt);

  UpdateChunkJobs();
  UpdateSpatialPartition();
  UpdateCameraView(dt);
  SetLandscapeFocus(static_cast<int32_t>(G->cameraFocusX) - LANDSCAPE_FOCUS_OFFSET,
                    static_cast<int32_t>(G->cameraFocusY) - LANDSCAPE_FOCUS_OFFSET);

  UpdateFollowers(dt);
  UpdateWolves(dt);
  UpdateVillageConfidence(dt);
  UpdateBuildings(dt);
  UpdateSwamps();
  UpdateFlybyEffects();
  UpdateTreasure(dt);
  UpdateMeteors(dt);
  UpdateBeautifyEffect();
  UpdateDynamicWater(dt);

  // Drawing starts after the main simulation steps, so it shows the positions of this frame and
  // not of the last.
  setShaderTime();
  drawOpaquePasses(dt);
  drawAlphaPasses(dt);
  drainPlayerTotem(dt);
  drawOverlayPasses();
  // Hiding the alpha layers also stops the floating numbers' clocks, because they are aged in the
  // same call that draws them.
  if (DebugHideAlphaStuff == 0) {
    updateFloatingNumbers(dt);
    DrawFollowerLabels();
  }
  SpawnLandLifeEffects(dt);
  RenderParticles();
  DrawCloudLayer(GetFrameTime(), 1);
  DrawTestPlayers();
  UpdateSequencer(dt);
  // Gets the unscaled seconds, so the interface keeps its pace under a pause or a changed Speedup.
  DrawGui(seconds);
  DrawMenus();
  // The version line: at the foot of the screen while the setting is 0 (its default); above 0,
  // under the menu panel while a menu is up. The game has no front menu of its own, so no menu
  // counts as the main one.
  DrawVersionText(HudToScreenY(MENU_PANEL_BOTTOM_HUD, 0.5f), 0);
  drawDevLinkMarker();
  CountSplashFrame();
  UpdateSplashScreen(dt);

  UpdateNavigationMap(dt);
  UpdateFlatLandBitmap();
  UpdateFreeSquareMap();
  UpdatePlots();
  UpdateAnalytics();
  ServiceNetworkSession();
  UpdateRoadColour();
  UpdateInfluenceEffects();
  releaseLevelSounds();
  UpdateAmbience();
}

// ---- the level's end ----------------------------------------------------------------------------

void FinishLevel(bool won) {
  // May be called again for the same level: the deselection is repeated, while the flags and the
  // map check below keep the sounds, the totems and the result from happening twice.
  if (!G) return;
  G->selectedGodPower = 0;
  G->godPowerSubState = 0;
  if (u.levelEndSoundPending) {
    SoundPostEvent(SOUND_LEVEL_END_PENDING, nullptr, 0, 5, 0);
    u.levelEndSoundPending = false;
  }
  if (!u.levelFinished) {
    for (int32_t player = 0; player < MAX_PLAYERS; ++player) DeactivateTotem(player, 1);
    SoundPostEvent(won ? SOUND_LEVEL_WON : SOUND_LEVEL_LOST, nullptr, 0, 5, 0);
    u.levelFinished = true;
  }
  const int32_t map = G->missionMap;
  // Map 0 and numbers outside the table have no result to keep. The first result of a map stands,
  // so a later call for it cannot turn a win into a loss.
  if (map <= 0 || map >= MAP_INFO_COUNT || map == G->lastFinishedMissionMap) return;
  G->lastFinishedMissionMap = map;
  // The difficulty indexes both the progress and the time arrays, so it is brought into range
  // first.
  const int32_t difficulty = std::clamp(G->difficulty, 0, DIFFICULTY_COUNT - 1);
  MapInfo& info = G->mapInfo[map];
  MissionProgress& result = info.progress[difficulty];
  result.endFollowers = G->populationCount;
  result.endEnemyFollowers = G->enemyPopulationCount;
  // The time left is cut to whole seconds before the subtraction: a limit of 600 with 123.7 left
  // gives 477 used.
  result.secondsUsed = info.time[difficulty] - static_cast<int32_t>(G->levelTimeLeft);
  result.won = won ? 1 : 0;
  LogPrint(LOG_VARNOK, "Mission %d %s: followers %d, enemy followers %d, seconds used %d", map, won ? "won" : "lost",
           result.endFollowers, result.endEnemyFollowers, result.secondsUsed);
  HudScrapbookMissionFinished(map);
}

void FinishLevelWon() { FinishLevel(true); }
void FinishLevelLost() { FinishLevel(false); }
void ClearLevelFinished() { u.levelFinished = false; }

// ---- the indexes --------------------------------------------------------------------------------

void RebuildCardIndex() {
  // Inserts the rows one by one at their sorted place, so the index is in order after each step
  // and FindCardRow can already search it for duplicates. Of rows with the same hash the first
  // wins, and a hash of 0 marks a row without a card.
  u.cardCount = 0;
  for (int32_t row = 0; row < REWARD_ROWS; ++row) {
    const uint32_t hash = gBootTables.rewards[row].unlock;
    if (hash == 0 || FindCardRow(hash) >= 0) continue;
    CardEntry* end = u.cards + u.cardCount;
    CardEntry* at = std::lower_bound(u.cards, end, hash, [](const CardEntry& e, uint32_t h) { return e.hash < h; });
    // Shifts the larger entries up one slot, from the back so that none is overwritten before it
    // has moved.
    std::move_backward(at, end, end + 1);
    *at = CardEntry{hash, row};
    ++u.cardCount;
    SetupCardItemLimits(row);
  }
  gBootTables.rewardsLoaded = 0;
}

// Binary search for the first entry not below the hash; -1 when there is none or it is a different
// card.
int32_t FindCardRow(uint32_t cardHash) {
  const CardEntry* begin = u.cards;
  const CardEntry* end = begin + u.cardCount;
  const CardEntry* at =
      std::lower_bound(begin, end, cardHash, [](const CardEntry& e, uint32_t h) { return e.hash < h; });
  return at != end && at->hash == cardHash ? at->row : -1;
}

void RebuildCommandmentIndex() {
  // Rows without a type text go in as "noData", and only the first two of them, which is what the
  // two extra slots of the array are for.
  u.commandmentCount = 0;
  int32_t withoutData = 0;
  const auto enter = [](const char* type, int32_t row) {
    CommandmentEntry* end = u.commandments + u.commandmentCount;
    // After the entries of the same text, so the first row of a type is found first.
    CommandmentEntry* at = std::upper_bound(u.commandments, end, type, [](const char* t, const CommandmentEntry& e) {
      return std::strcmp(t, e.type) < 0;
    });
    std::move_backward(at, end, end + 1);
    *at = CommandmentEntry{type, row};
    ++u.commandmentCount;
  };
  for (int32_t row = 0; row < COMMANDMENT_INFO_ROWS; ++row) {
    const char* type = gBootTables.commandments[row].type;
    if (type && type[0]) {
      enter(type, row);
    } else if (withoutData < 2) {
      enter("noData", row);
      ++withoutData;
    }
  }
}

// Scans from the front, so for a type held by several rows it gives the lowest row. A null or
// unknown type gives -1.
int32_t FindCommandmentRow(const char* type) {
  if (!type) return -1;
  for (int32_t i = 0; i < u.commandmentCount; ++i)
    if (std::strcmp(u.commandments[i].type, type) == 0) return u.commandments[i].row;
  return -1;
}

// ---- small per-frame mechanisms -----------------------------------------------------------------

void UpdateAutoSave(float seconds) {
  // One long frame counts for 0.1 seconds at most, so with a five-second interval a stall cannot
  // bring on a save by itself.
  const float dt = std::min(seconds, AUTO_SAVE_DT_MAX);
  if (IsMenuBlockingWorld()) return;
  u.autoSaveCountdown -= dt;
  if (u.autoSaveCountdown >= 0) return;
  // Only game mode 0 with at least one abode standing is saved. The countdown restarts even when
  // nothing was written, so the test is repeated once per interval and not every frame.
  if (G && G->gameMode == 0 && G->abodes.activeCount > 0) WriteSaveFile();
  u.autoSaveCountdown = AutoSaveTime;
}

void UpdateFirstHouseCard(float seconds) {
  if (!G || G->gameMode != 0) return;
  // The first abode starts the countdown with this frame's own seconds, which the subtraction
  // below uses up at once, so the card comes in the same call. In a pause seconds is 0, the
  // countdown stays at 0 and the next frame tries again.
  if (!G->firstHouseCardGiven && G->abodes.activeCount > 0 && G->firstHouseCardCountdown == 0)
    G->firstHouseCardCountdown = seconds;
  if (G->firstHouseCardCountdown <= 0) return;
  G->firstHouseCardCountdown -= seconds;
  if (G->firstHouseCardCountdown > 0) return;
  // -1 stands for no chosen index and falls back to the card's name.
  if (FirstCardIndex != -1) GiveCardById(static_cast<int32_t>(FirstCardIndex), false);
  else GiveCardByName("Card_FirstHouse");
  G->firstHouseCardGiven = 1;
}

void UpdateMeteors(float seconds) {
  forEachActive(Meteors, [seconds](Meteor* m) {
    // MeteorStep returns true when a meteor is done, and its node is then given back to the pool.
    if (MeteorStep(m, seconds)) Meteors.Free(m);
  });
}

void DrawMeteors() {
  forEachActive(Meteors, [](Meteor* m) { MeteorDraw(m); });
}

void ClearTotemBeliefLoss() { u.totemDrain = 0; }

// Returns a copy of the values, so a caller cannot change the update's state through it.
WorldUpdateView GetWorldUpdateView() {
  return WorldUpdateView{u.autoSaveCountdown, u.totemDrain, u.levelFinished, u.devStatusOwed, GetWaterBufferIndex()};
}
