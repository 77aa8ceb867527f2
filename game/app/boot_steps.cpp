/*
 * Builds the game world in numbered steps, one step for each call of InitialiseDataStep, and holds
 * the running world back until the splash is nearly over. A step either runs its own case in
 * runStep or loads the rows of kLoads that carry its number. Loaded textures and script handles
 * stay in the shared state b, at the index of their row, where GetBootTexture and GetBootVfx find
 * them by path. UpdateBootGate reads the same state to decide whether a frame may go on, and
 * ShutdownGame gives the textures back.
 */
#include "app/boot_steps.h"

#include <strings.h>

#include "frame/boot_results.h"
#include "frame/boot_data.h"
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
#include "frame/game_clock.h"
#include "frame/game_log.h"
#include "app/game_main.h"
#include "frame/frame_state.h"
#include "frame/game_reset.h"
#include "frame/dev_link.h"
#include "frame/keyboard.h"
#include "frame/resource_tables.h"
#include "app/splash.h"
#include "frame/svc_boot.h"
#include "gui/menu_state.h"
#include "multiplayer/match_state.h"
#include "online/analytics.h"
#include "online/analytics_events.h"
#include "online/store_pump.h"
#include "population/wolf.h"
#include "render/landscape_jobs.h"
#include "save/save_chunks.h"
#include "settlements/meteor.h"
#include "settlements/god_finger.h"
#include "settlements/settlement.h"
#include "settlements/world_actions.h"
#include "frame/svc_hud.h"
#include "frame/svc_multiplayer.h"
#include "frame/svc_online.h"
#include "frame/svc_population.h"
#include "frame/svc_render.h"
#include "render/object_render.h"
#include "frame/texture_files.h"
#include "frame/world.h"
#include "render/vfx_script.h"
#include "app/world_update.h"
#include "gui/god_powers.h"
#include "gui/gui_level.h"
#include "gui/gui_settings.h"
#include "multiplayer/session.h"
#include "online/server_link.h"
#include "online/store_purchases.h"
#include "online/transactions.h"
#include "qxcrt/qxcrt.h"
#include "qxcrt/zyr_api.h"
#include "render/particles.h"
#include "save/save_file.h"

