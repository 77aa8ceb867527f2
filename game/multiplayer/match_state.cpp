#include "multiplayer/match_state.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "frame/boot_data.h"
#include "frame/game_log.h"
#include "frame/log_repeat.h"
#include "frame/game_reset.h"
#include "frame/hashes.h"
#include "frame/seam_recorder.h"
#include "frame/svc_multiplayer.h"
#include "frame/svc_online.h"
#include "frame/svc_render.h"
#include "frame/svc_settlements.h"
#include "frame/world.h"
#include "frame/world_tunables.h"
#include "frame/world_update_state.h"
#include "level/level_neighbours.h"
#include "level/names.h"
#include "online/store_extension.h"
#include "online/store_pump.h"
#include "room_client/room_values.h"
#include "frame/picking.h"
#include "gui/god_power_table.h"
#include "multiplayer/net_events.h"
#include "multiplayer/net_records.h"
#include "multiplayer/network_logic.h"
#include "multiplayer/session.h"
#include "multiplayer/whiteboard.h"
#include "online/analytics_events.h"
#include "population/follower_agent.h"
#include "population/initial_followers.h"
#include "qxcrt/qxcrt.h"
#include "render/landscape_jobs.h"
#include "render/sound.h"
#include "settlements/cards.h"
#include "settlements/totem.h"
#include "settlements/unlocks.h"
#include "terrain/influence_areas.h"
#include "util/hash.h"

// The player level from which the session builds its matchmaking properties; it holds 8 until the
// first match check copies the ranks announced into it.
int32_t MatchmakingCriterion = 8;

namespace {

constexpr int32_t kSoundCategory = 0;
constexpr int32_t kSoundObject = 0;
// The Armageddon's gathering area: one key of its own, beside the abodes' and the peers' ids.
constexpr uint64_t kArmageddonInfluenceKey = 0xA7A6EDD000000007ull;
constexpr float kTwoPi = 6.2831855f;
constexpr float kRewardSpawnRadius = 3.0f;

struct MatchState {
  int32_t previousOwn = 0;
  bool populationChanged = false;
  int32_t lastThreshold = 0;
  int32_t nextThreshold = 0;
  float remaining = 1.0f;
  int32_t* nearingSound = nullptr;  // the looping nearing sound's object while it plays
  bool firstRankPosted = false;
  uint32_t eventFlags = 0;
  FollowerAgent* lastReward = nullptr;
  bool connectionLossLogged = false;
  bool silenceLost = false;  // this game was silent long enough for the other side to win
  bool tieLogged = false;
  LogRepeat fewPlayers;  // the players' lines of the check below, every frame while one is left
};
MatchState g_match;

void resetMatch() {
  SoundFreeGameObject(g_match.nearingSound);
  g_match = MatchState{};
  MatchmakingCriterion = 8;
}
GAME_RESET_HOOK(MatchState, resetMatch);

const PopulationLevelRow* rankTable() { return gBootTables.populationLevels; }

// The level record in play, or null when the level id names none.
const MapInfo* currentLevel() {
  if (!G || G->missionMap < 0 || G->missionMap >= MAP_INFO_COUNT) return nullptr;
  return &G->mapInfo[G->missionMap];
}

int32_t difficulty() { return G && G->difficulty >= 0 && G->difficulty < DIFFICULTY_COUNT ? G->difficulty : 0; }

void win() {
  FinishLevelWon();
  AnalyticsMissionCompleted();
}

void lose(const char* reason) {
  FinishLevelLost();
  AnalyticsMissionFailed(reason);
}

void recount() {
  G->populationCount = 0;
  G->enemyPopulationCount = 0;
  CountWalkingFollowers();
  CountAbodeFollowers();
}

// Whether this side is still in the match's room. A session that the relay dropped connects again
// to the relay but to no room: the other player is out of reach, whatever the link's state says.
bool inMatchRoom() {
  StdUI* session = GetSessionObject();
  return session && session->GetLogic().GetState() == JOINED;
}

bool relayKeepsLinksAlive() {
  StdUI* session = GetSessionObject();
  return session && session->GetLogic().RelayKeepsLinksAlive();
}

void logPlayers() {
  const int32_t nr = GetLocalPlayerNr();
  int32_t count = 0;
  const LogRepeatStep step = LogRepeatNext(g_match.fewPlayers, qxcrt::time(nullptr), &count);
  if (step == LogRepeatStep::Count)
    LogPrint(LOG_NETWORK, "[%i] Not enough players in game: said %i more times in the last minute", nr, count);
  if (step != LogRepeatStep::Write) return;
  LogPrint(LOG_NETWORK, "[%i] Not enough players in game.... %i/%i", nr, GetActivePlayerCount(),
           GetSessionPlayerCount());
  for (int32_t p = 0; p <= 2; ++p)
    LogPrint(LOG_NETWORK, "[%i] Player %i is %s", nr, p, IsPlayerActive(p) ? "active" : "inactive");
}

// The index after the group of equal thresholds that starts at i.
int32_t endOfRank(int32_t i) {
  const PopulationLevelRow* t = rankTable();
  const int32_t first = i;
  while (i < POPULATION_LEVEL_ROWS && t[i].unlock != 0 && t[i].populationLevels == t[first].populationLevels) ++i;
  return i;
}

// The first entry of rank r (1-based), or the table's end.
int32_t firstEntryOfRank(int32_t r) {
  const PopulationLevelRow* t = rankTable();
  int32_t i = 0;
  for (int32_t k = 1; k < r && i < POPULATION_LEVEL_ROWS && t[i].unlock != 0; ++k) i = endOfRank(i);
  return i;
}

void updateNearingSound(int32_t own) {
  const bool oneShort = own == G->populationLevelNext - 1;
  const float limit = POPULATION_NEARING_TARGET_FRACTION_LEFT;
  if (!g_match.nearingSound) {
    if (G->populationLevelHighest >= 1 && (oneShort || g_match.remaining < limit)) {
      g_match.nearingSound = SoundAllocGameObject();
      if (g_match.nearingSound)
        SoundPostEventOnObject(SOUND_RANK_NEARING, nullptr, kSoundCategory, g_match.nearingSound, 0);
    }
  } else if (!oneShort && g_match.remaining > limit) {
    SoundPostEventOnObject(SOUND_RANK_NEARING_END, nullptr, kSoundCategory, g_match.nearingSound, 0);
    SoundFreeGameObject(g_match.nearingSound);
    g_match.nearingSound = nullptr;
  }
}

}  // namespace

