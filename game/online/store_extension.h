// The game's side of the store extension "Vantlet": its 20-slot table (include/store/store_slots.h)
// fetched from the loader's extension registry on first use, and one call for each entry the game
// uses. Every call first makes sure the table is loaded; without the extension (not installed, or
// its start failed because the store client does not run) each call gives its fallback, written
// after "missing:" below, and the game carries on without the store.
//
// Every entry call binds through LoadStoreExtension, whose first failure is reported once
// ("error loading extension: Vantlet", on standard error too when the loader has no such
// extension; one whose start refused has said why); the silent probe (IsStoreExtensionAvailable)
// never reports and leaves the reporting load its one attempt.
// Application thread only: the extension hands its platform work to the loader's UI thread itself.
#pragma once
#include <cstdint>

// True when the table is loaded; the first failure is reported.
bool LoadStoreExtension();
// True when the table is loaded; asks the loader at most once and never reports.
bool IsStoreExtensionAvailable();

// 0 after the store delivered its callbacks; 1 when the store client does not run. missing: 1.
int32_t VantletRunCallbacks();
// Starts creating a lobby. missing: 1.
int32_t VantletCreateLobby(bool isPublic, int32_t memberLimit);
// 0 while the extension's current lobby is a valid one. missing: 1.
int32_t VantletLobbyIdInvalid();
// missing: 0.
uint64_t VantletGetLobbyId();
// 0 when the entry was started. missing: 1.
int32_t VantletJoinLobby(uint64_t lobbyId);
// 0 with both ids written when an invitation was waiting; 1 and nothing written otherwise.
// missing: 1.
int32_t VantletTakeJoinRequest(uint64_t* friendId, uint64_t* lobbyId);
// The extension's log lines since the last take (the same text again when none were logged).
// missing: "".
const char* VantletTakeLog();
// missing: 0.
int32_t VantletGetLobbyMemberCount();
// missing: nothing.
void VantletLeaveLobby();
// missing: 1.
int32_t VantletActivateOverlay(const char* dialog);
// The oldest order the player authorised in the store, 0 when none waits. missing: 0.
uint64_t VantletPopAuthorizedOrder();
// The store account id. missing: 0.
uint64_t VantletGetUserId();
// missing: "" (never null).
const char* VantletGetPersonaName();
// The authentication ticket's bytes, valid until the next call of the extension. missing: null.
const void* VantletGetAuthTicket();
// missing: 0.
uint32_t VantletGetAuthTicketSize();
// missing: false.
bool VantletLobbyJoinFailed();
// The last lobby entry failed because this game's own link to the store failed. missing: false.
bool VantletLobbyJoinFailedOnLink();
