/*
 * Forwards store calls to function pointers in a table filled through the extension loader, with a
 * fixed fallback where there is no pointer. Each wrapper asks slot() for its entry on every call
 * and keeps no copy, so g_binder and g_table are the only load state, and the game reset hook has
 * just the binder to forget.
 */
#include "online/store_extension.h"

#include "frame/game_reset.h"
#include "frame/seam_recorder.h"
#include "qxcrt/extensions.h"
#include "store/store_slots.h"
#include "util/hash.h"

namespace {

// The loader keys its registry by the name with its letters folded to lower case.
constexpr uint32_t kStoreExtensionId = QxStringHashConst("vantlet");

zyrFn g_table[STORE_SLOT_COUNT];
// constinit forces compile-time initialisation, so the binder is ready before any dynamic
// initialiser can use it.
constinit QxCrtExtBinder g_binder{STORE_EXTENSION_NAME, kStoreExtensionId, STORE_SLOT_COUNT, g_table,
                                  false, false, false};

// The slot's function, or null when the extension is missing (or left the slot empty). Every
// entry call binds through LoadStoreExtension, so a missing extension is reported once.
template <typename Fn>
Fn slot(int index) {
  if (!LoadStoreExtension()) return nullptr;
  // The cast is unchecked: the index and the Fn a wrapper names must describe the same entry, or
  // the call goes out with the wrong signature.
  return reinterpret_cast<Fn>(g_table[index]);
}

void forget() { QxCrtExtForget(&g_binder); }
GAME_RESET_HOOK(StoreExtension, forget);

}  // namespace

bool LoadStoreExtension() { return QxCrtExtLoad(&g_binder); }
bool IsStoreExtensionAvailable() { return QxCrtExtProbe(&g_binder); }

// The note precedes the lookup, so the call is recorded even when the extension is missing.
int32_t VantletRunCallbacks() {
  // Noted for the frame's tests, which follow the start-up order by the services' names.
  SeamNote("VantletRunCallbacks");
  auto fn = slot<VantletRunCallbacksFn>(STORE_SLOT_RUN_CALLBACKS);
  return fn ? fn() : 1;
}

int32_t VantletCreateLobby(bool isPublic, int32_t memberLimit) {
  auto fn = slot<VantletCreateLobbyFn>(STORE_SLOT_CREATE_LOBBY);
  // The limit is not range-checked here: -1 would go out as 4294967295.
  return fn ? fn(isPublic ? 1u : 0u, static_cast<uint32_t>(memberLimit)) : 1;
}

int32_t VantletLobbyIdInvalid() {
  auto fn = slot<VantletLobbyIdInvalidFn>(STORE_SLOT_LOBBY_ID_INVALID);
  // The fallback means "invalid", which agrees with the id of 0 that VantletGetLobbyId then gives.
  return fn ? fn() : 1;
}

uint64_t VantletGetLobbyId() {
  auto fn = slot<VantletGetLobbyIdFn>(STORE_SLOT_GET_LOBBY_ID);
  return fn ? fn() : 0;
}

int32_t VantletJoinLobby(uint64_t lobbyId) {
  auto fn = slot<VantletJoinLobbyFn>(STORE_SLOT_JOIN_LOBBY);
  return fn ? fn(lobbyId) : 1;
}

int32_t VantletTakeJoinRequest(uint64_t* friendId, uint64_t* lobbyId) {
  auto fn = slot<VantletTakeJoinRequestFn>(STORE_SLOT_TAKE_JOIN_REQUEST);
  // The fallback leaves both outputs untouched, so test the result before reading the ids.
  return fn ? fn(friendId, lobbyId) : 1;
}

const char* VantletTakeLog() {
  auto fn = slot<VantletTakeLogFn>(STORE_SLOT_TAKE_LOG);
  const char* text = fn ? fn(0, 0, 0) : nullptr;
  // A missing function and a null result both end as an empty string, so callers need no null
  // test.
  return text ? text : "";
}

int32_t VantletGetLobbyMemberCount() {
  auto fn = slot<VantletGetLobbyMemberCountFn>(STORE_SLOT_GET_LOBBY_MEMBER_COUNT);
  return fn ? fn() : 0;
}

void VantletLeaveLobby() {
  auto fn = slot<VantletLeaveLobbyFn>(STORE_SLOT_LEAVE_LOBBY);
  if (fn) fn();
}

int32_t VantletActivateOverlay(const char* dialog) {
  auto fn = slot<VantletActivateOverlayFn>(STORE_SLOT_ACTIVATE_OVERLAY);
  return fn ? fn(dialog) : 1;
}

uint64_t VantletPopAuthorizedOrder() {
  auto fn = slot<VantletPopAuthorizedOrderFn>(STORE_SLOT_POP_AUTHORIZED_ORDER);
  // As 0 also means that no order waits, a loop popping until 0 ends at once without the
  // extension.
  return fn ? fn() : 0;
}

uint64_t VantletGetUserId() {
  auto fn = slot<VantletGetUserIdFn>(STORE_SLOT_GET_USER_ID);
  return fn ? fn() : 0;
}

const char* VantletGetPersonaName() {
  auto fn = slot<VantletGetPersonaNameFn>(STORE_SLOT_GET_PERSONA_NAME);
  const char* name = fn ? fn() : nullptr;
  return name ? name : "";
}

const void* VantletGetAuthTicket() {
  auto fn = slot<VantletGetAuthTicketFn>(STORE_SLOT_GET_AUTH_TICKET);
  return fn ? fn() : nullptr;
}

uint32_t VantletGetAuthTicketSize() {
  auto fn = slot<VantletGetAuthTicketSizeFn>(STORE_SLOT_GET_AUTH_TICKET_SIZE);
  return fn ? fn() : 0;
}

bool VantletLobbyJoinFailed() {
  auto fn = slot<VantletLobbyJoinFailedFn>(STORE_SLOT_LOBBY_JOIN_FAILED);
  // False does not prove that a join worked: without the extension this gives false while
  // VantletJoinLobby gives 1.
  return fn ? fn() != 0 : false;
}

bool VantletLobbyJoinFailedOnLink() {
  auto fn = slot<VantletLobbyJoinFailedOnLinkFn>(STORE_SLOT_LOBBY_JOIN_FAILED_ON_LINK);
  return fn ? fn() != 0 : false;
}