// ---- per frame ----------------------------------------------------------------------------------

void UpdateMatchTimer(float frameSeconds) {
  if (!G || G->levelTimeLeft <= static_cast<float>(MATCH_TIMER_OFF)) return;
  if (IsMultiplayerGameRunning())
    G->levelTimeLeft = GetSessionTimerRemaining();
  else
    G->levelTimeLeft -= frameSeconds;
  // Time still left: the next end at the limit is a new one, and its tie is said again.
  if (G->levelTimeLeft >= 0.0f) g_match.tieLogged = false;
  if (G->levelTimeLeft >= 0.0f || G->gameMode == 0) return;
  const MapInfo* level = currentLevel();
  const int32_t mode = level ? level->mode : MATCH_MODE_POPULATION;
  if (mode == MATCH_MODE_ARMAGEDDON) {
    StartArmageddon();
  } else if (mode == MATCH_MODE_GEMS) {
    const int32_t side = G->playerAllegiance;
    const int32_t own = side >= 0 && side < MAX_PLAYERS ? G->totems[side].matchGems : 0;
    bool behind = false;
    for (int32_t s = 0; s < MAX_PLAYERS; ++s)
      if (s != side && G->totems[s].matchGems >= own) behind = true;
    if (behind)
      lose("Less gems than opponent when time limit reached.");
    else
      win();
  } else if (G->populationCount > G->enemyPopulationCount) {
    win();
  } else {
    // A tie loses, with the same reason as fewer followers; the log tells the two apart.
    if (G->populationCount == G->enemyPopulationCount && !g_match.tieLogged)
      LogPrint(LOG_NETWORK, "[%i] The time limit found equal follower counts (%i each): a tie loses",
               GetLocalPlayerNr(), G->populationCount);
    g_match.tieLogged = g_match.tieLogged || G->populationCount == G->enemyPopulationCount;
    lose("Less followers than opponent when time limit reached.");
  }
}

// The level's time limit, once its intro has ended, becomes the session timer's deadline: in a
// networked game the match timer reads the deadline, so without it a match would end at once.
void SetSessionLevelTime(float seconds) {
  SeamNote("SetSessionLevelTime", seconds);
  SetSessionTimer(seconds);
  // A new match: a silence of the last one ends nothing here.
  g_match.silenceLost = false;
  TakeSessionSilence();
}

