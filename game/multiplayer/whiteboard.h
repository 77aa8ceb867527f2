// What a session shares besides world changes: the WhiteBoard (three replicated maps from a text key
// to a text, a 32-bit integer or a float), the host's session clock, the room's players with their
// liveness, the agreement on the level's load and start times, and the per-frame session step.
//
// The WhiteBoard and the player map are filled from the other machine's events, so both are
// bounded: a map takes at most kWhiteBoardEntriesMax keys (a further new key is dropped with a log
// line) and keys and texts are cut to 127 characters.
//
// Application thread only; the receivers run inside the room client's service call.
#pragma once
#include <cstddef>
#include <cstdint>

#include "frame/svc_multiplayer.h"
#include "level/level_neighbours.h"
#include "online/store_neighbours.h"
#include "room_client/room_values.h"

constexpr size_t kWhiteBoardEntriesMax = 256;
constexpr size_t kSessionTextMax = 128;  // 127 characters and the zero
constexpr double kKeepaliveSeconds = 4.0;
constexpr double kSilenceSeconds = 10.0;
// The longest gap between two of this game's own session steps that counts whole towards the other
// players' silence: beyond it the game itself was not running.
constexpr double kStepGapSeconds = 1.0;
constexpr int64_t kClockAnnounceSeconds = 10;
constexpr int32_t kMatchPlayers = 2;  // a versus match: the host and one guest

struct SessionPlayer {
  char name[kSessionTextMax];
  int32_t gameState;   // 0 not yet in the game, 1 in the game
  int32_t allegiance;  // 0 the host's side, 1 the guest's; -1 none yet
  double lastMessageTime;  // session seconds
  bool active;
};

// ---- WhiteBoard ----
void WhiteBoardSendString(const char* key, const char* value);
void WhiteBoardSendInt(const char* key, int32_t value);
void WhiteBoardSendFloat(const char* key, float value);
// The text, empty when absent.
const char* WhiteBoardGetString(const char* key);
// 0 when absent.
int32_t WhiteBoardGetInt(const char* key);
float WhiteBoardGetFloat(const char* key);
void ClearWhiteBoard();
// A received WhiteBoard entry from the room player sender.
void OnWhiteBoardEvent(int32_t sender, const room::Hashtable& table);

// ---- players ----
// The record of a number, made when absent (empty name, game state 0, no side, heard from now).
SessionPlayer& FindOrAddPlayer(int32_t nr);
// The record of a number, or null: a number without one never joined the room.
SessionPlayer* FindPlayer(int32_t nr);
// A join of a number that is neither this game's, nor one already known, nor the first other one
// is refused with a log line (kMatchPlayers).
void AddPlayer(int32_t nr, const char* name);
void RemovePlayer(int32_t nr);
void ClearSessionPlayers();
// GetSessionPlayerCount, GetActivePlayerCount, IsPlayerActive: declared once, in
// online/store_neighbours.h, for their callers in game/online.
// The number of the first player (ascending) of that side, -1 when none.
// GetPlayerNrForOwner: declared once, in frame/svc_multiplayer.h, for its callers below.
// Called when a level starts: the local player is in the game, on its side.
// SendPlayerGameState: declared once, in level/level_neighbours.h, for its callers in game/level.
// The sender of a received event was heard from now (and is active again).
void MarkPlayerAlive(int32_t nr);

// ---- session events ("event": "Clock", "PlayerGameState", "Keepalive") ----
void OnSessionEvent(int32_t sender, const room::Hashtable& table);
// The host's clock and mission announcement.
void AnnounceSessionClock();

// ---- load and start times ----
void AnnounceGameLoadTime();
void ClearGameLoadTime();
float GetGameLoadCountdown();
// Whether the networked game starts now.
bool CheckGameStart();

// Once a frame from the main loop.
void UpdateSession();
// The seconds of the last gap longer than kSilenceSeconds found between two of this game's own
// session steps while a networked game ran, once (0 when none since the last take); *otherTalked
// (when given) says whether the other side's events came meanwhile (it kept talking through it).
double TakeSessionSilence(bool* otherTalked = nullptr);
