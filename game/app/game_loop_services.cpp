/*
 * Runs the small jobs the game loop needs beside the simulation: it draws the pointer, keeps totem
 * effects, ambience and victory sound in step with the world, scatters effects over the land and
 * picks the shader techniques for land, sea and quads. Most of these look at the world through G
 * and do little or nothing without one. What has to last between frames sits in g_loop and
 * gTerrainTechniques, which one reset hook clears together. After a reset the techniques must be
 * filled in and ApplyTempleTypes run again before their values mean anything.
 */
#include "app/game_loop_services.h"

#include <cmath>

#include "frame/terrain_techniques.h"
#include "frame/temple_kinds.h"
#include "frame/cursor_kind.h"
#include "settlements/totem.h"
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
#include "frame/boot_results.h"
#include "frame/game_clock.h"
#include "frame/game_log.h"
#include "frame/frame_state.h"
#include "frame/game_reset.h"
#include "frame/hashes.h"
#include "frame/quad_batch.h"
#include "frame/resource_classes.h"
#include "frame/resource_tables.h"
#include "frame/svc_boot.h"
#include "gui/god_powers.h"
#include "gui/gui_draw.h"
#include "frame/svc_multiplayer.h"
#include "frame/svc_online.h"
#include "frame/svc_render.h"
#include "render/sound.h"
#include "render/sequencer.h"
#include "frame/svc_settlements.h"
#include "frame/tunables.h"
#include "frame/world.h"
#include "settlements/god_finger.h"
#include "graphics/material.h"
#include "gui/gui_touch.h"
#include "gx/gx.h"
#include "input/input_system.h"
#include "qxcrt/qxcrt.h"
#include "qxcrt/zyr_api.h"
#include "terrain/data_chunk.h"
#include "util/hash.h"

// These are floats even where they serve as switches: MouseCursorDisplay, ShowEnemyTotem, ShowGrid
// and AMBIENCE_CALLED_EVERY_FRAME are compared with 0, and a value other than 0 means on.
AUTOREG(MouseCursorDisplay, 1.0f);
AUTOREG(MouseCursorScale, 1.0f);
AUTOREG(ShowEnemyTotem, 1.0f);
// UpdateAmbience tests the three levels from mountain down to sand, so they must stay in rising
// order; a grass level above the mountain level would never be picked.
AUTOREG(AMBIENT_SAND_LEVEL, 5.0f);
AUTOREG(AMBIENT_GRASS_LEVEL, 7.0f);
AUTOREG(AMBIENT_MOUNTAIN_LEVEL, 13.0f);
// Share of the focus height in the height sent to the sound layer: 0 sends the camera's target
// height alone, 1 the focus height alone.
AUTOREG(PlateauHeightSmoothing, 0.0f);
AUTOREG(AMBIENCE_CALLED_EVERY_FRAME, 1.0f);
AUTOREG(LetterFontScale, 1.0f);
AUTOREG(BlightedLandThreshold, 0.5f);
AUTOREG(SwampedLandThreshold, 0.5f);
AUTOREG(BeautifiedLandThreshold, 0.5f);
AUTOREG(ButterflyInterval, 2.0f);
AUTOREG(ShowGrid, 0.0f);
AUTOREG(ENEMY_COUNT_VICTORY_IMMINENT, 10.0f);
AUTOREG(TIME_LEFT_VICTORY_IMMINENT_SECS, 30.0f);
AUTOREG(FloatingNumberScaleMobile, 1.0f);
AUTOREG(Follower_Health_Increase_Value, 10.0f);
AUTOREG(Increase_BirthRate_Value, 1.1f);
AUTOREG(FasterBuildTimers_Value, 0.9f);
AUTOREG(Increase_MP_Rewards_Value, 1.0f);
AUTOREG(FasterBuildTimers2_Value, 0.8f);
AUTOREG(WalkFaster_Value, 1.1f);
AUTOREG(WalkFurther_Value, 1.1f);
AUTOREG(IncreaseAbodeBelief_Value, 1.1f);
AUTOREG(IncreaseTreeBelief_Value, 1.1f);
AUTOREG(IncreaseInfluence_Value, 1.1f);