void UpdateMatchState() {
  SeamNote("UpdateMatchState");
  if (!G) return;
  recount();
  // This game's own steps stopped for longer than the silence limit while the other ran: the other
  // has taken it for gone and won, so this side ends lost rather than racing on alone. Only once
  // the level is old enough for that, which the other side's clock passed during the gap. A relay
  // that keeps links alive tells which: it dropped this side's link meanwhile unless it was
  // stopped too (the whole machine), which ends nothing. Without one, the other's keep-alives that
  // waited in the connection tell it.
  bool otherTalked = false;
  const double silent = TakeSessionSilence(&otherTalked);
  const bool otherWonMeanwhile = relayKeepsLinksAlive() ? !inMatchRoom() : otherTalked;
  if (IsMultiplayerGameRunning() && !g_match.silenceLost && !GetWorldUpdateView().levelFinished && silent > 0.0 &&
      otherWonMeanwhile && G->levelTime + silent > VSMinTimeFromStartBeforeTimeout) {
    LogPrint(LOG_NETWORK, "[%i] The match is lost: the other side has won while this game was silent for %i s",
             GetLocalPlayerNr(), static_cast<int32_t>(silent));
    g_match.silenceLost = true;
  }
  const bool oldEnough = G->levelTime > VSMinTimeFromStartBeforeTimeout;
  // Cut off from the match room, the other side's followers leave this world with their player:
  // an empty enemy side is then no victory, and the session check below reports the loss.
  const bool cutOff = IsMultiplayerGameRunning() && !inMatchRoom();
  const bool silenceLost = g_match.silenceLost && IsMultiplayerGameRunning();
  if (silenceLost) {
    // Every frame until the level is left, as the lost link's end below.
    lose(MISSION_FAILED_CONNECTION_LOST);
  } else if (G->gameMode != 0 && oldEnough && !cutOff) {
    // The enemy test comes first: when both sides are gone at once, the level is won.
    if (G->enemyPopulationCount == 0)
      win();
    else if (G->populationCount == 0)
      lose("All followers died.");
  }
  const bool fewPlayers = !silenceLost && IsMultiplayerGameRunning() && GetActivePlayerCount() == 1;
  if (!fewPlayers) LogRepeatEnd(g_match.fewPlayers);
  if (fewPlayers) logPlayers();
  if (!silenceLost && oldEnough && cutOff) {
    // Our own link went: the relay gave our seat up and the other side, still in the room, heard
    // us leave and has the win, so this side has lost whether or not the other looks gone yet.
    // The check runs every frame until the level is left; the log says it once, as the end event
    // goes once.
    if (!g_match.connectionLossLogged)
      LogPrint(LOG_NETWORK, "[%i] The session is lost: the match is lost", GetLocalPlayerNr());
    g_match.connectionLossLogged = true;
    lose(MISSION_FAILED_CONNECTION_LOST);
  } else if (fewPlayers && oldEnough) {
    win();
  }
  // Out of the match, the next match's loss is said again.
  if (!IsMultiplayerGameRunning()) {
    g_match.connectionLossLogged = false;
    g_match.silenceLost = false;
  }
  if (G->populationCount != g_match.previousOwn) {
    g_match.previousOwn = G->populationCount;
    g_match.populationChanged = true;
  }
  MatchmakingCriterion = G->populationLevelAnnounced;
}

void UpdatePopulationRank() {
  if (!G) return;
  const PopulationLevelRow* t = rankTable();
  G->populationLevel = 0;
  g_match.nextThreshold = t[0].populationLevels;
  if (G->gameMode != 0) return;
  const int32_t own = G->populationCount;
  int32_t rank = 0;
  for (int32_t i = 0; i < POPULATION_LEVEL_ROWS; ++i) {
    if (t[i].unlock == 0 || own < t[i].populationLevels) continue;
    if (i == 0 || t[i].populationLevels != t[i - 1].populationLevels) ++rank;
    g_match.lastThreshold = t[i].populationLevels;
    g_match.nextThreshold = i + 1 < POPULATION_LEVEL_ROWS ? t[i + 1].populationLevels : t[i].populationLevels;
  }
  G->populationLevel = rank;

  // The bar runs from the last threshold of the ranks reached to the first of the next rank.
  const int32_t reached = G->populationLevelHighest;
  const int32_t next = firstEntryOfRank(reached + 1);
  const int32_t lower = reached > 0 ? t[std::max(0, next - 1)].populationLevels : 0;
  const bool hasNext = next < POPULATION_LEVEL_ROWS && t[next].unlock != 0;
  const int32_t upper = hasNext ? t[next].populationLevels : lower;
  G->populationLevelStart = lower;
  G->populationLevelNext = upper;
  g_match.remaining = upper != lower ? static_cast<float>(upper - own) / static_cast<float>(upper - lower) : 1.0f;

  updateNearingSound(own);
  if (reached == 1 && !g_match.firstRankPosted) {
    SoundPostEvent(SOUND_RANK_NEARING_END, nullptr, kSoundCategory, kSoundObject, 0);
    g_match.firstRankPosted = true;
  }
  if (rank > G->populationLevelHighest) G->populationLevelHighest = rank;
}

