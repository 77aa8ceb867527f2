/*
 * Starts a level in one of three modes: the running level is ended, the mode set up, the world
 * emptied, the save or mission map loaded, and then followers, water, camera focus, navigation and
 * settlements follow. The steps communicate through G, so their order matters: loadedFromSave and
 * saveTimeStamp are cleared while emptying and, after loading, decide what is still to be created.
 * Mission overrides are recorded with the values they replaced, and the next level start writes
 * those back. A home world that came from a save is finally caught up for the time away.
 */
#include "level/level_start.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "frame/boot_data.h"
#include "frame/data_tables.h"
#include "frame/game_clock.h"
#include "frame/game_log.h"
#include "frame/game_reset.h"
#include "frame/temple_kinds.h"
#include "frame/svc_hud.h"
#include "frame/svc_multiplayer.h"
#include "frame/svc_online.h"
#include "frame/svc_population.h"
#include "frame/svc_render.h"
#include "render/sequencer.h"
#include "frame/svc_settlements.h"
#include "frame/svc_world_update.h"
#include "frame/tunables.h"
#include "frame/svc_boot.h"
#include "frame/world.h"
#include "frame/world_update_state.h"
#include "frame/card_index.h"
#include "level/level_content.h"
#include "level/level_neighbours.h"
#include "settlements/settlement.h"
#include "online/acquisitions.h"
#include "level/names.h"
#include "online/analytics_events.h"
#include "online/commandments.h"
#include "population/nav_map.h"
#include "population/world_gems.h"
#include "settlements/fire.h"
#include "qxcrt/qxcrt.h"
#include "qxcrt/zyr_api.h"
#include "render/sound.h"
#include "terrain/data_chunk.h"
#include "terrain/landsculpt.h"

// Used for the home world only; missions take their follower counts from their MapInfo.
AUTOREG(InitialFollowers, 16.0f);
AUTOREG(GAME_SOUNDS_INIT_LEVEL_DELAY, 2.0f);
AUTOREG(InitialBelief, 0.0f);
AUTOREG(InitialGems, 100.0f);
AUTOREG(InitialLife, 100.0f);