// The index is the temple kind and the text is hashed to find its table row, so both the order and
// the spelling matter: a changed name no longer matches its row, and a moved one hands its values
// to another kind.
const char* const TempleKindNames[TEMPLE_KINDS] = {
    "story",      "vsFriend",    "vsOther",     "fertility", "speed",     "settlement",
    "healing",    "exploration", "head",        "ship",      "rockCircle1", "rockCircle2",
    "rockCircle3", "shrine1x1",  "shrine2x2",   "shrineLandExp"};

namespace {
// The overrides start at -1 because 0 is a real choice for both: the basic land technique, and no
// sea at all. Plain zeroed memory would force those two.
constexpr TerrainTechniqueSet initialTechniques() {
  TerrainTechniqueSet t{};
  t.terrainOverride = -1;
  t.seaOverride = -1;
  return t;
}
}  // namespace

// Set at compile time, so code that runs during static initialisation sees the -1 overrides
// whatever the order of the source files.
constinit TerrainTechniqueSet gTerrainTechniques = initialTechniques();

namespace {

constexpr int32_t kPointerCursorProperty = 1;
constexpr int32_t kShaderParamStepValues = 9;
constexpr const char* kCursorPicture = "sprites/Cursors.png";
constexpr const char* kButterflies = "VFX/Scripts/MSC_Butterflies.txt";
constexpr const char* kFlies = "VFX/Scripts/MSC_Flies.txt";
constexpr const char* kDecayVapours = "VFX/Scripts/MSC_DecayVapours.txt";

// The row points at the tunable instead of holding its number, so ApplyUnlockedUpgrades uses the
// value the tunable has at that moment. The factor is an index into G->upgradeFactors.
struct UpgradeRow {
  const char* key;
  const float* value;
  int factor;
};
// Order counts where rows share a factor. Both FasterBuildTimers rows write UPGRADE_BUILD_TIME, so
// with both unlocked the later one wins and the factor is 0.8, not 0.9 * 0.8 = 0.72.
const UpgradeRow kUpgradeRows[] = {
    {"Follower_Health_Increase", &Follower_Health_Increase_Value, UPGRADE_FOLLOWER_HEALTH},
    {"Increase_BirthRate", &Increase_BirthRate_Value, UPGRADE_BIRTH_RATE},
    {"FasterBuildTimers", &FasterBuildTimers_Value, UPGRADE_BUILD_TIME},
    {"Increase_MP_Rewards", &Increase_MP_Rewards_Value, UPGRADE_MP_REWARDS},
    {"FasterBuildTimers2", &FasterBuildTimers2_Value, UPGRADE_BUILD_TIME},
    {"WalkFaster", &WalkFaster_Value, UPGRADE_WALK_FASTER},
    {"WalkFurther", &WalkFurther_Value, UPGRADE_WALK_FURTHER},
    {"IncreaseAbodeBelief", &IncreaseAbodeBelief_Value, UPGRADE_ABODE_BELIEF},
    {"IncreaseTreeBelief", &IncreaseTreeBelief_Value, UPGRADE_TREE_BELIEF},
    {"IncreaseInfluence", &IncreaseInfluence_Value, UPGRADE_INFLUENCE},
};

struct LoopServicesState {
  bool ambienceStarted;
  // The kind chosen by the latest UpdateAmbience, 0 for silence; it is compared only when the
  // event is not posted every frame.
  int32_t ambienceKind;
  float landLifeCountdown;
  int32_t* victorySound;  // the sound layer's pool node while the sound plays
  TempleKindValues templeKinds[TEMPLE_KINDS];
};
LoopServicesState g_loop{};

// The sound object is given back first, since clearing g_loop drops the only pointer to it held
// here. Clearing ambienceStarted makes the next UpdateAmbience post the start events again.
void resetLoopServices() {
  SoundFreeGameObject(g_loop.victorySound);
  g_loop = LoopServicesState{};
  gTerrainTechniques = initialTechniques();
}
GAME_RESET_HOOK(GameLoopServices, resetLoopServices);

CQxGxShaderTechnique* techniqueOf(const ShaderTechniqueRef* ref) {
  return ref && ref->technique ? gResourceClassLink->technique(ref->technique) : nullptr;
}

// False without a world, so a missing world never silences the ambience. The focus is cut to whole
// map units for the look-up.
bool focusOutsideInfluence() {
  return G && !IsInInfluence(static_cast<int32_t>(G->cameraFocusX), static_cast<int32_t>(G->cameraFocusY));
}

float randomFraction() { return static_cast<float>(qxcrt::rand()) / 32767.0f; }

// The range checks come first because missionMap and playerAllegiance index arrays below. The
// map's mode then picks the test: a lead in population or in gems counts only in the last 30
// seconds by default, while a small enemy population counts at any time.
bool victoryImminent() {
  if (!G || (G->gameMode != 1 && G->gameMode != 2)) return false;
  if (G->missionMap < 0 || G->missionMap >= MAP_INFO_COUNT) return false;
  if (G->playerAllegiance < 0 || G->playerAllegiance >= MAX_PLAYERS) return false;
  const float timeLeft = G->levelTimeLeft;
  switch (G->mapInfo[G->missionMap].mode) {
    case 0:
      return G->populationCount > G->enemyPopulationCount && timeLeft < TIME_LEFT_VICTORY_IMMINENT_SECS;
    case 1:
      // Strictly fewer: with the default of 10, nine enemies pass and ten do not.
      return static_cast<float>(G->enemyPopulationCount) < ENEMY_COUNT_VICTORY_IMMINENT;
    case 2: {
      const int32_t own = G->totems[G->playerAllegiance].matchGems;
      // Picks the opponent of a two-player game: allegiance 0 gives -1 & 1 = 1, and allegiance 1
      // gives 0 & 1 = 0.
      const int32_t other = G->totems[(G->playerAllegiance - 1) & 1].matchGems;
      return own > other && timeLeft < TIME_LEFT_VICTORY_IMMINENT_SECS;
    }
    default:
      return false;
  }
}

}  // namespace

