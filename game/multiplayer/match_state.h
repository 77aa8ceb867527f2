// How a level ends and what the player's population earns. Every frame the world update runs the
// match timer, the match check and the population rank, in that order:
//   - a versus level ends when a side has had no followers once the level is old enough, when the
//     other player has gone, or when the time limit decides by the level's mode (the follower race,
//     the Armageddon, the gem race; a tie loses);
//   - in the home world the follower count climbs through the population ranks of the rank table
//     ("Balance/populationLevels.csv"): consecutive rows with one threshold are one rank, and
//     reaching it gives every card of its rows once the HUD announces it.
// Also the small operations that the HUD, the cards and the god powers call around these: reward
// followers, the followers a lost battle takes away, the population cap, the highest rank the
// plots may build and the Armageddon.
//
// A match whose other player has gone while this side is no longer in the match's room (its link
// dropped, even when it has connected to the relay again) is lost ("Connection lost."): a side that
// lost its link did not win the match.
//
// Application thread only.
#pragma once
#include <cstdint>

#include "frame/svc_multiplayer.h"

struct FollowerAgent;

// Sound events of the population ranks and the Armageddon.
constexpr uint32_t SOUND_RANK_NEARING = 0x7DFD3816u;
constexpr uint32_t SOUND_RANK_NEARING_END = 0x541ED470u;
constexpr uint32_t SOUND_RANK_UP = 0x7AFE2110u;
constexpr uint32_t SOUND_ARMAGEDDON = 0xB9409603u;

constexpr int32_t MATCH_TIMER_OFF = -1;
constexpr int32_t MAX_RANK = 6;
// Action codes of followers that are not counted: building an abode, dead, inside a building.
constexpr int32_t UNCOUNTED_ACTIONS[] = {5, 63, 66};
// Bit of the world's event flags set when the Armageddon begins.
constexpr uint32_t WORLD_EVENT_ARMAGEDDON = 1u << 2;

// The level's "Mode" values.
constexpr int32_t MATCH_MODE_POPULATION = 0;
constexpr int32_t MATCH_MODE_ARMAGEDDON = 1;
constexpr int32_t MATCH_MODE_GEMS = 2;

// ---- per frame --------------------------------------------------------------------------------
// The population band the matchmaker asks the lobby for, with one band either side (8 until the
// home world's announced population level sets it).
extern int32_t MatchmakingCriterion;

void UpdateMatchTimer(float frameSeconds);
void UpdateMatchState();
void UpdatePopulationRank();

// ---- the HUD's questions ------------------------------------------------------------------------
bool HasPendingRankUps();
// Gives the cards and unlocks of every rank reached and not yet announced.
void ProcessRankUps();
// The own count changed since the HUD last asked (the population display redraws); the request is
// taken.
bool TakePopulationDisplayUpdate();
// What the population bar shows of the player's level: the own follower count, the threshold of
// the rank reached and of the next one, where the bar starts, the first card the next rank gives
// (0 when the table has no next rank), and the threshold of the highest rank reached as of now (0
// before the first), which the others follow a frame later.
struct PlayerLevelView {
  int32_t followers;
  int32_t threshold;
  int32_t nextThreshold;
  int32_t start;
  uint32_t rewardCard;
  int32_t reachedThreshold;
};
PlayerLevelView GetPlayerLevelView();
// The threshold of the lowest rank reached whose cards still wait for the player: a rank not yet
// announced, or one whose card `cardWaits` says is still in the deck; -1 when none waits.
int32_t WaitingRankThreshold(bool (*cardWaits)(uint32_t card));

// ---- the rest of the game's ----------------------------------------------------------------------
// 1 plus the keys "MaxRank_2" .. "MaxRank_6" unlocked in that order up to the first that is not.
int32_t GetMaxRank();
// IsPopulationCapReached: declared once, in frame/svc_multiplayer.h, for its callers below.
// The first count walking followers leave; the rest come one a pass out of the abodes.
void TakeFollowersAway(int32_t count);
void StartArmageddon();
// Whether the armageddon runs (its flag in the world record).
bool IsArmageddonStarted();
uint32_t GetWorldEventFlags();
// count followers of the kind around (x, y) for the local side; a full pool skips the rest.
FollowerAgent* GetLastRewardFollower();
bool IsRankRewardCard(const char* name);
// SpawnRewardFollowers: declared once, in frame/svc_multiplayer.h, for its callers below.