namespace {

// Indexes into G->loadedFromSave. A set flag for trees, followers or houses makes the level start
// skip its own placement or camera choice for that part.
constexpr int kLoadedDataChunks = 2;
constexpr int kLoadedFollowers = 3;
constexpr int kLoadedTreesRocks = 4;
constexpr int kLoadedHouses = 5;
constexpr int32_t kGodFinger = 19;
constexpr float kHeadingRange = 6.2831855f;
constexpr int kTableOverrideFields = 4;
constexpr size_t kOverrideLineMax = 4096;

// A value an override replaced: written back at the next level start.
struct AppliedOverride {
  // Has to stay valid until UndoLevelOverrides writes through it.
  void* address;
  // The raw 32 bits, so float constants and table cells share one record type.
  uint32_t before;
};

struct LevelStartState {
  std::vector<AppliedOverride> applied;
};
LevelStartState g_level;

// Forgets the records without writing the old values back, unlike UndoLevelOverrides.
void resetLevelStart() { g_level.applied.clear(); }
GAME_RESET_HOOK(LevelStart, resetLevelStart);

// Null for a map number outside the table; callers have to check.
MapInfo* missionInfo(int32_t map) { return map >= 0 && map < MAP_INFO_COUNT ? &G->mapInfo[map] : nullptr; }
// Indexes the per-difficulty arrays, so a value out of range falls back to 0.
int32_t difficulty() {
  return G->difficulty >= 0 && G->difficulty < DIFFICULTY_COUNT ? G->difficulty : 0;
}
// A draw of 32767 gives exactly 1.0, so the upper end is included.
float rand01() { return static_cast<float>(qxcrt::rand()) / 32767.0f; }
// Scales a 15-bit draw to 0..n-1. With n = 16 a draw of 2,047 gives 0 and 32,767 gives 15; the
// 64-bit product cannot overflow.
int32_t randIndex(int32_t n) { return static_cast<int32_t>((static_cast<int64_t>(qxcrt::rand() & 0x7FFF) * n) >> 15); }

// ---- ending the previous level --------------------------------------------------------------------
void endPreviousLevel(int32_t previousMode) {
  BailOnInvites();
  // Must come before setUpMode selects the new tables and constants, so that the last mission's
  // values do not carry over.
  UndoLevelOverrides();
  gNavMap.Clear();
  // No sculpt of the last level may be undone into the new one.
  Landsculpt::OnLevelStart();
  for (PlayerTotem& totem : G->totems) {
    // The slot is stored plus one, with 0 for no effect: a slot of 5 deletes instance 4.
    if (totem.effectSlot) VfxDeleteInstance(totem.effectSlot - 1);
    totem.effectSlot = 0;
  }
  ClearMissionEndFlag();
  ClearLevelFinished();
  // Only a mission that was running has a result to report.
  if (previousMode != 1) return;
  // The return from a mission's rewards sets the mission map to 0 before it starts the home world
  // and keeps the mission in the previous map: that is the mission whose result is reported.
  const int32_t map = G->missionMap > 0 ? G->missionMap : G->previousMissionMap;
  if (MapInfo* info = missionInfo(map)) {
    const MissionProgress& progress = info->progress[difficulty()];
    const char* result = progress.won ? "gamelogic:story:won" : "gamelogic:story:lost";
    // The metric hook keeps nothing; the log keeps the result for whoever follows a player's story.
    LogPrint(LOG_ANALYTICS, "%s %d", result, progress.startFollowers);
    TrackMetric(result, static_cast<float>(progress.startFollowers), 0);
  }
}

// ---- setting up the mode --------------------------------------------------------------------------
void setUpMode(int32_t mode) {
  SelectMapTables(mode);
  if (mode == 1) {
    const MapInfo* info = missionInfo(G->missionMap);
    const int32_t followers = info ? info->progress[difficulty()].startFollowers : 0;
    LogPrint(LOG_ANALYTICS, "gamelogic:story:started %d (mission %d)", followers, G->missionMap);
    TrackMetric("gamelogic:story:started", static_cast<float>(followers), 0);
  }
  if (mode != 0) AnalyticsMissionStarted();
  ApplyTempleTypes();
  G->levelTime = 0.0f;
  G->gameMode = mode;
  // The finger is stopped while it is still the selected power; the next line clears the selection
  // this test depends on.
  if (G->selectedGodPower == kGodFinger) GodFinger::Stop();
  G->selectedGodPower = 0;
  G->godPowerSubState = 0;
  if (G->armageddon) {
    SoundPostEvent(SOUND_ARMAGEDDON_END, nullptr, 0, 5, 0);
    G->armageddon = 0;
  }
  G->objectOfInterestFlags = 0;
  ResetPowerPriceStep();
  // Stays at -1 until SetLevelTimeLimit puts the mission's time in.
  G->levelTimeLeft = -1.0f;
  // Modes 1 and 2 share the mission sounds and both have two players.
  if (mode == 0) {
    SoundSetState(SOUND_STATE_GROUP_LEVEL, SOUND_STATE_HOME);
    G->playerCount = 1;
  } else {
    SoundSetState(SOUND_STATE_GROUP_LEVEL, SOUND_STATE_MISSION);
    SoundPostEvent(SOUND_MISSION_START, nullptr, 3, 5, 0);
    G->playerCount = 2;
  }
  EndIntroCamera();
  ClearCameraTarget();
  SetSoundCategoryMask(LEVEL_SOUND_HOLD_MASK);
  // With the default delay the release time is set 2.0 past the present game time.
  gLevelSoundHold.releaseTime = GetGameTime() + GAME_SOUNDS_INIT_LEVEL_DELAY;
  gLevelSoundHold.pending = 1;
  gLevelSoundHold.frames = 0;
  for (PlayerTotem& totem : G->totems) totem.matchGems = 0;
  if (mode == 0) {
    ClearClaimedKeys();
    ResetAcquisitions();
    RebuildCardIndex();
    // Only the home world resets the side; the other modes keep the one already chosen. The copy
    // into localPlayer below has to follow this.
    G->playerAllegiance = 0;
    LogPrint(LOG_NETWORK, "G.player allegience set back to 0");
    LeaveSession();
  }
  // The side this machine plays is its player's number for everything the level keeps per player:
  // the influence sources it walks, its totem, its start point, its reward followers. Left at 0, the
  // second machine of a match worked the first one's sources and its own followers had nowhere to
  // settle.
  G->localPlayer = G->playerAllegiance;
  RebuildUnlocks();
  // A home start has just cleared the claimed keys, so this one is claimed again at every start.
  ClaimKeyByName("always");
  // Selected before emptyWorld and the follower placement read InitialGems, InitialBelief and
  // InitialFollowers.
  SelectConstantSet(mode);
  G->valueSet = mode;
}

// ---- emptying the world ---------------------------------------------------------------------------
template <typename T, typename Release>
void releaseAll(ObjectPool<T>& pool, Release release) {
  // Next is called on a node already released, so Release must leave its pool links usable; the
  // Reset afterwards empties the pool.
  for (T* node = pool.First(); node; node = pool.Next(node)) release(*node);
  pool.Reset();
}

void emptyWorld(int32_t mode) {
  releaseAll(G->followers, [](FollowerAgent& f) { f.Release(); });
  releaseAll(G->wolves, [](Wolf& w) { w.Release(); });
  ResetNavGroups();
  for (int i = 0; i < WORLD_GEM_SLOTS; ++i) GetWorldGems()[i] = WorldGem{};
  // The data-chunk flag keeps its old value while the world is cleared and is dropped at the end
  // of this function.
  for (int i = 0; i < LOADED_FROM_SAVE_FLAGS; ++i)
    if (i != kLoadedDataChunks) G->loadedFromSave[i] = 0;
  G->populationLevel = G->populationLevelAnnounced = G->populationLevelHighest = 0;
  G->populationLevelStart = G->populationLevelNext = 0;
  G->totemRaisedMask = G->totemPresentMask = 0;
  // Goes over every player slot, because playerCount already holds the new level's count and may
  // be lower than the last one's.
  for (int32_t player = 0; player < MAX_PLAYERS; ++player) DeactivateTotem(player, 1);
  G->appliedInfluenceFactor = 1.0f;
  for (PlayerTotem& totem : G->totems) std::memset(totem.position, 0, sizeof totem.position);
  // Zero marks a fresh world: unless the save sets a stamp, the intro flight begins and the
  // catch-up is skipped.
  G->saveTimeStamp = 0;
  G->lastTotemWonderTime = 0.0f;
  for (FollowerEventSlot& slot : G->followerEvents) slot = FollowerEventSlot{};
  G->followerEventCountdown = FOLLOWER_EVENT_COUNTDOWN;

  ClearLevelGrids();
  // Provisional: loadLevel fills the grid with TREE_ROCK_NONE unless the save brought the trees.
  for (int i = 0; i < MAP_CELL_SIDE * MAP_CELL_SIDE; ++i) G->treeRockIdGrid[i] = 0;
  ClearPlotMap();
  std::memset(G->occupancyBitmap, 0, sizeof(uint32_t) * MAP_CELL_SIDE * OCCUPANCY_ROW_WORDS);
  DataChunkClearAll();

  // The home world resets and restores its own wallet and is given InitialGems; the other modes
  // play on a temporary wallet.
  if (mode == 0) {
    ResetWallet();
    RestoreWallet();
    ResetTransactionChain();
    GainGems(static_cast<int32_t>(InitialGems), TRT_BASIC_GEMS);
    LogPrint(LOG_VARNOK, "Gem count at start is %i", static_cast<int>(GetGems()));
  } else {
    UseTemporaryWallet();
  }
  GainBeliefWhole(static_cast<int32_t>(InitialBelief), TRT_NEW_ONE);

  G->abodeCounter = 0;
  G->savedCounters[0] = 0;
  if (mode == 0) G->savedCounters[1] = 0;
  // An index, with -1 for no tree; loadLevel turns it into the pointer.
  G->rememberedTree = -1;

  releaseAll(G->treeRocks, [](TreeRock& t) { t.Release(); });
  releaseAll(G->abodes, [](Abode& a) { a.Release(); });
  // A reused abode must not hand out a name of the last level's house.
  for (int i = 0; i < G->abodes.capacity; ++i) G->abodes.nodes[i].building.m_names.clear();
  releaseAll(G->temples, [](Temple& t) { t.Release(); });
  releaseAll(G->treasure, [](Treasure& t) { t.Release(); });
  // Entries name rocks by pool index, so one left over would act on whatever new rock took that
  // index.
  G->treeSettling.Reset();
  // Their owners took their nodes out as they went; whatever the fire still holds is forgotten.
  ResetFire();

  G->abodeUpdateCounter = 0;
  G->loadedFromSave[kLoadedDataChunks] = 0;
  SetInfluenceEffectsRefresh(1);
}

// ---- loading the level ----------------------------------------------------------------------------
void loadLevel(int32_t mode) {
  // Only the home world reads the save, so in the other modes the flags and the stamp stay as
  // emptyWorld left them.
  if (mode == 0) {
    ReadSaveFile();
  }
  // Resolved only after the save has been read, since that may set the index; -1 or an index
  // beyond the pool gives null.
  G->rememberedTreeNode = G->rememberedTree >= 0 && G->rememberedTree < G->treeRocks.capacity
                              ? &G->treeRocks.nodes[G->rememberedTree]
                              : nullptr;
  G->firstClickMetric = 1;
  for (PlayerStartList& list : G->playerStarts) std::memset(&list, 0, sizeof list);
  if (!G->loadedFromSave[kLoadedTreesRocks]) {
    for (int i = 0; i < MAP_CELL_SIDE * MAP_CELL_SIDE; ++i) G->treeRockIdGrid[i] = TREE_ROCK_NONE;
    G->treeRocks.Reset();
  }
  if (mode == 0) {
    PrintImage("Homeworld/hw_terrain.png");
  } else {
    const MapInfo* info = missionInfo(G->missionMap);
    char path[MAP_PREFIX_SIZE + 16];
    // The 16 extra bytes have room for the 12 characters of "/terrain.png" and the terminator.
    std::snprintf(path, sizeof path, "%s/terrain.png", info ? info->mapPrefix : "");
    PrintImage(path);
  }
  SetLandColourImage("sprites/colours_DNA.png");
  // Missions also get the intro flight, as their stamp is still 0 here.
  if (G->saveTimeStamp == 0) BeginIntroCamera();
  gLevelSoundHold.freshWorld = G->saveTimeStamp == 0 && mode == 0 ? 1 : 0;

  SyncTemplesWithLevelData();
  G->totemRaisedMask = 0;
  ClearTotemFlags();
  ComputeLowestActiveValue();
  // A new level's grids start from nothing: every plot-grid cell is rebuilt once.
  MarkAllPlotGridDirty();
  // The bitmap is brought up to date before the objects are placed and before the free squares are
  // worked out from it.
  UpdateFlatLandBitmap();
  if (!G->loadedFromSave[kLoadedTreesRocks]) {
    PlaceInitialMapObjects();
    PlaceScenery(0, 0, MAP_CELL_SIDE, MAP_CELL_SIDE);
  }
  // Follows the placement, because it also reads which cells are occupied.
  UpdateFreeSquareMap();
  SettleTreesRocksInDirtyCells();
  // The level's first plot rebuild runs with wonder events held back; the switch must be released
  // right after it.
  SetWonderEventsSuppressed(1);
  UpdatePlots();
  SetWonderEventsSuppressed(0);
  G->abodeCounter = 0;
}

void placeStartingFollowers(int32_t mode) {
  // Player 0's start list decides for everyone: without a cell there, no side gets followers. Mode
  // 2 places none here; PlaceLocalInitialFollowers adds networked ones.
  if (G->loadedFromSave[kLoadedFollowers] || G->playerStarts[0].count < 1) return;
  if (mode == 0) {
    PlaceInitialFollowers(0, static_cast<int32_t>(InitialFollowers), false);
  } else if (mode == 1) {
    const MapInfo* info = missionInfo(G->missionMap);
    if (!info) return;
    for (int32_t player = 0; player < G->playerCount; ++player) {
      // With allegiance 0 in a mission, player 0 gets the difficulty's startFollowers and player 1
      // the enemyFollowers.
      const int32_t count =
          player == G->playerAllegiance ? info->progress[difficulty()].startFollowers : info->enemyFollowers;
      PlaceInitialFollowers(player, count, false);
    }
  }
}

void chooseCameraFocus() {
  // Houses from a save mean the focus is left as it is. Otherwise it goes to a random follower of
  // the player's side, or failing that to the first abode; with neither, it does not change.
  if (G->loadedFromSave[kLoadedHouses]) return;
  int32_t owned = 0;
  for (FollowerAgent* f = G->followers.First(); f; f = G->followers.Next(f))
    if (FollowerOwner(f) == G->playerAllegiance) ++owned;
  if (owned > 0) {
    int32_t k = randIndex(owned);
    for (FollowerAgent* f = G->followers.First(); f; f = G->followers.Next(f)) {
      // k counts down only on the player's own followers, as the owner test comes first. With k =
      // 1 the first is passed over and the second taken.
      if (FollowerOwner(f) != G->playerAllegiance || k-- > 0) continue;
      float position[3];
      FollowerPosition(f, position);
      G->cameraFocusX = position[0];
      G->cameraFocusY = position[1];
      return;
    }
  }
  if (Abode* abode = G->abodes.First()) {
    G->cameraFocusX = AbodeBuildingX(abode);
    G->cameraFocusY = AbodeBuildingY(abode);
  }
}

// Splits at commas, skipping empty fields, into the buffer; the number of fields (at most max).
int splitFields(char* buffer, char** fields, int max) {
  // The fields point into the buffer, whose commas are overwritten with terminators, so callers
  // pass a copy. "a,,b" gives two fields, "a" and "b"; fields beyond max are ignored.
  int count = 0;
  char* p = buffer;
  while (*p && count < max) {
    while (*p == ',') ++p;
    // Trailing commas end here, so they do not count as a field.
    if (!*p) break;
    fields[count++] = p;
    while (*p && *p != ',') ++p;
    if (*p) *p++ = 0;
  }
  return count;
}

void applyConfigOverride(const char* line) {
  LogPrint(LOG_VARNOK, "Config override: %s", line);
  char name[kOverrideLineMax];
  std::snprintf(name, sizeof name, "%s", line);
  char* fields[1];
  AutoRegConstant* record = splitFields(name, fields, 1) == 1 ? FindConstant(fields[0]) : nullptr;
  // Read before OverrideConstantLine runs, as this is the value to be restored.
  const float before = record ? *record->live : 0.0f;
  float* slot = nullptr;
  float slotBefore = 0.0f;
  OverrideConstantLine(0, line, &slot, &slotBefore);
  if (!record || !slot) return;
  uint32_t bits;
  std::memcpy(&bits, &before, sizeof bits);
  // The constant's live value is what gets recorded; slot only tells whether the line found its
  // constant, and slotBefore is not used.
  g_level.applied.push_back(AppliedOverride{record->live, bits});
}

void applyTableOverride(const char* line) {
  LogPrint(LOG_VARNOK, "Table override: %s", line);
  char work[kOverrideLineMax];
  std::snprintf(work, sizeof work, "%s", line);
  char* fields[kTableOverrideFields + 1];
  // A line with fewer than four fields is dropped; a fifth field is accepted but left out of the
  // rebuilt line.
  if (splitFields(work, fields, kTableOverrideFields + 1) < kTableOverrideFields) return;
  char table[kOverrideLineMax];
  // The table's name depends on the game mode, so setUpMode must have stored the new mode already.
  FormatIndexedName(table, sizeof table, fields[0], G->gameMode);
  // The table name and the other fields take at most 4,095 characters each, so with the commas
  // they fit into 12,288.
  char rebuilt[3 * kOverrideLineMax];
  std::snprintf(rebuilt, sizeof rebuilt, "%s,%s,%s,%s", table, fields[1], fields[2], fields[3]);
  int32_t before = 0;
  void* cell = nullptr;
  SetTableCellFromLine(rebuilt, &before, &cell);
  if (cell) g_level.applied.push_back(AppliedOverride{cell, static_cast<uint32_t>(before)});
}

// ---- the catch-up ---------------------------------------------------------------------------------
void catchUpAbode(Abode& abode, int32_t seconds) {
  int32_t left = seconds;
  abode.m_workTime += static_cast<float>(seconds);
  int32_t& state = abode.building.m_state;
  if (state == ABODE_BUILDING) {
    const float buildTime = abode.GetBuildTime();
    // Building uses up time first. For a house with no progress, a build time of 100 and 250
    // seconds away, 100 go into building and 150 are left.
    const float step = static_cast<float>(seconds) < buildTime ? static_cast<float>(seconds) : buildTime;
    abode.m_buildProgress += step;
    left = static_cast<int32_t>(static_cast<float>(seconds) - step);
    // state refers to the abode's own field, so a house finished here goes straight on to births
    // and belief below.
    if (buildTime <= abode.m_buildProgress) state = ABODE_COMPLETE;
  }
  if (state != ABODE_COMPLETE) return;
  // Belief is withheld only for houses of rank 1 or lower, in the home world, with that key
  // unlocked; births go on regardless.
  const bool generating = !(IsUnlocked("DONT_GENERATE_BELIEF_FOR_RANK_1") && abode.m_rank <= 1 && G->gameMode == 0);
  const HouseValuesRow* values = abode.GetHouseValues();
  const float birthRate = values->sleepModeBirthRate;
  const int32_t capacity = values->capacity;
  if (birthRate <= 0.0f) {
    // No births: the whole time away is belief.
    if (generating && left > 0) abode.AccrueBelief(left);
  } else {
    // Until the next birth; progress already past the rate means a birth is due now.
    const float untilBirth = birthRate - abode.m_birthProgress > 0.0f ? birthRate - abode.m_birthProgress : 0.0f;
    // With a birth rate of 60, progress 20 and 150 seconds left, 40 pass before the first birth.
    // The loop then adds a resident and 60 seconds of belief, then another resident and the last
    // 50.
    const int32_t first = static_cast<int32_t>(static_cast<float>(left) < untilBirth ? static_cast<float>(left) : untilBirth);
    if (generating && first > 0) abode.AccrueBelief(first);
    left -= first;
    while (left > 0) {
      // A full house has no more births, so all the remaining time becomes belief at once.
      if (abode.Residents() >= capacity) {
        if (generating) abode.AccrueBelief(left);
        break;
      }
      abode.building.AddResident(InitialLife, 0);
      const float z = static_cast<float>(left) < birthRate ? static_cast<float>(left) : birthRate;
      if (generating && z > 0) abode.AccrueBelief(static_cast<int32_t>(z));
      // Truncation makes even a rate of 0.5 use up a whole second, 10 becoming 9, so the loop
      // ends.
      left = static_cast<int32_t>(static_cast<float>(left) - z);
    }
  }
  // The store's limit is applied once, after all the accruals.
  const float maxBelief = abode.GetMaxStoredBelief();
  if (abode.building.m_belief > maxBelief) abode.building.m_belief = maxBelief;
}

// A world caught up after time away opens at the zoom the intro flight would have ended on.
void resetCameraZoom() {
  // A ratio of 0 gives MAX_ZOOM and 1 gives MIN_ZOOM. cameraZoom is the reciprocal, so the two are
  // set together.
  G->cameraZoomRatio = MAX_ZOOM + (MIN_ZOOM - MAX_ZOOM) * INITIAL_ZOOM_RATIO;
  G->cameraZoom = 1.0f / G->cameraZoomRatio;
}

}  // namespace