// ---- the cursor and the frame markers -----------------------------------------------------------

int32_t GetCursorKind() {
  if (gGuiTouch.PointerOverGui || !G || G->selectedGodPower == 0) return CURSOR_NONE;
  return G->selectedGodPower == GOD_POWER_FINGER_OF_GOD ? CURSOR_GOD_FINGER : CURSOR_GOD_POWER;
}

void DrawMouseCursor() {
  if (MouseCursorDisplay == 0) return;
  zyrPointerSetInt(kPointerCursorProperty, 1);
  MouseController* controller = InputSystem::GetMouseController();
  if (!controller) return;
  const Mouse* mouse = controller->GetMouse();
  if (!mouse) return;
  const CQxSVec2 p = mouse->GetCurrentPosition();
  const int32_t kind = GetCursorKind();
  // The finger draws no picture, so a missing cursor picture must not stop it following the
  // pointer (the chosen power would stand still where it was last moved).
  if (kind == CURSOR_GOD_FINGER) {
    // Packs the point into one integer, x in the low 16 bits and y above them: (100, 50) becomes
    // 50 * 65536 + 100 = 3276900. The cast of x to 16 unsigned bits keeps a negative x from
    // spreading its sign over y.
    GodFinger::MoveToScreen(static_cast<int32_t>(static_cast<uint16_t>(p.x) | static_cast<uint32_t>(p.y) << 16));
    return;
  }
  CQxTexture* picture = GetBootTexture(kCursorPicture);
  if (!picture) return;
  // A held button moves one row down the picture, to the same column. CURSOR_NONE does not return
  // early, so it too draws the cell its value selects.
  const int32_t cell = kind + (mouse->AnyButtonDown() ? CURSOR_CELLS : 0);
  const float s = gFrame.ScreenWidth * CURSOR_SIZE * MouseCursorScale;
  constexpr float kCellUv = 1.0f / CURSOR_CELLS;
  const auto drawCell = [&](float x, float y, int32_t k) {
    DrawQuad(x, y, s, s, 0, 0xFFFFFFFFu, picture, 0, static_cast<float>(k % CURSOR_CELLS) * kCellUv,
             static_cast<float>(k / CURSOR_CELLS) * kCellUv, kCellUv, kCellUv, 0, 1);
  };
  // A chosen god power gets a second cell, the last one in the current row, drawn before the
  // pointer's own and shifted up and left by 0.4 of its size. The integer division followed by the
  // multiplication finds the start of the row.
  if (kind == CURSOR_GOD_POWER)
    drawCell(p.x - 0.4f * s, p.y - 0.4f * s, cell / CURSOR_CELLS * CURSOR_CELLS + CURSOR_CELLS - 1);
  drawCell(p.x, p.y, cell);
}

