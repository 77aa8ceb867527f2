// The entries of the store extension's table, its init and terminate, the extension log and the
// queue of authorised orders.
#include "vantlet.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>

#include "steam_agent.h"
#include "store_api.h"
#include "vantlet_calls.h"

namespace {

// Shared by the table's entries, the workers and the agent's handlers. The agent exists only
// between a successful VantletInit and VantletTerminate or VantletReset, so the entries that use
// it test it for null.
struct VantletState {
  SteamAgent* agent = nullptr;
  // Outlives the agent and is never cleared: orders authorised before a restart of the session
  // are still owed to the player.
  std::deque<uint64_t> authorizedOrders;
  char log[VANTLET_LOG_SIZE] = {};
  // Where the next message is written; VantletTakeLog sets it back to 0.
  size_t logPosition = 0;
  uint32_t appId = VANTLET_DEFAULT_APP_ID;
};
VantletState g;

bool running() { return SteamAPI_IsSteamRunning(); }

// The UI thread's share: hands the worker to the loader and waits for its 32-bit result. Without
// the loader's hand-over (not bound) the worker runs on the calling thread.
int32_t runOnUiThread(zyrOSCallFn worker, int32_t count, ...) {
  // Callers must pass each argument as intptr_t, because the fallback below reads them back with
  // that type; a plain int here would be undefined behaviour.
  va_list args;
  va_start(args, count);
  void* result;
  if (g_vantletCalls.runOnOsV) {
    result = g_vantletCalls.runOnOsV(worker, count, args);
  } else {
    // No caller in this file passes more than two arguments. Those not passed stay 0, as do the
    // worker's ten remaining parameters.
    intptr_t words[2] = {};
    for (int i = 0; i < count && i < 2; ++i) words[i] = va_arg(args, intptr_t);
    result = worker(words[0], words[1], 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  }
  va_end(args);
  return static_cast<int32_t>(reinterpret_cast<intptr_t>(result));
}

// Packs a 32-bit result into the pointer a worker must return. The sign is extended, so -1 comes
// out of runOnUiThread as -1 again.
void* answer(int32_t value) { return reinterpret_cast<void*>(static_cast<intptr_t>(value)); }

// ---- workers on the UI thread ----

void* runCallbacksWorker(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                         intptr_t, intptr_t, intptr_t) {
  if (!running()) return answer(1);
  // The agent's handlers run inside this call, so lobby results, invitations and authorised orders
  // appear only if the game keeps calling this entry.
  SteamAPI_RunCallbacks();
  return answer(0);
}

void* createLobbyWorker(intptr_t publicFlag, intptr_t memberLimit, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                        intptr_t, intptr_t, intptr_t, intptr_t, intptr_t) {
  // The agent is required here; without one (init failed) the game cannot reach the table.
  if (g.agent) g.agent->CreateLobby(publicFlag != 0, static_cast<int32_t>(memberLimit));
  return answer(0);
}

void* lobbyIdInvalidWorker(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                           intptr_t, intptr_t, intptr_t) {
  // The sense is inverted: 1 means there is no usable lobby id, which includes Steam not running
  // and no agent; 0 means the id is valid.
  if (!running() || !g.agent || !IsValidLobbyId(g.agent->currentLobby())) return answer(1);
  return answer(0);
}

// The two words are the caller's pointers carried as integers. They are written before the worker
// returns, so the caller can read them when the answer is 0; on 1 they are left unchanged.
void* takeJoinRequestWorker(intptr_t friendId, intptr_t lobbyId, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                            intptr_t, intptr_t, intptr_t, intptr_t, intptr_t) {
  if (!running() || !g.agent) return answer(1);
  const bool taken = g.agent->TakeJoinRequest(reinterpret_cast<uint64_t*>(friendId),
                                              reinterpret_cast<uint64_t*>(lobbyId));
  return answer(taken ? 0 : 1);
}

// ---- the entries ----

int32_t VantletRunCallbacks() { return runOnUiThread(runCallbacksWorker, 0); }

int32_t VantletCreateLobby(uint32_t publicFlag, uint32_t memberLimit) {
  // Only the low byte of the flag counts: 1 is public, while 0x100 masks to 0 and is private. The
  // limit goes through int32_t so that its sign survives widening.
  return runOnUiThread(createLobbyWorker, 2, static_cast<intptr_t>(publicFlag & 0xFF),
                       static_cast<intptr_t>(static_cast<int32_t>(memberLimit)));
}

int32_t VantletLobbyIdInvalid() { return runOnUiThread(lobbyIdInvalidWorker, 0); }

uint64_t VantletGetLobbyId() { return g.agent ? g.agent->currentLobby() : 0; }

// 0 says only that the request was handed to the agent. Whether the lobby was entered shows later,
// through the lobby id or VantletLobbyJoinFailed, once callbacks have run.
int32_t VantletJoinLobby(uint64_t id) {
  if (!running()) {
    VantletLog("Vantlet : cannot join lobby, no steam\n");
    return 1;
  }
  if (!g.agent) {
    VantletLog("Vantlet : cannot join lobby, no agent\n");
    return 1;
  }
  VantletLog("Vantlet : joining lobby id %016" PRIx64 "\n", id);
  g.agent->JoinLobby(id);
  return 0;
}

int32_t VantletTakeJoinRequest(uint64_t* friendId, uint64_t* lobbyId) {
  return runOnUiThread(takeJoinRequestWorker, 2, reinterpret_cast<intptr_t>(friendId),
                       reinterpret_cast<intptr_t>(lobbyId));
}

const char* VantletTakeLog(uint32_t, uint32_t, uint32_t) {
  // Only the position is rewound. The returned text stays readable until the next VantletLog
  // overwrites it from the start, so the caller must use or copy it before then.
  g.logPosition = 0;
  return g.log;
}

int32_t VantletGetLobbyMemberCount() {
  if (!running() || !g.agent) return 0;
  return g.agent->GetLobbyMemberCount();
}

void VantletLeaveLobby() {
  if (!running() || !g.agent) return;
  VantletLog("Vantlet : Calling LeaveLobby\n");
  g.agent->LeaveLobby();
}

int32_t VantletActivateOverlay(const char* dialog) {
  if (ISteamFriends* friends = SteamFriends()) friends->ActivateGameOverlay(dialog);
  // Answers 0 whether or not the friends interface was there to open the overlay.
  return 0;
}

int32_t VantletNoOp(uint32_t, uint32_t, uint32_t, uint32_t) { return 1; }

// Oldest order first, with 0 meaning the queue is empty. An order is removed as it is handed out,
// so the caller is then its only holder.
uint64_t VantletPopAuthorizedOrder() {
  if (g.authorizedOrders.empty()) return 0;
  const uint64_t id = g.authorizedOrders.front();
  g.authorizedOrders.pop_front();
  return id;
}

uint64_t VantletGetUserId() {
  ISteamUser* user = SteamUser();
  return user ? user->GetSteamID() : 0;
}

const char* VantletGetPersonaName() {
  ISteamFriends* friends = SteamFriends();
  if (!SteamUser() || !friends) return nullptr;
  return friends->GetPersonaName();
}

// Points into the agent, so it dies with it at the next VantletInit, VantletTerminate or
// VantletReset. A size of 0 means the buffer holds no usable ticket.
const void* VantletGetAuthTicket() { return g.agent ? g.agent->ticket() : nullptr; }

uint32_t VantletGetAuthTicketSize() { return g.agent ? g.agent->ticketLength() : 0; }

int32_t VantletLobbyJoinFailed() {
  if (!running() || !g.agent) return 0;
  return g.agent->joinFailed() ? 1 : 0;
}

int32_t VantletLobbyJoinFailedOnLink() {
  if (!running() || !g.agent) return 0;
  return g.agent->joinFailedOnLink() ? 1 : 0;
}

int32_t VantletReserved() { return 1; }

// The store client's warnings go to the extension log, which the game prints (and logs) as news.
void storeWarning(const char* text) { VantletLog("%s\n", text ? text : ""); }

// Erases the signature so that unlike functions fit one table; whoever calls a slot must cast it
// back to the exact type.
template <typename Fn>
zyrFn slot(Fn fn) {
  return reinterpret_cast<zyrFn>(fn);
}

}  // namespace

// The index is the contract with the caller, so entries must not move. Each slot needs a value,
// even the reserved ones, because VantletRegister passes an uninitialised array.
void VantletBuildTable(zyrFn table[STORE_SLOT_COUNT]) {
  table[STORE_SLOT_RUN_CALLBACKS] = slot(VantletRunCallbacks);
  table[1] = slot(VantletReserved);
  table[STORE_SLOT_CREATE_LOBBY] = slot(VantletCreateLobby);
  table[STORE_SLOT_LOBBY_ID_INVALID] = slot(VantletLobbyIdInvalid);
  table[STORE_SLOT_GET_LOBBY_ID] = slot(VantletGetLobbyId);
  table[STORE_SLOT_JOIN_LOBBY] = slot(VantletJoinLobby);
  table[STORE_SLOT_TAKE_JOIN_REQUEST] = slot(VantletTakeJoinRequest);
  table[STORE_SLOT_TAKE_LOG] = slot(VantletTakeLog);
  table[STORE_SLOT_GET_LOBBY_MEMBER_COUNT] = slot(VantletGetLobbyMemberCount);
  table[STORE_SLOT_LEAVE_LOBBY] = slot(VantletLeaveLobby);
  table[STORE_SLOT_ACTIVATE_OVERLAY] = slot(VantletActivateOverlay);
  table[STORE_SLOT_NO_OP] = slot(VantletNoOp);
  table[STORE_SLOT_POP_AUTHORIZED_ORDER] = slot(VantletPopAuthorizedOrder);
  table[STORE_SLOT_GET_USER_ID] = slot(VantletGetUserId);
  table[STORE_SLOT_GET_PERSONA_NAME] = slot(VantletGetPersonaName);
  table[STORE_SLOT_LOBBY_JOIN_FAILED_ON_LINK] = slot(VantletLobbyJoinFailedOnLink);
  table[16] = slot(VantletReserved);
  table[STORE_SLOT_GET_AUTH_TICKET] = slot(VantletGetAuthTicket);
  table[STORE_SLOT_GET_AUTH_TICKET_SIZE] = slot(VantletGetAuthTicketSize);
  table[STORE_SLOT_LOBBY_JOIN_FAILED] = slot(VantletLobbyJoinFailed);
}

void VantletRegister() {
  // The loader copies both arrays.
  zyrFn table[STORE_SLOT_COUNT];
  VantletBuildTable(table);
  const uint32_t flags[STORE_SLOT_COUNT] = {};  // every entry under the loader lock
  if (g_vantletCalls.edkRegister)
    g_vantletCalls.edkRegister(STORE_EXTENSION_NAME, table, STORE_TABLE_SIZE, flags, VantletInit, VantletTerminate, 0);
}

int32_t VantletInit() {
  VantletLog("Vantlet : Init\n");
  int32_t appId = 0;
  // The configured id replaces the default only when the look-up answers 0. It is settled before
  // the agent exists, since the purchase handler compares against it.
  if (g_vantletCalls.configGetInt && g_vantletCalls.configGetInt("Vantlet", "StoreAppId", &appId) == 0)
    g.appId = static_cast<uint32_t>(appId);
  // Hooked before SteamAPI_Init so that warnings raised during start-up reach the log too.
  SteamAPI_SetWarningMessageHook(storeWarning);
  if (!SteamAPI_Init()) {
    VantletLog("Vantlet : Steam must be running to play the game \n");
    return 1;
  }
  // A repeated init replaces the agent. The old one goes first, which unregisters its callbacks
  // before the new one registers its own.
  delete g.agent;
  g.agent = new SteamAgent();
  return 0;
}

void VantletTerminate() {
  // The agent's destructor unregisters its callbacks, so it must run before SteamAPI_Shutdown.
  // Authorised orders and the log are kept.
  delete g.agent;
  g.agent = nullptr;
  VantletLog("Vantlet : Shutdown for MacOSX\n");
  SteamAPI_Shutdown();
  SteamAPI_SetWarningMessageHook(nullptr);
}

// Appends at logPosition, and text beyond the buffer is cut. Outside text must be passed as an
// argument to "%s", as storeWarning does, never as the format.
void VantletLog(const char* format, ...) {
  if (g.logPosition >= sizeof g.log) g.logPosition = sizeof g.log - 1;
  va_list args;
  va_start(args, format);
  std::vsnprintf(g.log + g.logPosition, sizeof g.log - g.logPosition, format, args);
  va_end(args);
  // vsnprintf returns the length the whole text would have had, which may exceed the buffer.
  // Measuring what was stored keeps the position at most sizeof g.log - 1, leaving room for the
  // terminator.
  g.logPosition = std::strlen(g.log);
}

void AuthorizedOrdersPush(uint64_t orderId) { g.authorizedOrders.push_back(orderId); }

uint32_t StoreAppId() { return g.appId; }

SteamAgent* VantletAgent() { return g.agent; }

// Goes further than VantletTerminate: orders, log, app id and loader bindings are dropped too,
// though SteamAPI_Shutdown is not called. Until BindLoaderFunctions runs again, workers run on the
// calling thread and VantletRegister does nothing.
void VantletReset() {
  delete g.agent;
  g.agent = nullptr;
  g.authorizedOrders.clear();
  std::memset(g.log, 0, sizeof g.log);
  g.logPosition = 0;
  g.appId = VANTLET_DEFAULT_APP_ID;
  g_vantletCalls = {};
}