// ---- the level start ------------------------------------------------------------------------------
void StartLevel(int32_t mode) {
  if (!G) return;
  if (mode < 0 || mode > 2) {
    LogPrint(LOG_VARNOK, "StartLevel: no game mode %d; the level is not started", mode);
    return;
  }
  // The level start is one frame's work: its parts' times go to the log, so that a long frame's
  // cause can be read there.
  int64_t marks[6];
  marks[0] = QxCrtClockMs();
  // Taken before setUpMode overwrites it; endPreviousLevel needs the old mode to report a
  // mission's result.
  const int32_t previousMode = G->gameMode;
  endPreviousLevel(previousMode);
  setUpMode(mode);
  emptyWorld(mode);
  marks[1] = QxCrtClockMs();
  loadLevel(mode);
  marks[2] = QxCrtClockMs();
  // Needs the loaded land for the followers' heights and comes before the camera focus, which
  // picks one of them.
  placeStartingFollowers(mode);
  PlaceLevelWaterSources();
  chooseCameraFocus();
  if (G->saveTimeStamp == 0 && mode == 0) {
    G->firstHouseCardGiven = 0;
    G->firstHouseCardCountdown = 0.0f;
  }
  RefreshAllLandStats();
  marks[3] = QxCrtClockMs();
  gNavMap.RebuildCells(0, 0, NAV_GRID_SIDE, NAV_GRID_SIDE);
  marks[4] = QxCrtClockMs();
  UpdateSpatialPartition();
  ResetSettlements();
  SendPlayerGameState();
  RebuildRegionList();
  // Overrides go in after the mode's tables and constants were selected and the world was built,
  // so the placement above ran without them.
  ApplyMissionSetup();
  if (G->saveTimeStamp == 0 && mode == 0) {
    SnapshotPlayerStats();
    ResetStoryState();
  }
  ResetTestPlayers();
  // Only a home world read from a save can have a stamp here.
  if (G->saveTimeStamp != 0) {
    if (!HudEventFlags::IsSet(HUD_EVENT_WORLD_LOADED)) HudEventFlags::Set(HUD_EVENT_WORLD_LOADED);
    G->firstClickMetric = 0;
    CatchUpHomeWorld(SecondsAway(G->saveTimeStamp, static_cast<uint64_t>(zyrTimerGetUTC())));
  }
  marks[5] = QxCrtClockMs();
  LogPrint(LOG_VARNOK,
           "Level start (mode %d) took %lld ms: emptying %lld, the save or the map %lld, followers and land %lld, "
           "navigation %lld, the rest %lld",
           mode, static_cast<long long>(marks[5] - marks[0]), static_cast<long long>(marks[1] - marks[0]),
           static_cast<long long>(marks[2] - marks[1]), static_cast<long long>(marks[3] - marks[2]),
           static_cast<long long>(marks[4] - marks[3]), static_cast<long long>(marks[5] - marks[4]));
}