void DrawFrameMarkers() { DrawPulsingMarkers(GetFrameTime()); }

// ---- the world's frame services -----------------------------------------------------------------

void UpdateTotemEffects() {
  if (!G) return;
  Sequencer& sequencer = GetSequencer();
  for (int32_t player = 0; player < G->playerCount && player < MAX_PLAYERS; ++player) {
    // The slot holds the sequencer's instance number plus one, so that 0 can mean no effect; hence
    // the slot - 1 in the calls below.
    const int32_t slot = G->totems[player].effectSlot;
    if (slot == 0) continue;
    if (player != G->playerAllegiance && ShowEnemyTotem == 0) continue;
    // The effect script holds the raised pose around 1.8 s and the lowered one around 3.8 s.
    const int32_t wanted = (G->totemRaisedMask >> player & 1u) ? 1 : 2;
    // Turns the script's time into a pose: 1.8 gives 2 / 2 = 1 (raised), 3.8 gives 4 / 2 = 2
    // (lowered). A wrong pose jumps to 1.9 or 3.9, which read back as 1 and 2, so the jump is not
    // repeated while the script holds there.
    const int32_t shown = static_cast<int32_t>(sequencer.GetInstanceTime(slot - 1) + 0.3f) / 2;
    if (shown != wanted) sequencer.SetInstanceTime(slot - 1, 2.0f * static_cast<float>(wanted) - 0.1f);
  }
}

void UpdateAmbience() {
  if (!g_loop.ambienceStarted) {
    LogPrint(LOG_SOUND, "About  to play ambience sound ");
    for (uint32_t event : AMBIENCE_START_EVENTS) SoundPostEvent(event, nullptr, AMBIENCE_CATEGORY, 1, 0);
    g_loop.ambienceStarted = true;
  }
  const float h = GetCameraFocusHeight();
  const float target = GetCameraTargetHeight();
  // Both conditions are needed: low ground outside the influence still sounds.
  const bool silent = h >= AMBIENCE_OUTSIDE_HEIGHT && focusOutsideInfluence();
  // Kinds do not rise with height. With the default levels, a height of 4 gives 1, 6 gives 3, 10
  // gives 2 and 13 gives 4.
  int32_t kind = 1;
  if (silent) kind = 0;
  else if (h >= AMBIENT_MOUNTAIN_LEVEL) kind = 4;
  else if (h >= AMBIENT_GRASS_LEVEL) kind = 2;
  else if (h >= AMBIENT_SAND_LEVEL) kind = 3;
  // With the switch at 0 the event goes out only when the kind changes; a reset leaves the kind at
  // 0, so silence straight after one posts nothing.
  if (AMBIENCE_CALLED_EVERY_FRAME != 0 || kind != g_loop.ambienceKind)
    SoundPostEvent(AMBIENCE_EVENTS[kind], nullptr, AMBIENCE_CATEGORY, 1, 0);
  g_loop.ambienceKind = kind;
  // Silence is sent as -1 in place of a height. Otherwise the two heights are blended: smoothing
  // 0.25 with target 8 and focus 4 gives 6 + 1 = 7.
  const float height = silent ? -1.0f : (1.0f - PlateauHeightSmoothing) * target + PlateauHeightSmoothing * h;
  SoundSetParameter(AMBIENCE_HEIGHT_PARAMETER, height, -1);
}

