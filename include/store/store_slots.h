// The store extension's function table as the game binds it and the store extension module fills
// it: 20 native function pointers, fetched from the loader's extension registry under the name
// "Vantlet". Its size comes from here for the registration and for the game's look-up alike.
//
// Every slot takes and returns integer-class words only (the registry's wrappers forward integer
// argument registers and both result registers). Slots are native functions of this machine, so a
// 64-bit id crosses whole, in and out.
#pragma once
#include <cstdint>

constexpr const char* STORE_EXTENSION_NAME = "Vantlet";
constexpr int STORE_SLOT_COUNT = 20;
constexpr uint32_t STORE_TABLE_SIZE = STORE_SLOT_COUNT * sizeof(void*);

enum StoreSlot : int {
  STORE_SLOT_RUN_CALLBACKS = 0,
  STORE_SLOT_CREATE_LOBBY = 2,
  STORE_SLOT_LOBBY_ID_INVALID = 3,
  STORE_SLOT_GET_LOBBY_ID = 4,
  STORE_SLOT_JOIN_LOBBY = 5,
  STORE_SLOT_TAKE_JOIN_REQUEST = 6,
  STORE_SLOT_TAKE_LOG = 7,
  STORE_SLOT_GET_LOBBY_MEMBER_COUNT = 8,
  STORE_SLOT_LEAVE_LOBBY = 9,
  STORE_SLOT_ACTIVATE_OVERLAY = 10,
  STORE_SLOT_NO_OP = 11,
  STORE_SLOT_POP_AUTHORIZED_ORDER = 12,
  STORE_SLOT_GET_USER_ID = 13,
  STORE_SLOT_GET_PERSONA_NAME = 14,
  STORE_SLOT_GET_AUTH_TICKET = 17,
  STORE_SLOT_GET_AUTH_TICKET_SIZE = 18,
  STORE_SLOT_LOBBY_JOIN_FAILED = 19,
  // A reserved slot of the table: whether the last lobby entry failed because this game's own
  // link to the store failed (not because the store refused it).
  STORE_SLOT_LOBBY_JOIN_FAILED_ON_LINK = 15,
};
// Slots 1 and 16 are reserved: they hold a function that does nothing and answers 1.

// 0, or 1 when the store client is not running.
using VantletRunCallbacksFn = int32_t (*)();
// publicFlag: its low byte, nonzero = public. Always 0.
using VantletCreateLobbyFn = int32_t (*)(uint32_t publicFlag, uint32_t memberLimit);
using VantletLobbyIdInvalidFn = int32_t (*)();
using VantletGetLobbyIdFn = uint64_t (*)();
using VantletJoinLobbyFn = int32_t (*)(uint64_t lobbyId);
// 0 with both ids written when a join request was pending; 1 and nothing written otherwise.
using VantletTakeJoinRequestFn = int32_t (*)(uint64_t* friendId, uint64_t* lobbyId);
// The lines logged since the previous take (the same text again when nothing was logged since).
using VantletTakeLogFn = const char* (*)(uint32_t, uint32_t, uint32_t);
using VantletGetLobbyMemberCountFn = int32_t (*)();
using VantletLeaveLobbyFn = void (*)();
using VantletActivateOverlayFn = int32_t (*)(const char* dialog);
using VantletNoOpFn = int32_t (*)(uint32_t, uint32_t, uint32_t, uint32_t);
// The oldest authorised order id, 0 when none is waiting.
using VantletPopAuthorizedOrderFn = uint64_t (*)();
using VantletGetUserIdFn = uint64_t (*)();
using VantletGetPersonaNameFn = const char* (*)();
using VantletGetAuthTicketFn = const void* (*)();
using VantletGetAuthTicketSizeFn = uint32_t (*)();
using VantletLobbyJoinFailedFn = int32_t (*)();
// 1 when the last entry failed on the link (the join-failed mark is set too), else 0.
using VantletLobbyJoinFailedOnLinkFn = int32_t (*)();