int64_t SecondsAway(uint64_t saveStampMs, uint64_t nowMs) {
  // A stamp from the future (a clock set back) is no time away, and a long absence is capped,
  // so the catch-up can never run backwards or for ages.
  if (nowMs <= saveStampMs) return 0;
  // The test above keeps this unsigned subtraction from wrapping. Part seconds are dropped: 2,999
  // ms count as 2.
  const int64_t seconds = static_cast<int64_t>((nowMs - saveStampMs) / 1000);
  return seconds < CATCH_UP_MAX_SECONDS ? seconds : CATCH_UP_MAX_SECONDS;
}

void CatchUpHomeWorld(int64_t secondsAway) {
  if (!G) return;
  // Limited again, since a caller may pass a value that did not come from SecondsAway.
  const int64_t limited = secondsAway < 0 ? 0 : (secondsAway > CATCH_UP_MAX_SECONDS ? CATCH_UP_MAX_SECONDS : secondsAway);
  // All temples and abodes are prepared before the first abode is caught up.
  for (Temple* t = G->temples.First(); t; t = G->temples.Next(t)) t->PrepareAfterLoad(0);
  for (Abode* a = G->abodes.First(); a; a = G->abodes.Next(a)) {
    a->m_nextSettlementCheck = 0.0f;  // its settlement is looked for again at once
    a->PrepareAfterLoad(0);
  }
  for (Abode* a = G->abodes.First(); a; a = G->abodes.Next(a)) catchUpAbode(*a, static_cast<int32_t>(limited));
  resetCameraZoom();
}