// Tries one random point near the camera's focus each time the countdown has run out, and starts
// an effect there only if the point is high enough, inside the influence and beautified, swamped
// or blighted.
void SpawnLandLifeEffects(float seconds) {
  g_loop.landLifeCountdown -= seconds;
  if (g_loop.landLifeCountdown > 0 || !G) return;
  float p[4] = {G->cameraFocusX, G->cameraFocusY, 0, 0};
  // Centres the offset on the focus, so the point lies up to half of LAND_LIFE_SPREAD away on each
  // axis.
  p[0] += randomFraction() * LAND_LIFE_SPREAD - LAND_LIFE_SPREAD * 0.5f;
  p[1] += randomFraction() * LAND_LIFE_SPREAD - LAND_LIFE_SPREAD * 0.5f;
  if (!(GetLandHeightAtPos(p, 0) > AMBIENCE_OUTSIDE_HEIGHT)) return;
  const int32_t x = static_cast<int32_t>(p[0]);
  const int32_t y = static_cast<int32_t>(p[1]);
  const float blight = GetLandBlight(x, y);
  const float swamp = DataChunkGet(LAYER_SWAMP, x, y);
  const float beauty = DataChunkGet(LAYER_BEAUTY, x, y);
  if (!IsInInfluence(x, y)) return;
  const char* effect = nullptr;
  // Beauty is tested first, so land that is both beautiful and blighted shows butterflies.
  if (beauty > BeautifiedLandThreshold) {
    effect = kButterflies;
  } else if (swamp > SwampedLandThreshold || blight > BlightedLandThreshold) {
    effect = kFlies;
    // True for masked values below 8192 out of 32768, so one time in four the vapours replace the
    // flies.
    if (((qxcrt::rand() & 0x7FFF) * 4) < 0x8000) effect = kDecayVapours;
  }
  const int32_t script = effect ? GetBootVfx(effect) : 0;
  // The countdown stays expired, so the next frame tries another point.
  if (script <= 0) return;
  p[2] = GetLandHeightAtPos(p, 0);
  GetSequencer().StartInstance(script, p, nullptr);
  // Only a started effect sets a new wait: 1.5 to 2.5 seconds with the default interval of 2.
  g_loop.landLifeCountdown = RandomRange(ButterflyInterval * 0.75f, ButterflyInterval * 1.25f);
}

bool IsFirstCardPending() { return G && G->firstHouseCardCountdown > 0; }

// ---- techniques ---------------------------------------------------------------------------------

bool MakeTechniqueCurrent(const ShaderTechniqueRef* ref) {
  // False means there is no such technique and the current one stays bound, which callers use to
  // fall back on another. A technique already on the material is not set again.
  CQxGxShaderTechnique* technique = techniqueOf(ref);
  if (!technique) return false;
  CQxMaterial* material = RenderStateMaterial();
  if (!material || material->shader != technique) SetShaderTechnique(technique);
  return true;
}

// An override beats the hardware setting, and the grid beats both for the land but leaves the sea
// alone.
void SelectTerrainTechniques() {
  TerrainTechniqueSet& t = gTerrainTechniques;
  const HardwareControls* controls = CurrentHardwareControls();
  if (ShowGrid != 0) {
    t.currentTerrain = t.grid;
  } else {
    const int32_t level = t.terrainOverride != -1 ? t.terrainOverride : controls->terrainShader;
    // Level 0 and levels outside the table both end at the first technique, so the index never
    // leaves the array.
    t.currentTerrain = level >= 1 && level < TERRAIN_TECHNIQUE_LEVELS ? t.terrain[level] : t.terrain[0];
  }
  const int32_t sea = t.seaOverride != -1 ? t.seaOverride : controls->seaShader;
  if (sea == 0) t.currentSea = nullptr;
  if (sea == 1) t.currentSea = t.sea[0];
  if (sea == 2) t.currentSea = t.sea[1];
  t.currentBaseSea = t.baseSea;
}

void SelectQuadTechnique(float a, float b, bool pictured) {
  const TerrainTechniqueSet& t = gTerrainTechniques;
  // A ramp of no width has no mapping; the frame's reset key (-1, -1) is one. Such quads (the
  // spotlight's veil over the whole screen among them) draw their picture as it is, with the plain
  // technique: on the stepped one they took whatever ramp the batch before them had left, and a
  // software rasteriser fills the plain one about a third faster. Without a picture the plain
  // technique gives the quad's colour times a white texel: the colour technique gives the same
  // pixels without reading the texel for every fragment.
  const float width = b - a;
  // The second test also rejects a width so small that its reciprocal overflows, and one that is
  // not a number.
  const bool ramp = width != 0 && std::isfinite(1.0f / width);
  const bool colourOnly = !ramp && !pictured && MakeTechniqueCurrent(t.quadColour);
  // MakeTechniqueCurrent binds as it tests, so the order of these conditions is the order of
  // preference: without a ramp colour, plain, then stepped; with a ramp stepped, then plain.
  if (!colourOnly && (ramp || !MakeTechniqueCurrent(t.quadPlain))) {
    // Without a stepped technique the plain one draws every quad; the batch still needs its view.
    if (!MakeTechniqueCurrent(t.quadStep)) {
      MakeTechniqueCurrent(t.quadPlain);
    } else if (ramp) {
      // Scale and offset that map a to 0 and b to 1: for a = 0.25 and b = 0.75 they are 2 and
      // -0.5, so 0.25 * 2 - 0.5 = 0 and 0.75 * 2 - 0.5 = 1.
      const float steps[2] = {1.0f / width, -a / width};
      ShaderParamSet(t.quadStep->params[kShaderParamStepValues], steps, 2);
    }
  }
  if (!QxGxStatePtr || gFrame.ScreenHeight <= 0) return;
  // The batch's square space, divided by the width on both axes, back onto the screen.
  CQxMat view{};
  view.m[0] = 1.0f;
  // Height needs its own factor because y was divided by the width: on a 1920 by 1080 screen the
  // bottom edge is 0.5625, and 0.5625 * -1.7778 = -1. The sign turns y over.
  view.m[4] = -gFrame.ScreenWidth / gFrame.ScreenHeight;
  view.m[8] = 1.0f;
  QxGxSetViewMatrix(view);
}