// ---- the HUD's questions ------------------------------------------------------------------------

bool HasPendingRankUps() { return G && G->populationLevelAnnounced < G->populationLevelHighest; }

void ProcessRankUps() {
  if (!HasPendingRankUps()) return;
  SoundPostEvent(SOUND_RANK_UP, nullptr, kSoundCategory, kSoundObject, 0);
  const PopulationLevelRow* t = rankTable();
  for (int32_t r = G->populationLevelAnnounced + 1; r <= G->populationLevelHighest; ++r) {
    char text[48];
    std::snprintf(text, sizeof text, "progress:levelup:level%i", r);
    TrackMetric(text, G->levelTime, 0);
    std::snprintf(text, sizeof text, "PLAYER_LEVEL_%i", r);
    ClaimUnlockItem(HashStringId(text));
    const int32_t first = firstEntryOfRank(r);
    if (first >= POPULATION_LEVEL_ROWS || t[first].unlock == 0) continue;
    for (int32_t i = first, end = endOfRank(first); i < end; ++i) GiveCardByHash(t[i].unlock);
  }
  G->populationLevelAnnounced = G->populationLevelHighest;
}

bool TakePopulationDisplayUpdate() {
  const bool changed = g_match.populationChanged;
  g_match.populationChanged = false;
  return changed;
}

PlayerLevelView GetPlayerLevelView() {
  PlayerLevelView v{};
  if (!G) return v;
  v.followers = G->populationCount;
  v.threshold = G->populationLevelStart;
  v.nextThreshold = G->populationLevelNext;
  v.start = G->populationLevelStart;
  const PopulationLevelRow* t = rankTable();
  const int32_t next = firstEntryOfRank(G->populationLevelHighest + 1);
  if (next < POPULATION_LEVEL_ROWS && t[next].unlock != 0) v.rewardCard = t[next].unlock;
  if (G->populationLevelHighest > 0 && next > 0) v.reachedThreshold = t[next - 1].populationLevels;
  return v;
}

int32_t WaitingRankThreshold(bool (*cardWaits)(uint32_t card)) {
  if (!G) return -1;
  const PopulationLevelRow* t = rankTable();
  for (int32_t r = 1; r <= G->populationLevelHighest; ++r) {
    const int32_t first = firstEntryOfRank(r);
    if (first >= POPULATION_LEVEL_ROWS || t[first].unlock == 0) break;
    bool waits = r > G->populationLevelAnnounced;
    for (int32_t i = first, end = endOfRank(first); i < end && !waits; ++i) waits = cardWaits && cardWaits(t[i].unlock);
    if (waits) return t[first].populationLevels;
  }
  return -1;
}

// ---- the rest of the game's ---------------------------------------------------------------------

int32_t GetMaxRank() {
  char key[16];
  for (int32_t n = 2; n <= MAX_RANK; ++n) {
    std::snprintf(key, sizeof key, "MaxRank_%d", n);
    if (!IsUnlocked(key)) return n - 1;
  }
  return MAX_RANK;
}
int32_t GetMaxUnlockedRank() { return GetMaxRank(); }

bool IsPopulationCapReached() {
  int32_t scripted = 0;
  if (SeamOverride("IsPopulationCapReached", &scripted)) return scripted != 0;
  const MapInfo* level = currentLevel();
  if (!level || G->missionMap == 0) return false;
  return G->populationCount >= level->maxPopulation;
}

void TakeFollowersAway(int32_t count) {
  if (!G || count <= 0) return;
  int32_t taken = 0;
  for (FollowerAgent* a = G->followers.First(); a && taken < count; a = G->followers.Next(a)) {
    if (a->releasePending) continue;
    a->releasePending = 1;
    ++taken;
  }
  while (taken < count) {
    const int32_t before = taken;
    for (Abode* abode = G->abodes.First(); abode && taken < count; abode = G->abodes.Next(abode))
      if (abode->building.m_residents.count > 0 && abode->building.TakeResident()) ++taken;
    if (taken == before) break;
  }
}

