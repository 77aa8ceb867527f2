// What the session code calls on its neighbours: the game log and text helpers of the frame, the
// players and WhiteBoard of the session, the received-event dispatch, the matchmaking criterion of
// the match state, the store lobby and the bitmap font. Until each owner lands, neighbours.cpp
// holds a placeholder that gives the owner's empty outcome; the owner deletes its placeholder (a
// duplicate symbol says when).
#pragma once
#include <cstdint>

#include "multiplayer/net_events.h"
#include "multiplayer/whiteboard.h"
#include "online/store_extension.h"
#include "online/store_pump.h"
#include "room_client/room_values.h"

// The game log: one line of the channel's prefix and the formatted text.
#include "frame/game_log.h"

// AddPlayer, RemovePlayer, ClearSessionPlayers, ClearWhiteBoard: multiplayer/whiteboard.h.

// OnNetworkEvent: multiplayer/net_events.h.

// The match's matchmaking criterion (starts at 8; match_state.cpp keeps it).
extern int32_t MatchmakingCriterion;

// VantletGetLobbyId: online/store_extension.h.
// GetStoreLobbyStatus: online/store_pump.h.

// The screen's width in pixels (frame/picking.h).
#include "frame/picking.h"