namespace {

// What a step loads, in the order the steps load it.
struct BootLoad {
  int32_t step;
  bool script;
  const char* path;
};
// A row's step must be one that runStep leaves to its default branch and below BOOT_STEP_LAST; a
// row numbered 11 or 18, say, would never load. Step 13 has neither a row nor a case, so it passes
// without work.
constexpr BootLoad kLoads[] = {
    {4, false, "sprites/Cursors.png"},
    {4, false, "sprites/landscapeDiffuse.png"},
    {5, false, "sprites/TerrainDif1.tga"},
    {6, false, "sprites/GemDiffuse.tga"},
    {7, false, "sprites/TerrainDif2.tga"},
    {8, false, "sprites/OceanComposite.tga"},
    {8, false, "sprites/BoundaryMask.tga"},
    {8, false, "sprites/BoundaryMask_fertility.tga"},
    {8, false, "sprites/BoundaryMask_settlement.tga"},
    {8, false, "sprites/BoundaryMask_speed.tga"},
    {9, false, "sprites/detailBlight.tga"},
    {9, false, "sprites/DotsRevealMask.tga"},
    {9, false, "sprites/TreeMask.tga"},
    {10, false, "sprites/plotTexture.png"},
    {12, false, "VFX/Textures/LNS_SimpleBlurPinch.tga"},
    {14, true, "VFX/Scripts/SMO_ChimneySmokeRibbon.txt"},
    {15, true, "VFX/Scripts/DBR_HouseCollapse.txt"},
    {16, true, "VFX/Scripts/GOD_TotemBeam_Blue.txt"},
    {16, true, "VFX/Scripts/GOD_TotemBeam_Red.txt"},
    {17, true, "VFX/Scripts/scrubbling.txt"},
    {19, true, "VFX/Scripts/FOL_MiningStrike.txt"},
    {19, true, "VFX/Scripts/FOL_GemVapour.txt"},
    {20, true, "VFX/Scripts/FOL_SoulRising.txt"},
    {21, true, "VFX/Scripts/GOD_Beautify.txt"},
    {22, true, "VFX/Scripts/UI_TempleFlare.txt"},
    {23, true, "VFX/Scripts/VEG_TreeHit_Palm.txt"},
    {24, true, "VFX/Scripts/VEG_TreeHit_Deciduous.txt"},
    {25, true, "VFX/Scripts/VEG_TreeHit_Alpine.txt"},
    {26, true, "VFX/Scripts/DBR_RockHit.txt"},
    {27, true, "VFX/Scripts/DBR_RockTap.txt"},
    {28, true, "VFX/Scripts/MSC_Butterflies.txt"},
    {28, true, "VFX/Scripts/UI_TreasureCards_Spot.txt"},
    {29, true, "VFX/Scripts/MSC_Flies.txt"},
    {30, true, "VFX/Scripts/MSC_DecayVapours.txt"},
    {31, true, "VFX/Scripts/MSC_Crows.txt"},
    {32, true, "VFX/Scripts/MSC_Doves.txt"},
    {33, true, "VFX/Scripts/UI_BeliefBurstGas.txt"},
    {34, true, "VFX/Scripts/DBR_HouseChunkImpact.txt"},
    {35, true, "VFX/Scripts/DBR_HouseChunkTrail.txt"},
    {38, true, "VFX/Scripts/FIR_FireMedium.txt"},
    {38, true, "VFX/Scripts/FIR_FireLarge.txt"},
    {38, true, "VFX/Scripts/FIR_FireSmall.txt"},
    {38, true, "VFX/Scripts/FIR_GlowingRock.txt"},
    {38, false, "sprites/Misc01.tga"},
    {38, false, "sprites/GradMap_Rock.tga"},
    {38, true, "VFX/Scripts/FIR_Smoulder_Smoke.txt"},
    {38, true, "VFX/Scripts/DBG_Line.txt"},
    {40, true, "VFX/Scripts/MSC_FingerOfGodSmoke.txt"},
    {42, false, "VFX/Textures/PlaceHolderSwamp.tga"},
    {42, false, "sprites/swampMasks.tga"},
    {42, false, "sprites/GradMap_Swamp.tga"},
    {43, true, "VFX/Scripts/GOD_SwampFog.txt"},
    {43, true, "VFX/Scripts/GOD_SwampBubbles.txt"},
    {44, false, "sprites/settlement_plots_boundaries.tga"},
};
constexpr int kLoadCount = static_cast<int>(sizeof kLoads / sizeof kLoads[0]);

constexpr int32_t kFreeMemoryHeaps[2] = {0, 7};  // the game's heap and the runtime's own
constexpr int32_t kCurrentHeapProperty = 0;
constexpr int32_t kFreeBytesProperty = 2;
constexpr float kBytesPerMb = 1048576.0f;

// All zeroes is the state before the boot, which is what resetBoot restores.
struct BootState {
  int32_t step;
  int64_t previousStepMs;
  bool complete;
  bool released;
  bool servicesReady;
  // Both arrays run parallel to kLoads: a script row leaves its texture null, and a texture row
  // leaves its script 0.
  CQxTexture* textures[kLoadCount];
  int32_t scripts[kLoadCount];
};
BootState b{};

void freeBootTextures() {
  // The loop variable is a reference, so the null lands in the slot itself. A second call, or a
  // lookup after this one, then meets null and not a freed texture.
  for (CQxTexture*& texture : b.textures) {
    FreeTextureFile(texture);
    texture = nullptr;
  }
}

void resetBoot() {
  // The textures go first, because clearing b would lose the pointers needed to free them.
  freeBootTextures();
  b = BootState{};
}
GAME_RESET_HOOK(BootSteps, resetBoot);

// Ignores case and returns the first matching row, or -1 for a null or unlisted path.
int findLoad(const char* path) {
  if (!path) return -1;
  for (int i = 0; i < kLoadCount; ++i)
    if (strcasecmp(kLoads[i].path, path) == 0) return i;
  return -1;
}

// The free bytes of a heap in megabytes; the current heap is put back.
float heapFreeMb(int32_t heap) {
  // The free-bytes property answers for whichever heap is current, so the heap is switched for the
  // reading and then switched back.
  const int32_t current = zyrMemoryGetInt(kCurrentHeapProperty);
  zyrMemorySetInt(kCurrentHeapProperty, heap);
  const int32_t freeBytes = zyrMemoryGetInt(kFreeBytesProperty);
  zyrMemorySetInt(kCurrentHeapProperty, current);
  // A zero or negative reading gives 0; 1572864 free bytes give 1.5.
  return freeBytes > 0 ? static_cast<float>(freeBytes) / kBytesPerMb : 0.0f;
}

// The world keeps a few scripts where the followers and buildings find them.
void keepWorldScript(const char* path, int32_t script) {
  // Without a world the handle is still kept in b.scripts, but these fields are not set later. The
  // paths here must match those in kLoads.
  if (!G) return;
  if (strcasecmp(path, "VFX/Scripts/FIR_FireMedium.txt") == 0) G->vfxFireMedium = script;
  if (strcasecmp(path, "VFX/Scripts/FIR_Smoulder_Smoke.txt") == 0) G->vfxSmoulderSmoke = script;
  if (strcasecmp(path, "VFX/Scripts/DBR_HouseCollapse.txt") == 0) G->vfxHouseCollapse = script;
  if (strcasecmp(path, "VFX/Scripts/UI_TempleFlare.txt") == 0) G->vfxTempleFlare = script;
}

void loadStepFiles(int32_t step) {
  for (int i = 0; i < kLoadCount; ++i) {
    // The whole table is scanned, so rows that share a step load in table order within one call:
    // step 8 loads five textures.
    if (kLoads[i].step != step) continue;
    if (kLoads[i].script) {
      b.scripts[i] = LoadVfxScript(kLoads[i].path);
      keepWorldScript(kLoads[i].path, b.scripts[i]);
      continue;
    }
    bool read = false;
    CQxTexture* texture = LoadTextureFile(kLoads[i].path, &read);
    // The loader can return a texture although the file was not read. That one is freed and the
    // slot stays null, so GetBootTexture reports it as absent.
    if (texture && !read) {
      FreeTextureFile(texture);
      texture = nullptr;
    }
    // Frees what the slot held before it is overwritten; on a first boot that is null.
    FreeTextureFile(b.textures[i]);
    b.textures[i] = texture;
  }
}

void startFirstLevel() {
  RebuildCommandmentIndex();
  LogPrint(LOG_NETWORK, "[%i] case 18", GetLocalPlayerNr());
  StartLevel(0);
  // The level clock is zeroed after StartLevel, so time counted while the level was being set up
  // is dropped.
  if (G) G->levelTime = 0;
  HudLevelStart(gFrame.Hud);
  GuiLevelStart();
}

void finishBoot() {
  SetParticleReloadMode(true);
  TrackMetric("progress:boot:boottime", static_cast<float>(GetTimerMs()), 0);
  InitGodPowers();
  InitWind();
  UpdateMatchState();
  AnalyticsGameStarted();
  AnalyticsClientDevice();
  // Set last: from here InitialiseDataStep does nothing more, so this function runs once in a
  // boot, and Escape may skip the splash.
  b.complete = true;
}

void runStep(int32_t step) {
  switch (step) {
    case 0:
      CreateNetwork();
      RegisterTransactionAuthResponder();
      StartStoreService();
      InitGuiSettingsAndModes();
      RegisterShaderParamNames();
      return;
    case 1:
      InitResourceTables();
      return;
    case 2:
      ResolveShaderTechniques();
      return;
    case 3:
      InitSettlements();
      // The resource tables and techniques are ready (steps 1 and 2).
      InitFollowerRenderResources();
      return;
    case 11:
      InitLandscape();
      return;
    case 18:
      startFirstLevel();
      return;
    case 36:
      LoadMeteorResources();
      return;
    case 37:
      RebuildRegionList();
      ResetWorldActions();
      return;
    case 39:
      LoadRiverVfx();
      GodFinger::Init();
      return;
    case 41:
      CreateNetwork();
      return;
    default:
      // The counter keeps rising while the manifest is read, hence >= and not ==. If the manifest
      // needs three calls, they run as steps 45, 46 and 47, and the third one, which gets 0,
      // finishes the boot.
      if (step >= BOOT_STEP_LAST) {
        if (ReadVfxManifestStep() == 0) finishBoot();
        return;
      }
      loadStepFiles(step);
  }
}

// The development link's block handler: blocks of type 3 are not used by this game.
int32_t IgnoreDevLinkBlock(uint32_t, const uint8_t*) { return 0; }

}  // namespace