// The save is written first because StartLevel empties the world; the next home start reads it
// back.
void SaveAndStartMission() {
  WriteSaveFile();
  StartLevel(1);
}

// Does nothing in the home world or without a mission record, so levelTimeLeft keeps its value
// there.
void SetLevelTimeLimit() {
  if (!G || G->gameMode == 0) return;
  const MapInfo* info = missionInfo(G->missionMap);
  if (!info) return;
  G->levelTimeLeft = static_cast<float>(info->time[difficulty()]);
  if (G->gameMode == 2 && IsSessionJoinRequested()) SetSessionLevelTime(G->levelTimeLeft);
}

void PlaceInitialFollowers(int32_t player, int32_t count, bool networked) {
  if (!G || player < 0 || player >= MAX_PLAYERS) return;
  const PlayerStartList& starts = G->playerStarts[player];
  const int32_t n = starts.count < PLAYER_START_CELLS ? starts.count : PLAYER_START_CELLS;
  if (n <= 0) return;
  uint16_t order[PLAYER_START_CELLS];
  static const float kDefaultPoint[3] = {0.0f, 0.0f, 0.0f};
  int32_t placed = 0;
  // Each round shuffles the start cells and uses each one once before any repeats: 10 followers on
  // 4 cells are placed as 4, 4 and 2.
  while (placed < count) {
    for (int32_t j = 0; j < n; ++j) order[j] = static_cast<uint16_t>(j);
    for (int32_t j = 0; j < n; ++j) {
      const int32_t other = randIndex(n);
      const uint16_t kept = order[j];
      order[j] = order[other];
      order[other] = kept;
    }
    for (int32_t j = 0; j < n && placed < count; ++j, ++placed) {
      const int32_t cell = starts.cells[order[j]];
      // x is in the low 10 bits and y in the next 10: 5,130 is x = 10, y = 5.
      const int32_t x = cell & 0x3FF, y = (cell >> 10) & 0x3FF;
      FollowerAgent* f = G->followers.Allocate();
      // With the pool full the loop still counts this follower as placed, so the outer loop ends.
      if (!f) continue;
      const float r1 = rand01(), r2 = rand01(), r3 = rand01();
      // Shifts the follower by up to one cell either way, while its height is taken at the
      // unshifted start cell.
      const float px = static_cast<float>(x) + (r3 * 2.0f - 1.0f);
      const float py = static_cast<float>(y) + (r2 * 2.0f - 1.0f);
      const float pz = GetLandHeight(static_cast<float>(x), static_cast<float>(y), 0);
      f->nameId = 0;
      f->kind = 0;
      f->trait = 0;
      f->Init(px, py, pz, r1 * kHeadingRange, player, kDefaultPoint, 0);
      AssignNameFromUnassignedToFollower(f);
      FollowerSetLife(f, InitialLife);
      FollowerSetSex(f, (qxcrt::rand() >> 14) & 1);
      FollowerSetNetworkId(f, NextNetworkObjectId());
      if (networked) {
        FollowerSetOwner(f, GetLocalPlayerNr());
        // Sent last, once the name, life, sex, network id and owner are set.
        if (SessionIsConnected()) SendPeepCreateEvent(f);
      }
    }
  }
}

