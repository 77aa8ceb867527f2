// What the session code calls on its neighbours: the game log and text helpers of the frame, the
// players and WhiteBoard of the session, the received-event dispatch, the matchmaking criterion of
// the match state, the store lobby and the bitmap font. Until each owner lands, neighbours.cpp
// holds a placeholder that gives the owner's empty outcome; the owner deletes its placeholder (a
// duplicate symbol says when).
#pragma once
#include <cstdint>

#include "room_client/room_values.h"

// The game log: one line of the channel's prefix and the formatted text.
#include "frame/game_log.h"

// Players of the session (by room player number) and the WhiteBoard.
void AddPlayer(int32_t nr, const char* name);
void RemovePlayer(int32_t nr);
void ClearSessionPlayers();
void ClearWhiteBoard();

// A received custom event: the sender's room number, its content and its code.
void OnNetworkEvent(int32_t playerNr, const room::Hashtable& content, uint8_t code);

// The match's matchmaking criterion (starts at 8; match_state.cpp keeps it).
extern int32_t MatchmakingCriterion;

// The store's lobby: its id (0 when none) and a text of its status (online/store_extension.h and
// online/store_pump.h).
uint64_t VantletGetLobbyId();
const char* GetStoreLobbyStatus();

// The screen's width in pixels (frame/picking.h).
#include "frame/picking.h"