void InitGameServices() {
  RegisterBootData();
  // The link gets its handlers only: it stays off until a host is configured.
  SetDevLinkTextHandler(&NudgeCameraFocus);
  SetDevLinkBlockHandler(&IgnoreDevLinkBlock);
  LogFilterAdd("posioning", 1);
  SetAttachmentResolver(&ResolveAttachment);
  SetAttachmentPositionCallback(&GetAttachmentPosition);
  SetAttachmentTimeCallback(&GetAttachmentAnimTime);
  // The sky's first clouds draw their randoms here rather than before the game's seed is set.
  InitClouds();
  RegisterSaveChunks();
  b.servicesReady = true;
}

void PrepareBoot() {
  InitAnalytics(0, 0);
  if (G) {
    // Allocates 1024 * 1024 zeroed cells of 4 bytes, 4 MiB, and only if there is no grid yet. A
    // failure is logged and the boot goes on with a null grid.
    if (!G->workGrid) G->workGrid = static_cast<uint32_t*>(qxcrt::calloc(BOOT_WORK_GRID_CELLS, sizeof(uint32_t)));
    if (!G->workGrid) LogPrint(LOG_FRAMEWORK, "no memory for the work grid");
    for (PlayerTotem& totem : G->totems) {
      totem.building = nullptr;
      totem.buildingKind = 0;
    }
  }
  SelectSplashList(SPLASH_LIST_STARTUP);
  SetInfluenceOverride(0);
  ResetCameraState();
}

