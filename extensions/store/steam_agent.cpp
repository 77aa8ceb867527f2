/*
 * Keeps one Steam lobby session as a few flags and ids that the game polls. CreateLobby and
 * JoinLobby clear the old outcome and start an asynchronous call; OnLobbyCreated or OnLobbyEnter
 * later records the lobby or the failure. Invitations wait in a single slot until TakeJoinRequest
 * collects them, and authorised purchases go to the order queue outside the agent. The agent must
 * be built after the Steam API is initialised, since its constructor registers callbacks and asks
 * for the ticket.
 */
#include "steam_agent.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "vantlet.h"

bool IsValidLobbyId(uint64_t id) {
  // 0x0184000000000000 passes: bits 52 to 55 hold 8, and the next digit, 4, is bit 50.
  // 0x0110000100000000, a user's id, fails because its type is 1.
  return id != 0 && ((id >> 52) & 0xF) == 8 && ((id >> 50) & 1) == 1;
}

const char* EnterResponseName(uint32_t code) {
  static const char* const kNames[] = {
      "k_EChatRoomEnterResponseSuccess",        "k_EChatRoomEnterResponseDoesntExist",
      "k_EChatRoomEnterResponseNotAllowed",     "k_EChatRoomEnterResponseFull",
      "k_EChatRoomEnterResponseError",          "k_EChatRoomEnterResponseBanned",
      "k_EChatRoomEnterResponseLimited",        "k_EChatRoomEnterResponseClanDisabled",
      "k_EChatRoomEnterResponseCommunityBan",   "k_EChatRoomEnterResponseMemberBlockedYou",
      "k_EChatRoomEnterResponseYouBlockedMember",
  };
  // Codes start at 1 and the array at 0, so code 4 reads kNames[3], the full-lobby name. Code 0
  // and codes above 11 get the fallback text.
  if (code >= 1 && code <= sizeof kNames / sizeof kNames[0]) return kNames[code - 1];
  return "unknown chat response";
}

SteamAgent::SteamAgent() {
  // ticket() hands out this buffer whatever the length, so it must hold defined bytes even when no
  // ticket is obtained.
  std::memset(ticket_, 0, sizeof ticket_);
  joinRequested_.Register(this, &SteamAgent::OnGameLobbyJoinRequested);
  dataUpdated_.Register(this, &SteamAgent::OnLobbyDataUpdate);
  chatUpdated_.Register(this, &SteamAgent::OnLobbyChatUpdate);
  microTxn_.Register(this, &SteamAgent::OnMicroTxnAuthorizationResponse);
  if (ISteamUser* user = SteamUser()) {
    uint32_t length = 0;
    user->GetAuthSessionTicket(ticket_, sizeof ticket_, &length);
    // A length larger than the buffer is recorded as 0, so a reader trusting ticketLength_ cannot
    // run past ticket_.
    ticketLength_ = length <= sizeof ticket_ ? length : 0;
  }
}

// All six binders were given this object's address, so they are released before it goes; a later
// callback would otherwise reach freed memory.
SteamAgent::~SteamAgent() {
  joinRequested_.Unregister();
  dataUpdated_.Unregister();
  chatUpdated_.Unregister();
  microTxn_.Unregister();
  entered_.Cancel();
  created_.Cancel();
}

void SteamAgent::CreateLobby(bool isPublic, int32_t memberLimit) {
  currentLobby_ = 0;
  joinFailed_ = 0;
  inLobby_ = 0;
  // While a creation is still pending no second one is started, but the state above has already
  // been cleared.
  if (created_.IsActive()) return;
  VantletLog(isPublic ? "Starting a public lobby...\n" : "Starting a private lobby...\n");
  ISteamMatchmaking* matchmaking = SteamMatchmaking();
  if (!matchmaking) return;
  const SteamAPICall_t call =
      matchmaking->CreateLobby(isPublic ? k_ELobbyTypePublic : k_ELobbyTypePrivate, memberLimit);
  created_.Set(call, this, &SteamAgent::OnLobbyCreated);
}

// Only starts the entry. Until OnLobbyEnter runs, inLobby() and joinFailed() are both false, which
// a polling caller can read as still waiting.
void SteamAgent::JoinLobby(uint64_t lobbyId) {
  VantletLog("Vantlet : join lobby called for %016" PRIx64 "\n", lobbyId);
  currentLobby_ = 0;
  inLobby_ = 0;
  joinFailed_ = 0;
  ISteamMatchmaking* matchmaking = SteamMatchmaking();
  if (!matchmaking) return;
  entered_.Set(matchmaking->JoinLobby(lobbyId), this, &SteamAgent::OnLobbyEnter);
}

void SteamAgent::LeaveLobby() {
  if (!inLobby_) return;
  VantletLog("Vantlet : leave lobby called\n");
  // The id is needed for this call, so it is cleared only afterwards.
  if (ISteamMatchmaking* matchmaking = SteamMatchmaking()) matchmaking->LeaveLobby(currentLobby_);
  currentLobby_ = 0;
  inLobby_ = 0;
  joinFailed_ = 0;
}

