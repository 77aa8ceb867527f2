// What the store pump and the purchase flow use of subsystems that are not built yet: the
// session's players (who is active), the multiplayer hub's start, and the HUD multiplayer panel's
// request for a lobby. Their null forms (store_neighbours_null.cpp) give the absent answers: no
// player is active, the hub does not start and the panel never asks; each owner deletes its null
// form when it lands (a duplicate symbol says when).
#pragma once
#include <cstdint>

// The session's players by room number.
int32_t GetActivePlayerCount();
int32_t GetSessionPlayerCount();
bool IsPlayerActive(int32_t playerNr);

// Opens the multiplayer hub for the store lobby, whose id names the session (multiplayer/hub.h).
void StartMultiplayerHubSession(bool host, uint64_t lobbyId);

// The multiplayer panel's request for a new lobby: read by the store pump, which clears it once it
// has acted on it.
bool IsMultiplayerLobbyRequested();
void ClearMultiplayerLobbyRequest();
