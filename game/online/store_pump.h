// The store pump: once a frame SteamUpdate drives everything online that is not the multiplayer
// session itself. In order: the game-server link's step, the ledger's authorisation and the
// purchase pump; the store's callbacks; the store identity (the account id becomes the analytics
// ids and the player id, with which the link logs in; the persona becomes the display name); the
// lobby member count and the extension's news; invitations, joining, lobby creation and the
// lobby's hand-over to the multiplayer hub; the purchase pump again; and, once a run, the store
// identity start: the store's country and currency asked of the game server (again every
// STORE_INFO_RETRY_S until answered) and the authentication ticket handed to it.
//
// Without the store extension the pump still steps the link, the authorisation and the purchases,
// and skips the rest.
//
// The ticket is a credential: it is sent only over a live link (which is verified TLS), never
// written to a log, and the game's copies of it are zeroed once it went out.
//
// A lobby that is being created is waited for at most STORE_LOBBY_CREATE_WAIT_S; then its marks
// are cleared and the multiplayer panel hears that the network failed it. A creation the store
// reports failed ends the same way at once. A lobby that has no second member
// STORE_SEARCH_WAIT_S after it was asked for (or joined) is left, with a message panel: "No
// friend joined in time." for the host, "Your friend's game is no longer open." for a guest, which
// a refused join also shows ("The link to the store was lost; try again." when it was this game's
// own link that failed the join). A guest's invitation that waits STORE_SEARCH_WAIT_S for its room
// link is dropped with "The link to the relay was lost; try again.", which a hub whose own room link
// went before its match also says. The player's Cancel on the search leaves the lobby at once.
// After the hand-over to the hub the other player has as long to meet this one in the session, and
// a lobby the other has left ends the hub sooner; either way the message panel says "The other
// player left before the match began."
//
// Prints go to the console, log lines to channel 26. Application thread only.
#pragma once
#include <cstdint>

#include "level/level_neighbours.h"

class BitStream;

constexpr int32_t STORE_INFO_RETRY_S = 10;
constexpr int32_t STORE_REJOIN_S = 2;
// After the hand-over to the hub, a lobby that has counted fewer than two members this long while
// the other player is not in the session means that player left before the match began: the hub
// ends with a message panel. (Both players leave the lobby once they meet in the session, so a
// count that drops for a moment as the other leaves first ends nothing.)
constexpr int32_t STORE_OTHER_LEFT_S = 3;
constexpr int32_t STORE_LOBBY_CREATE_WAIT_S = 30;
// How long a friend has to be in the lobby with this side, from the lobby's request (host) or the
// join (guest): then the lobby is left and a message panel says so. A friend takes an invitation in
// seconds; a minute leaves room for one who first has to find the game's window.
constexpr int32_t STORE_SEARCH_WAIT_S = 60;
constexpr int32_t STORE_LOBBY_MEMBERS = 2;
constexpr int STORE_CODE_TEXT_SIZE = 16;
constexpr int STORE_SYMBOL_SIZE = 4;  // three bytes and the terminator
constexpr int STORE_LOBBY_STATUS_SIZE = 64;

void SteamUpdate(int32_t yieldFirst);
// The callback of message 31.
void OnStoreInfoAnswer(int32_t, BitStream* reader);
// Prints the extension's log text once per new text.
void PrintStoreNews();
// "%c%c%c%c%c[%i]%06x{%05x": invite pending, lobby active, joining or hosting, lobby id needed,
// session seen alive, seconds since the hub was started, the low words of the current lobby and
// of the last invitation's lobby. One shared buffer.
const char* GetStoreLobbyStatus();
// At every level start: leaves the store lobby and forgets every lobby mark and the invitation.
// BailOnInvites: declared once, in level/level_neighbours.h, for its callers in game/level.

const char* GetCurrencySymbol();
// The one-at-a-time hash of the name with its final step ("GENERIC_GEM" names one gem).
uint32_t HashItemName(const char* name);
// The persona name the store extension gives; empty without one.
const char* GetStorePersonaName();
const char* GetStoreCountry();
const char* GetStoreCurrency();
// The save's store locale: texts of at most 15 characters (longer ones are refused with a log
// line); with it the identity start keeps these rather than the defaults.
void SetStoreLocale(const char* country, const char* currency);
bool HasStoreLocale();
// The lobby to join as soon as possible ("+connect_lobby" on the command line).
void SetPendingJoinLobby(uint64_t lobbyId);
// Boot step 0: the purchase answers' responder, unless the store's account id came first (the pump
// registers it then, before the link can log in).
void StartStoreService();

// For the layers above and for tests.
uint64_t GetStoreUserId();
bool IsStoreIdentityStarted();
bool IsStoreLobbyActive();
uint64_t GetStoreCurrentLobby();
uint64_t GetStorePendingJoinLobby();