int32_t SteamAgent::GetLobbyMemberCount() {
  // Without a valid lobby id the answer is 0 and Steam is not asked.
  if (!IsValidLobbyId(currentLobby_)) return 0;
  ISteamMatchmaking* matchmaking = SteamMatchmaking();
  return matchmaking ? matchmaking->GetNumLobbyMembers(currentLobby_) : 0;
}

void SteamAgent::OnLobbyCreated(LobbyCreated_t* result, bool) {
  // The result code alone says whether the lobby came; the I/O-failure flag is not consulted.
  if (!result || result->result != 1) {
    VantletLog("Failed to create lobby (lost connection to Steam back-end servers.");
    // Told as a failed join is: the game stops waiting for a lobby that will not come.
    joinFailed_ = 1;
    return;
  }
  currentLobby_ = result->lobbyId;
  inLobby_ = 1;
  ISteamFriends* friends = SteamFriends();
  const char* persona = friends ? friends->GetPersonaName() : nullptr;
  char name[256];
  std::snprintf(name, sizeof name, "%s's lobby", persona ? persona : "");
  ISteamUser* user = SteamUser();
  // Sixteen hex digits and the terminator. The creator's user id names the room, so
  // 0x0110000100000000 becomes "0110000100000000"; OnLobbyEnter reads it back under the same key.
  char room[17];
  std::snprintf(room, sizeof room, "%016" PRIX64, user ? user->GetSteamID() : uint64_t{0});
  if (ISteamMatchmaking* matchmaking = SteamMatchmaking()) {
    matchmaking->SetLobbyData(currentLobby_, "name", name);
    matchmaking->SetLobbyData(currentLobby_, "PhotonRoom", room);
  }
  VantletLog("Created a lobby and set lobbydata\n");
}

void SteamAgent::OnLobbyEnter(LobbyEnter_t* result, bool ioFailure) {
  if (!result) return;
  // Response 1 is success; any other code leaves currentLobby_ and inLobby_ as JoinLobby cleared
  // them.
  if (result->response != 1) {
    VantletLog("Unable to Join a Steam Lobby %i %s\n", static_cast<int>(result->response),
               EnterResponseName(result->response));
    joinFailed_ = 1;
    // The response decides; the flag only tells the game whose failure it was.
    joinFailedOnLink_ = ioFailure;
    return;
  }
  currentLobby_ = result->lobbyId;
  inLobby_ = 1;
  ISteamMatchmaking* matchmaking = SteamMatchmaking();
  const char* room = matchmaking ? matchmaking->GetLobbyData(currentLobby_, "PhotonRoom") : nullptr;
  VantletLog("Joined a Steam Lobby from EDK (PhotonRoom=%s)\n", room ? room : "");
}

// Only records the invitation; joining is left to whoever calls TakeJoinRequest. A newer request
// replaces one not yet taken.
void SteamAgent::OnGameLobbyJoinRequested(GameLobbyJoinRequested_t* request) {
  if (!request) return;
  VantletLog("Vantlet : OnGameLobbyJoinRequested\n");
  requestFriend_ = request->friendId;
  requestLobby_ = request->lobbyId;
  joinRequestPending_ = 1;
}

void SteamAgent::OnLobbyDataUpdate(LobbyDataUpdate_t* update) {
  if (!update) return;
  VantletLog("Vantlet : LobbyDataUpdate\n\tIDLobby %016" PRIx64 "\n\tIDMember %016" PRIx64 "\n\tsuccess %i\n",
             update->lobbyId, update->memberId, static_cast<int>(update->success));
}

void SteamAgent::OnLobbyChatUpdate(LobbyChatUpdate_t* update) {
  if (!update) return;
  VantletLog("Vantlet : LobbyChatUpdate\n\tIDLobby %016" PRIx64 "\n\tIDUserChanged %016" PRIx64
             "\n\tIDMakingChange %016" PRIx64 "\n\tChatMemberStateChange %08x\n",
             update->lobbyId, update->userChanged, update->makingChange, update->stateChange);
}

void SteamAgent::OnMicroTxnAuthorizationResponse(MicroTxnAuthorizationResponse_t* response) {
  // Declined purchases and those of another app id are dropped, so only orders the user approved
  // for this app reach the queue.
  if (!response || !response->authorized || response->appId != StoreAppId()) return;
  AuthorizedOrdersPush(response->orderId);
}

// Either pointer may be null when that id is not wanted; the request is used up all the same.
bool SteamAgent::TakeJoinRequest(uint64_t* friendId, uint64_t* lobbyId) {
  if (!joinRequestPending_) return false;
  VantletLog("Vantlet : request pending\n");
  if (friendId) *friendId = requestFriend_;
  if (lobbyId) *lobbyId = requestLobby_;
  joinRequestPending_ = 0;
  return true;
}