void PlaceLocalInitialFollowers() {
  if (!G) return;
  const MapInfo* info = missionInfo(G->missionMap);
  PlaceInitialFollowers(G->playerAllegiance, info ? info->minFollowers[difficulty()] : 0, true);
}

void ApplyMissionSetup() {
  if (!G) return;
  const MapInfo* info = missionInfo(G->missionMap);
  if (!info) return;
  const int32_t d = difficulty();
  // Bit 0 asks for a totem at the mean of the player's start cells: (10, 20) and (30, 40) put it
  // at (20, 30).
  if (info->startFlags[d] & 1) {
    const int32_t player = G->playerAllegiance >= 0 && G->playerAllegiance < MAX_PLAYERS ? G->playerAllegiance : 0;
    const PlayerStartList& starts = G->playerStarts[player];
    const int32_t n = starts.count < PLAYER_START_CELLS ? starts.count : PLAYER_START_CELLS;
    if (n < 1) {
      QxCrtErrorShow("Attempting to use initial totem mode with no start positions");
    } else {
      float centre[3] = {0.0f, 0.0f, 0.0f};
      for (int32_t i = 0; i < n; ++i) {
        centre[0] += static_cast<float>(starts.cells[i] & 0x3FF);
        centre[1] += static_cast<float>((starts.cells[i] >> 10) & 0x3FF);
      }
      centre[0] /= static_cast<float>(n);
      centre[1] /= static_cast<float>(n);
      // The height is read only once the centre is averaged, as it depends on x and y.
      centre[2] = GetLandHeightAtPos(centre, 0);
      PlaceTotem(player, centre, (G->totemFlags & 2u) == 0 ? 1 : 0, 0);
    }
  }
  // Replaces the 0 that setUpMode stored.
  G->objectOfInterestFlags = info->objectOfInterest[d];
  for (const MissionOverride* o = info->configOverrides[d]; o; o = o->next)
    if (o->text) applyConfigOverride(o->text);
  for (const MissionOverride* o = info->tableOverrides[d]; o; o = o->next)
    if (o->text) applyTableOverride(o->text);
}