int32_t UpdateBootGate(float seconds) {
  // Release is one-way: once set, the gate returns 0 at once until resetBoot clears it.
  if (b.released) return 0;
  if (IsSplashInLastFadeOut()) {
    b.released = true;
    return 0;
  }
  // Escape counts only after the boot is complete, so a key press cannot cut the splash short
  // while steps are still to run.
  if (b.complete && WasKeyPressed(BOOT_KEY_ESCAPE)) SkipSplashToFadeOut();
  // The caller stops its frame when this returns 1, so the camera, particles, splash and HUD are
  // updated here in its place.
  UpdateCameraView(seconds);
  RenderParticles();
  UpdateSplashScreen(seconds);
  UpdateHud(gFrame.Hud, seconds);
  return 1;
}

int32_t InitialiseDataStep() {
  if (b.complete) return 1;
  // The counter moves on before the step runs, so GetBootStepCounter called from within step 18
  // gives 19.
  const int32_t step = b.step++;
  const int64_t now = GetTimerMs();
  // The time runs from the start of the previous step to the start of this one, including whatever
  // ran between the two calls. For step 0 it is the full timer value, as previousStepMs is still
  // 0.
  qxcrt::printf("InitialiseDataStep %d [previous step %lldms] fm:%1.1f %1.1f\n", step,
                static_cast<long long>(now - b.previousStepMs), heapFreeMb(kFreeMemoryHeaps[0]),
                heapFreeMb(kFreeMemoryHeaps[1]));
  b.previousStepMs = now;
  runStep(step);
  // Also returned by the step that completes the boot; the caller sees 1 on its next call.
  return 0;
}

void ShutdownGame() {
  // A quit whose save fails lost play: the process ends with a failure for a script to see.
  if (G && G->gameMode == 0 && G->abodes.activeCount > 0 && !WriteQuitSaveFile()) RequestGameQuit(1);
  ShutdownFollowers();
  ReleaseAllWolves();
  ShutdownMultiplayer();
  // Every texture the boot kept goes, not only the two the game frees by name, so a module that is
  // run again in the same process starts without last run's textures.
  freeBootTextures();
  FreeResourceGroups();
  // Sent before ShutdownAnalytics, while analytics is still running.
  TrackMetric("progress:shutdown:totalplaytime", static_cast<float>(GetTimerMs()), 0);
  ShutdownAnalytics();
  ShutdownGameServerLink();
  ShutdownStorePurchases();
  ShutdownShopCatalogue();
  ReleaseSaveChunkRegistry();
  if (G) {
    // Pairs with the qxcrt::calloc in PrepareBoot; the null lets a later PrepareBoot allocate a
    // new grid.
    qxcrt::free(G->workGrid);
    G->workGrid = nullptr;
  }
}

bool IsBootComplete() { return b.complete; }
bool IsWorldReleased() { return b.released; }
int32_t GetBootStepCounter() { return b.step; }

// Null stands for an unlisted path, a script's path, a step not yet run or a file that could not
// be read. The texture still belongs to the boot, so callers must not free it.
CQxTexture* GetBootTexture(const char* path) {
  const int i = findLoad(path);
  return i >= 0 && !kLoads[i].script ? b.textures[i] : nullptr;
}

// Returns 0 for an unlisted path, a texture's path or a script whose step has not run.
int32_t GetBootVfx(const char* path) {
  const int i = findLoad(path);
  return i >= 0 && kLoads[i].script ? b.scripts[i] : 0;
}
