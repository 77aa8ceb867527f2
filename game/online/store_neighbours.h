// What the store pump and the purchase flow use of other subsystems: the session's players (who is
// active), the multiplayer hub's start, and the HUD multiplayer panel's request for a lobby
// (hud/multiplayer_panel.cpp).
#pragma once
#include <cstdint>

// The session's players by room number.
int32_t GetActivePlayerCount();
int32_t GetSessionPlayerCount();
bool IsPlayerActive(int32_t playerNr);

// Opens the multiplayer hub for the store lobby, whose id names the session (multiplayer/hub.h).
void StartMultiplayerHubSession(bool host, uint64_t lobbyId);
// Ends the hub before its match: its prompt (shown or queued) closes, the session is left and the
// hub's lobby goes back to searching (multiplayer/hub.h).
void EndMultiplayerHubSession();
// What the message panel says when the hub ends because the other player went.
constexpr const char* MP_OTHER_LEFT_TEXT = "The other player left before the match began.";

// The multiplayer panel's request for a new lobby, raised once the HUD layout is ready: read by
// the store pump, which clears it once it has acted on it.
bool IsMultiplayerLobbyRequested();
void ClearMultiplayerLobbyRequest();
// The panel's "Searching For Friends..." closes when the hub takes over.
void CloseMultiplayerSearchPanel();
// The player cancelled a search or a wait for a reply: the pump leaves the store lobby once and
// clears the mark (the panel has already closed itself).
bool IsMultiplayerLeaveRequested();
void ClearMultiplayerLeaveRequest();
// A message panel (type 7) with the caller's text and button, queued as the hub's events are. The
// texts must outlive the panel: the callers pass literals.
void MultiplayerPanelQueueMessage(const char* text, const char* button);
