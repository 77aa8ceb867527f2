// The players and received events as the session's own tests see them, without the game world
// that applying events needs: joins and leaves are logged, the lists have nothing to clear, and a
// received event is logged with its code, sender and "event" text. The game's real forms
// (multiplayer/whiteboard.cpp, net_events.cpp) are tested in tests/game/multiplayer/world.
#include "multiplayer/net_events.h"
#include "multiplayer/whiteboard.h"
#include "online/store_extension.h"
#include "online/store_pump.h"
#include "room_client/room_values.h"
#include "frame/game_log.h"
#include "frame/picking.h"
#include "multiplayer/session.h"

void AddPlayer(int32_t nr, const char* name) { LogPrint(26, "[%i] AddPlayer %i \"%s\"", GetLocalPlayerNr(), nr, name); }
void RemovePlayer(int32_t nr) { LogPrint(26, "[%i] RemovePlayer %i", GetLocalPlayerNr(), nr); }
void ClearSessionPlayers() {}
void ClearWhiteBoard() {}
void OnNetworkEvent(int32_t playerNr, const room::Hashtable& content, uint8_t code) {
  char name[128] = "";
  const room::Value* event = content.getValue(L"event");
  if (event) room::Narrow(event->text(), name, sizeof name);
  LogPrint(26, "[%i] Received event %u from %i: %s", GetLocalPlayerNr(), code, playerNr, name);
}
// The match state's criterion (multiplayer/match_state.cpp) at its value before any match check.
int32_t MatchmakingCriterion = 8;