void UndoLevelOverrides() {
  // Newest first, so a value overridden twice gets its first value back.
  for (auto it = g_level.applied.rbegin(); it != g_level.applied.rend(); ++it)
    std::memcpy(it->address, &it->before, sizeof it->before);
  // With the list empty, a second call writes nothing, so it cannot put old values over newer
  // ones.
  g_level.applied.clear();
}

int32_t AppliedOverrideCount() { return static_cast<int32_t>(g_level.applied.size()); }

void PlaceLevelWaterSources() {
  if (!G) return;
  ClearDynamicWater();
  ClearWaterSources();
  // The dynamic water keeps a single source: a later level source moves it and takes its amount,
  // but only the first one's cell is filled. Levels with two springs rely on this.
  for (int32_t i = 0; i < G->levelWaterSourceCount; ++i) {
    const LevelWaterSource& source = G->levelWaterSources[i];
    // Fractions are cut off: a source at 12.7 goes to cell 12.
    const auto x = static_cast<int32_t>(source.x);
    const auto y = static_cast<int32_t>(source.y);
    // Both clears above make the count 0 for the level's first source, which is the one added.
    if (WaterSourceCount() == 0) {
      SetWaterCell(x, y, source.amount);
      AddWaterSource(source.amount, x, y);
    } else {
      SetWaterSource(0, source.amount, x, y);
    }
  }
}
