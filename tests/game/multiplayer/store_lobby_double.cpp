// The store lobby as the session's tests see it, without the store pump: no lobby, no status, no
// ticket.
#include "multiplayer/net_events.h"
#include "multiplayer/whiteboard.h"
#include "online/store_extension.h"
#include "online/store_pump.h"
#include "room_client/room_values.h"
#include "frame/game_log.h"
#include "frame/picking.h"

uint64_t VantletGetLobbyId() { return 0; }
const char* GetStoreLobbyStatus() { return ""; }
// No store session: the room link's hello carries no ticket.
const void* VantletGetAuthTicket() { return nullptr; }
uint32_t VantletGetAuthTicketSize() { return 0; }