bool IsArmageddonStarted() { return G && G->armageddon != 0; }

void StartArmageddon() {
  SeamNote("StartArmageddon");
  if (!G) return;
  G->levelTimeLeft = static_cast<float>(MATCH_TIMER_OFF);
  G->armageddon = 1;
  SoundPostEvent(SOUND_ARMAGEDDON, nullptr, kSoundCategory, kSoundObject, 0);
  g_match.eventFlags |= WORLD_EVENT_ARMAGEDDON;
  RemoveTotem(G->playerAllegiance);

  const bool ownOnly = G->gameMode == 2;
  for (Abode* abode = G->abodes.First(); abode; abode = G->abodes.Next(abode)) {
    Building& b = abode->building;
    if (ownOnly && b.m_Allegiance != G->playerAllegiance) continue;
    while (b.m_residents.count > 0 && b.TakeResident()) {
    }
  }
  for (FollowerAgent* a = G->followers.First(); a; a = G->followers.Next(a)) {
    if (!a->IsLocallyOwned()) continue;
    a->body.building = nullptr;
    a->body.abode = nullptr;
    a->SetJob(JOB_IDLE, 0, 0);
    a->body.SetAction(ACTION_IDLE);
  }
  const MapInfo* level = currentLevel();
  if (!level) return;
  const float x = level->armageddon[difficulty()][0], y = level->armageddon[difficulty()][1];
  G->armageddonPoint[0] = x;
  G->armageddonPoint[1] = y;
  SetInfluenceArea(kArmageddonInfluenceKey, x, y, ArmageddonInfluenceRadius, 1, 1);
  DirtyChunksInRadius(x, y, ArmageddonInfluenceRadius);
  SendGodPowerUse(GOD_POWER_ARMAGEDDON, NetGodPower{});
}

uint32_t GetWorldEventFlags() { return g_match.eventFlags; }

void SpawnRewardFollowers(float x, float y, float unused, int32_t kind, int32_t count) {
  SeamNote("SpawnRewardFollowers", x, y, unused, kind, count);
  if (!G) return;
  const int32_t k = kind >= 0 && kind < FOLLOWER_KIND_COUNT ? kind : KIND_NORMAL;
  for (int32_t i = 0; i < count; ++i) {
    FollowerAgent* f = G->followers.Allocate();
    if (!f) continue;
    TrackMetric("gamelogic:follower:created", 1.0f, 0);
    const float angle = static_cast<float>(qxcrt::rand()) / 32767.0f * kTwoPi;
    const float px = x + kRewardSpawnRadius * std::sin(angle), py = y + kRewardSpawnRadius * std::cos(angle);
    const float pz = GetLandHeight(px, py, 0);
    f->nameId = 0;
    f->trait = 0;
    f->Init(px, py, pz, 0.0f, G->playerAllegiance, nullptr, k);
    AssignNameFromUnassignedToFollower(f);
    f->SetLife(RewardFollowersInitialHealth);
    f->kind = k;
    f->allegiance = G->playerAllegiance;
    f->variant = k == KIND_NORMAL ? static_cast<uint8_t>((qxcrt::rand() >> 14) & 1) : 0;
    g_match.lastReward = f;
  }
}

FollowerAgent* GetLastRewardFollower() { return g_match.lastReward; }

bool IsRankRewardCard(const char* name) {
  int32_t scripted = 0;
  if (SeamOverride("IsRankRewardCard", &scripted, name ? 1 : 0)) return scripted != 0;
  if (!name || !G) return false;
  const uint32_t wanted = QxStringHash(name);
  const PopulationLevelRow* t = rankTable();
  const int32_t end = firstEntryOfRank(G->populationLevelHighest + 1);
  for (int32_t i = 0; i < end && i < POPULATION_LEVEL_ROWS && t[i].unlock != 0; ++i) {
    for (const RewardRow& card : gBootTables.rewards) {
      if (card.unlock == 0 || card.unlock != t[i].unlock) continue;
      if (card.unlockName && QxStringHash(card.unlockName) == wanted) return true;
    }
  }
  return false;
}

// The world update's names for the timer and the rank update.
void UpdateMatchTimeLimit(float seconds) {
  SeamNote("UpdateMatchTimeLimit", seconds);
  UpdateMatchTimer(seconds);
}
void UpdateMatchProgress() {
  SeamNote("UpdateMatchProgress");
  UpdatePopulationRank();
}