// ---- victory, upgrades, temple kinds ------------------------------------------------------------

void UpdateVictoryMusic() {
  if (victoryImminent()) {
    // The held object doubles as the playing flag, so the start event goes out once, not on each
    // frame that victory stays near.
    if (g_loop.victorySound) return;
    qxcrt::printf("victory imminent %d G.enemyPopulationCount  %d \n", 1, G->enemyPopulationCount);
    g_loop.victorySound = SoundAllocGameObject();
    SoundPostEventOnObject(VICTORY_START_EVENT, nullptr, VICTORY_CATEGORY, g_loop.victorySound, 1);
    return;
  }
  if (!g_loop.victorySound) return;
  // The stop event must go out before the object is freed, since it is addressed to that object.
  SoundPostEventOnObject(VICTORY_STOP_EVENT, nullptr, VICTORY_CATEGORY, g_loop.victorySound, 1);
  SoundFreeGameObject(g_loop.victorySound);
  g_loop.victorySound = nullptr;
}

bool IsVictorySoundPlaying() { return g_loop.victorySound != nullptr; }

// Factors are overwritten, not multiplied, so repeated calls do not add up. A locked upgrade
// leaves its factor as it stands.
void ApplyUnlockedUpgrades() {
  if (!G) return;
  for (const UpgradeRow& row : kUpgradeRows)
    if (IsUnlocked(row.key)) G->upgradeFactors[row.factor] = *row.value;
}

// Null only for a kind out of range; a kind that no table row has filled yields zeroed values. The
// pointer leads into g_loop, so a reset clears what it shows.
const TempleKindValues* GetTempleKindValues(int32_t kind) {
  return kind >= 0 && kind < TEMPLE_KINDS ? &g_loop.templeKinds[kind] : nullptr;
}

void ApplyTempleTypes() {
  gBootTables.templeTypesLoaded = 0;
  for (int row = 0; row < TEMPLE_TYPE_ROWS_READ; ++row) {
    const TempleTypeRow& r = gBootTables.templeTypes[row];
    // A type of 0 ends the table, and rows after it are not read.
    if (r.type == 0) break;
    for (int kind = 0; kind < TEMPLE_KINDS; ++kind) {
      // Types are matched by the hash of the kind's name. A row that matches no name is passed
      // over, and of two rows with the same type the later one stays.
      if (r.type != QxStringHash(TempleKindNames[kind])) continue;
      g_loop.templeKinds[kind] = TempleKindValues{r.w, r.h, r.radius, r.timeToBuild, r.effect, r.name, r.description};
    }
  }
}

// ---- the application's pause and resume ---------------------------------------------------------

void OnAppPause() {
  // Saves only in game mode 0; a pause in another mode writes nothing.
  if (G && G->gameMode == 0) WriteSaveFile();
}

void OnAppUnpause() {
  LogPrint(LOG_NETWORK, "[%i] App Is Unpausing", GetLocalPlayerNr());
  StartLevel(0);
}

// A copy of the values at this moment, which later frames do not update.
LoopServicesView GetLoopServicesView() {
  return LoopServicesView{g_loop.ambienceStarted, g_loop.ambienceKind, g_loop.landLifeCountdown};
}

// Zero or less lets the next SpawnLandLifeEffects try a point at once.
void SetLandLifeCountdown(float seconds) { g_loop.landLifeCountdown = seconds; }
