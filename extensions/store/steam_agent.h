// The store extension's one session object: the user's authentication ticket, the store lobby
// that pairs two players (creation, entry, leaving, join requests from friends) and the
// micro-transaction authorisations that feed the queue of authorised orders. Everything it learns
// arrives through its binders, inside SteamAPI_RunCallbacks.
#pragma once
#include <cstdint>

#include "store_api.h"

constexpr uint32_t STEAM_AGENT_TICKET_SIZE = 2048;

// Account type 8 in bits 52 to 55 and the lobby flag, bit 50, set; 0 is never valid.
bool IsValidLobbyId(uint64_t id);
// The name of a lobby-entry response code.
const char* EnterResponseName(uint32_t code);

class SteamAgent {
 public:
  SteamAgent();
  ~SteamAgent();
  SteamAgent(const SteamAgent&) = delete;
  SteamAgent& operator=(const SteamAgent&) = delete;

  void CreateLobby(bool isPublic, int32_t memberLimit);
  void JoinLobby(uint64_t lobbyId);
  void LeaveLobby();
  int32_t GetLobbyMemberCount();

  // Handlers, run by the store platform.
  void OnLobbyCreated(LobbyCreated_t* result, bool ioFailure);
  void OnLobbyEnter(LobbyEnter_t* result, bool ioFailure);
  void OnGameLobbyJoinRequested(GameLobbyJoinRequested_t* request);
  void OnLobbyDataUpdate(LobbyDataUpdate_t* update);
  void OnLobbyChatUpdate(LobbyChatUpdate_t* update);
  void OnMicroTxnAuthorizationResponse(MicroTxnAuthorizationResponse_t* response);

  // Hands out the pending join request and clears it; false when none is pending.
  bool TakeJoinRequest(uint64_t* friendId, uint64_t* lobbyId);

  uint64_t currentLobby() const { return currentLobby_; }
  bool joinFailed() const { return joinFailed_ != 0; }
  // The last entry failed because the link to the store failed (its result came as an I/O
  // failure), not because the store refused it.
  bool joinFailedOnLink() const { return joinFailed_ != 0 && joinFailedOnLink_; }
  bool inLobby() const { return inLobby_ != 0; }
  const uint8_t* ticket() const { return ticket_; }
  uint32_t ticketLength() const { return ticketLength_; }
  bool creating() const { return created_.IsActive(); }

 private:
  uint8_t ticket_[STEAM_AGENT_TICKET_SIZE];
  uint32_t ticketLength_ = 0;
  uint8_t joinFailed_ = 0;
  bool joinFailedOnLink_ = false;
  uint8_t joinRequestPending_ = 0;
  uint8_t inLobby_ = 0;
  uint64_t requestFriend_ = 0;
  uint64_t requestLobby_ = 0;
  uint64_t currentLobby_ = 0;
  CCallResult<SteamAgent, LobbyCreated_t> created_;
  CCallResult<SteamAgent, LobbyEnter_t> entered_;
  CCallback<SteamAgent, GameLobbyJoinRequested_t> joinRequested_;
  CCallback<SteamAgent, LobbyDataUpdate_t> dataUpdated_;
  CCallback<SteamAgent, LobbyChatUpdate_t> chatUpdated_;
  CCallback<SteamAgent, MicroTxnAuthorizationResponse_t> microTxn_;
};
