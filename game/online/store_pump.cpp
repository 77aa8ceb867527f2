#include "online/store_pump.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "frame/boot_results.h"
#include "frame/game_log.h"
#include "frame/log_repeat.h"
#include "frame/game_reset.h"
#include "frame/hashes.h"
#include "frame/svc_hud.h"
#include "frame/seam_recorder.h"
#include "multiplayer/session.h"
#include "online/analytics.h"
#include "online/analytics_events.h"
#include "online/player_profile.h"
#include "online/server_link.h"
#include "online/server_messages.h"
#include "online/store_extension.h"
#include "online/store_neighbours.h"
#include "online/store_purchases.h"
#include "online/transactions.h"
#include "qxcrt/qxcrt.h"

namespace {

constexpr uint64_t kNoUser = ~uint64_t{0};

struct StoreSession {
  uint64_t userId;
  char currency[STORE_CODE_TEXT_SIZE];
  char country[STORE_CODE_TEXT_SIZE];
  char currencySymbol[STORE_SYMBOL_SIZE];
  bool hasStoreLocale;
  int32_t infoRequestTime;
  int32_t lastMemberCount;
  uint64_t pendingJoinLobby;
  uint64_t joinRequestFriend;
  uint64_t joinRequestLobby;
  uint64_t currentLobby;
  bool invitePending;
  bool lobbyActive;
  bool joining;
  bool needLobbyId;
  bool sessionSeenAlive;
  int32_t lobbyStartTime;
  uint32_t lastNewsHash;
  bool identityStarted;
  bool ticketPending;   // the ticket waits for a live link
  bool personaUnknownLogged;
  int32_t lobbyCreateTime;  // when the lobby being created was asked for, 0 when none is
  int32_t lobbyRequestWaitTime;  // since when a requested lobby waits for the session, 0 when none does
  int32_t searchStartTime;  // when this side asked for a lobby or joined one, 0 once the hub has it
  int32_t fewerMembersSince;  // since when the handed-over lobby counts fewer than two, 0 when not
  int32_t hubStartTime;       // when the hub took this lobby over, 0 before
  int32_t pendingJoinSince;   // since when a taken invitation waits for the room link, 0 when none does
  bool relayLostInHub;        // this game's room link failed after the hand-over to the hub
  int32_t hubLinkFailures;    // the session's count of link failures at the hand-over
  LogRepeat createWaitLines;   // "Steam: waiting for lobby create", every frame of the wait
  LogRepeat relayWaitLines;    // "waiting to connect to photon", every frame the relay is away
  LogRepeat gameWaitLines;     // "waiting to exit current game", every frame of that wait
  LogRepeat loadWaitLines;     // "waiting to finish loading", every frame of the boot
  char statusText[STORE_LOBBY_STATUS_SIZE];
};
StoreSession g_store{};

void resetStore() { g_store = StoreSession{}; }
GAME_RESET_HOOK(StorePump, resetStore);

int32_t nowSeconds() { return qxcrt::time(nullptr); }

// A console line of a wait that lasts as long as something outside the game does: printed once,
// then counted in a line a minute (frame/log_repeat.h).
void printRepeat(LogRepeat& repeat, const char* line, const char* detail) {
  int32_t count = 0;
  switch (LogRepeatNext(repeat, nowSeconds(), &count)) {
    case LogRepeatStep::Write:
      qxcrt::printf("%s%s\n", line, detail);
      break;
    case LogRepeatStep::Count:
      qxcrt::printf("%s%s (%i more times in the last minute)\n", line, detail, count);
      break;
    case LogRepeatStep::Quiet:
      break;
  }
}

constexpr const char* kNoFriendText = "No friend joined in time.";
constexpr const char* kGameGoneText = "Your friend's game is no longer open.";
constexpr const char* kStoreLinkLostText = "The link to the store was lost; try again.";
constexpr const char* kRelayLinkLostText = "The link to the relay was lost; try again.";
constexpr const char* kMessageButton = "OKAY";

void copyCode(char* field, const char* text) {
  std::snprintf(field, STORE_CODE_TEXT_SIZE, "%s", text ? text : "");
}

void sendInfoRequest() {
  MsgSteamInfoRequest request;
  request.storeUserId = g_store.userId;
  uint8_t buffer[SMALL_MESSAGE_BUFFER_BYTES] = {};
  BitStream writer(buffer, sizeof buffer);
  if (WriteServerMessage(writer, request)) SendBitStream(&writer);
}

// Hands the server the store's ticket, once, and only over a live (verified) link.
void sendTicketWhenOnline() {
  if (!g_store.ticketPending || !IsGameServerConnected()) return;
  g_store.ticketPending = false;
  const auto* bytes = static_cast<const uint8_t*>(VantletGetAuthTicket());
  const uint32_t size = VantletGetAuthTicketSize();
  if (!bytes || size == 0) {
    LogPrint(LOG_NETWORK, "The store gave no ticket; none is sent.");
    return;
  }
  MsgSteamTicket message;
  message.storeUserId = g_store.userId;
  if (!message.ticket.Set(bytes, size, true)) {
    LogPrint(LOG_NETWORK, "No memory to copy the store ticket; it is not sent.");
    return;
  }
  const uint32_t blockSize = CountServerMessageBits(message) / 8 + 1;
  auto* block = static_cast<uint8_t*>(qxcrt::calloc(blockSize, 1));
  if (block) {
    BitStream writer(block, blockSize);
    if (WriteServerMessage(writer, message)) SendBitStream(&writer);
    else LogPrint(LOG_NETWORK, "The store ticket does not fit its message; it is not sent.");
    std::memset(block, 0, blockSize);
    qxcrt::free(block);
  } else {
    LogPrint(LOG_NETWORK, "No memory for the ticket message; it is not sent.");
  }
  std::memset(message.ticket.data, 0, message.ticket.size);
  message.ticket.Release();
}

void startStoreIdentity() {
  g_store.identityStarted = true;
  // The account id as taken: the store's "no account" value must not become the player id.
  InitAnalytics(static_cast<int64_t>(g_store.userId), 0);
  if (!g_store.hasStoreLocale) {
    LogPrint(LOG_NETWORK, "Save doesn't have currency and country. Getting.");
    copyCode(g_store.currency, "USD");
    copyCode(g_store.country, "US");
    std::snprintf(g_store.currencySymbol, sizeof g_store.currencySymbol, "$");
  }
  AddMessageCallback(MESG_STEAM_INFO_ANSWER, OnStoreInfoAnswer);
  const uint64_t id = g_store.userId;
  LogPrint(LOG_NETWORK, "Need my CNC. Getting CNC for %016" PRIx64 " / %" PRIu64, id, id);
  LogPrint(LOG_NETWORK, "Sending %016" PRIx64 " / %" PRIu64, id, id);
  sendInfoRequest();
  g_store.infoRequestTime = nowSeconds();
  g_store.ticketPending = true;
}

void takeStoreUser() {
  if (g_store.userId != 0) return;
  const uint64_t user = VantletGetUserId();
  // All ones is the store's "no account" value: asked again next frame, like 0.
  if (user == 0 || user == kNoUser) return;
  g_store.userId = user;
  // The player id lets the link log in, and the server answers an unconfirmed order again right
  // after the login: boot step 0 comes too late to hear it.
  RegisterIapResponder();
  MakeAnalyticsIds(static_cast<int64_t>(user));
}

void takePersona() {
  if (!GetPlayerDisplayName().empty()) return;
  const char* persona = VantletGetPersonaName();
  if (!persona || !persona[0]) {
    // Once a run: the question is asked every frame until the store knows a name.
    if (!g_store.personaUnknownLogged) LogPrint(LOG_NETWORK, "Steam knows nothing of your persona.");
    g_store.personaUnknownLogged = true;
    return;
  }
  LogPrint(LOG_NETWORK, "Steam knows you as \"%s\".", persona);
  SetPersonaName(persona);
}

void takeInvitation() {
  uint64_t friendId = 0, lobbyId = 0;
  if (VantletTakeJoinRequest(&friendId, &lobbyId) != 0) return;
  g_store.joinRequestFriend = friendId;
  g_store.joinRequestLobby = lobbyId;
  LogPrint(LOG_NETWORK, "Have a friend request waiting... lobbyID %016" PRIx64 " (friend %016" PRIx64 ")\n", lobbyId,
           friendId);
  const bool inGame = IsSessionJoinRequested();
  const bool preparing = g_store.lobbyActive && g_store.joining;
  if (!inGame && !preparing) {
    g_store.pendingJoinLobby = lobbyId;
    g_store.joining = true;
    return;
  }
  LogPrint(LOG_NETWORK, "But can't join as I %s %s\n", inGame ? "am already in game" : "",
           preparing ? "am already preparing to join" : "");
}

void endSearch(const char* text);

void joinPendingLobby() {
  if (g_store.pendingJoinLobby == 0) return;
  g_store.currentLobby = g_store.pendingJoinLobby;
  const bool connected = SessionIsConnected();
  const bool inGame = IsSessionJoinRequested();
  const bool loaded = IsBootComplete();
  const int32_t now = nowSeconds();
  if (g_store.pendingJoinSince == 0) g_store.pendingJoinSince = now;
  if (connected && !inGame && loaded) {
    g_store.pendingJoinSince = 0;
    LogRepeatEnd(g_store.relayWaitLines);
    LogRepeatEnd(g_store.gameWaitLines);
    LogRepeatEnd(g_store.loadWaitLines);
    qxcrt::printf("Have a join lobby request waiting... joining %016" PRIx64 "\n", g_store.pendingJoinLobby);
    g_store.lobbyActive = true;
    // A lobby joined is always another player's: a level start in between ("+connect_lobby" is
    // taken before the first) clears the mark, and without it both players would host.
    g_store.joining = true;
    VantletJoinLobby(g_store.pendingJoinLobby);
    g_store.pendingJoinLobby = 0;
    g_store.sessionSeenAlive = false;
    g_store.lobbyStartTime = 0;
    g_store.searchStartTime = nowSeconds();
    return;
  }
  if (!connected) {
    // A guest whose room link cannot be made is told so within the time its host searches, rather
    // than waiting alone for as long as the relay is away.
    if (now - g_store.pendingJoinSince > STORE_SEARCH_WAIT_S) {
      g_store.pendingJoinLobby = 0;
      g_store.pendingJoinSince = 0;
      LogRepeatEnd(g_store.relayWaitLines);
      return endSearch(kRelayLinkLostText);
    }
    SessionGetState();  // restarts a disconnected session
    printRepeat(g_store.relayWaitLines, "waiting to connect to photon ", GetStoreLobbyStatus());
  } else {
    LogRepeatEnd(g_store.relayWaitLines);
  }
  if (inGame) printRepeat(g_store.gameWaitLines, "waiting to exit current game ", GetStoreLobbyStatus());
  else LogRepeatEnd(g_store.gameWaitLines);
  if (!loaded) printRepeat(g_store.loadWaitLines, "waiting to finish loading ", GetStoreLobbyStatus());
  else LogRepeatEnd(g_store.loadWaitLines);
}

// A match the player asked for that cannot start ends in the panel's connection error and one line
// on standard error that says why, rather than a search that never ends.
void refuseRequestedLobby(const char* why) {
  ClearMultiplayerLobbyRequest();
  g_store.lobbyRequestWaitTime = 0;
  qxcrt::fprintf(qxcrt::stderr, "multiplayer: the match cannot start: %s\n", why);
  MultiplayerPanelQueueEvent(HUD_EVENT_NETWORK_LOST);
}

void createRequestedLobby() {
  if (!IsMultiplayerLobbyRequested()) return;
  if (!SessionIsConnected()) {
    SessionGetState();
    printRepeat(g_store.relayWaitLines, "waiting to connect to photon ", GetStoreLobbyStatus());
    const int32_t now = nowSeconds();
    if (g_store.lobbyRequestWaitTime == 0) g_store.lobbyRequestWaitTime = now;
    if (now - g_store.lobbyRequestWaitTime > STORE_LOBBY_CREATE_WAIT_S)
      refuseRequestedLobby("no room relay answered (RoomRelay in app.qcf, the relay's room port)");
    return;
  }
  g_store.lobbyRequestWaitTime = 0;
  LogRepeatEnd(g_store.relayWaitLines);
  ClearMultiplayerLobbyRequest();
  VantletLeaveLobby();
  const int32_t result = VantletCreateLobby(true, STORE_LOBBY_MEMBERS);
  LogPrint(LOG_NETWORK, "Steam: Creating lobby %d (leave may be called before this)", result);
  g_store.invitePending = true;
  g_store.joining = false;
  g_store.lobbyActive = true;
  g_store.needLobbyId = true;
  g_store.lobbyStartTime = 0;
  g_store.lobbyCreateTime = nowSeconds();
  g_store.searchStartTime = g_store.lobbyCreateTime;
}

void clearLobbyMarks() {
  g_store.invitePending = false;
  g_store.lobbyActive = false;
  g_store.joining = false;
  g_store.needLobbyId = false;
  g_store.sessionSeenAlive = false;
  g_store.lobbyStartTime = 0;
  g_store.lobbyCreateTime = 0;
  g_store.searchStartTime = 0;
  g_store.fewerMembersSince = 0;
  g_store.hubStartTime = 0;
  g_store.relayLostInHub = false;
  LogRepeatEnd(g_store.createWaitLines);
}


// A search or a join that cannot meet the friend ends here: the lobby is left, every mark is
// cleared and the panel says why, so the player is back in a usable home world.
void endSearch(const char* text) {
  LogPrint(LOG_NETWORK, "Steam: %s Leaving the lobby.", text);
  VantletLeaveLobby();
  clearLobbyMarks();
  g_store.currentLobby = 0;
  MultiplayerPanelQueueMessage(text, kMessageButton);
}

// The hub was started for this lobby but the match cannot begin: the hub ends, the lobby is left
// and the panel says so, so that the player is back in a usable home world. A hub whose own room
// link went down says that, not that the other player left.
void endHubBeforeMatch(const char* why) {
  const bool ownLink = g_store.relayLostInHub;
  LogPrint(LOG_NETWORK, "Steam: the hub ends: %s.", ownLink ? "this game's link to the relay was lost" : why);
  EndMultiplayerHubSession();
  endSearch(ownLink ? kRelayLinkLostText : MP_OTHER_LEFT_TEXT);
}

// The player's Cancel on the search (or on the wait for a reply): the lobby asked for or joined is
// left at once, and a request still waiting for the room relay is dropped.
void takeLeaveRequest() {
  if (!IsMultiplayerLeaveRequested()) return;
  ClearMultiplayerLeaveRequest();
  ClearMultiplayerLobbyRequest();
  g_store.lobbyRequestWaitTime = 0;
  g_store.pendingJoinLobby = 0;
  LogPrint(LOG_NETWORK, "Steam: the player cancelled; leaving the lobby.");
  VantletLeaveLobby();
  clearLobbyMarks();
  g_store.currentLobby = 0;
}

// Both players met in the session: the store lobby has done its work.
bool leaveLobbyOnceMet() {
  const int32_t active = GetActivePlayerCount();
  if (active < STORE_LOBBY_MEMBERS) return false;
  const int32_t local = GetLocalPlayerNr();
  LogPrint(LOG_NETWORK, "[%i] Got enough players, leave steam Lobby. %i/%i", local, active, GetSessionPlayerCount());
  for (int32_t nr = 0; nr <= 2; ++nr)
    LogPrint(LOG_NETWORK, "[%i] Player %i is %s", local, nr, IsPlayerActive(nr) ? "active" : "inactive");
  VantletLeaveLobby();
  g_store.lobbyActive = false;
  return true;
}

void handOverToHub(int32_t now) {
  qxcrt::printf("Steam: In Lobby, heading to photon\n");
  if (g_store.lobbyStartTime == 0) {
    LogPrint(LOG_NETWORK, "Starting Lobby as %s", g_store.joining ? "JOIN" : "HOST");
    g_store.searchStartTime = 0;
    CloseMultiplayerSearchPanel();
    StartMultiplayerHubSession(!g_store.joining, g_store.currentLobby);
    g_store.lobbyStartTime = now;
    g_store.hubStartTime = now;
    g_store.hubLinkFailures = GetSessionLinkFailures();
  }
  if (leaveLobbyOnceMet()) return;
  if (g_store.joining && g_store.lobbyStartTime != 0 && now - g_store.lobbyStartTime > STORE_REJOIN_S) {
    LogPrint(LOG_NETWORK, "Attempting to JOIN again");
    JoinSession();
    g_store.lobbyStartTime = now;
  }
}

void runActiveLobby() {
  if (!g_store.lobbyActive) return;
  const int32_t now = nowSeconds();
  // The friend has this long to be in the lobby, on either side: a friend who never comes, an
  // invitation taken by another, or a host who left before the guest came must not keep a
  // search (or a guest alone in a lobby) going until the game is quit.
  if (g_store.searchStartTime != 0 && now - g_store.searchStartTime > STORE_SEARCH_WAIT_S) {
    endSearch(g_store.joining ? kGameGoneText : kNoFriendText);
    return;
  }
  if (VantletLobbyIdInvalid() != 0) {
    if (VantletLobbyJoinFailed()) {
      // The lobby asked for is not there: a join the store refused (its host has left), or a
      // creation that failed (the store link dropped while it was being made).
      qxcrt::printf("Steam: Join failed\n");
      if (g_store.joining) {
        // Only a refusal of the store says the friend's game is gone; a join this game's own link
        // could not carry says so.
        endSearch(VantletLobbyJoinFailedOnLink() ? kStoreLinkLostText : kGameGoneText);
      } else {
        LogPrint(LOG_NETWORK, "Steam: the lobby could not be made.");
        VantletLeaveLobby();
        clearLobbyMarks();
        MultiplayerPanelQueueEvent(HUD_EVENT_NETWORK_LOST);
      }
      return;
    }
    printRepeat(g_store.createWaitLines, "Steam: waiting for lobby create", "");
    if (!g_store.joining && g_store.lobbyCreateTime != 0 && now - g_store.lobbyCreateTime > STORE_LOBBY_CREATE_WAIT_S) {
      LogPrint(LOG_NETWORK, "Steam: no lobby after %i seconds; giving up.", STORE_LOBBY_CREATE_WAIT_S);
      VantletLeaveLobby();
      clearLobbyMarks();
      MultiplayerPanelQueueEvent(HUD_EVENT_NETWORK_LOST);
    }
    return;
  }
  g_store.lobbyCreateTime = 0;
  LogRepeatEnd(g_store.createWaitLines);
  // A new hello (the store's user named) closes the link on purpose: only a failure counts.
  if (g_store.hubStartTime != 0 && GetSessionLinkFailures() != g_store.hubLinkFailures) g_store.relayLostInHub = true;
  if (g_store.needLobbyId && !IsSessionJoinRequested()) {
    g_store.currentLobby = VantletGetLobbyId();
    g_store.sessionSeenAlive = false;
  }
  g_store.needLobbyId = false;
  if (g_store.invitePending) {
    const int32_t result = VantletActivateOverlay("LobbyInvite");
    qxcrt::printf("Steam: ActiviteFriendsDialog %d \n", result);
    g_store.invitePending = false;
  }
  if (VantletGetLobbyMemberCount() == STORE_LOBBY_MEMBERS) {
    g_store.fewerMembersSince = 0;
    handOverToHub(now);
  } else if (g_store.lobbyStartTime != 0 && !leaveLobbyOnceMet()) {
    // Handed over, and the other has left the lobby without meeting this side in the session.
    if (g_store.fewerMembersSince == 0) g_store.fewerMembersSince = now;
    if (now - g_store.fewerMembersSince > STORE_OTHER_LEFT_S) return endHubBeforeMatch("the other player left the lobby");
  }
  if (!g_store.lobbyActive) return;
  // The hub waits for the other player in the session as long as a search waits for a friend.
  if (g_store.hubStartTime != 0 && now - g_store.hubStartTime > STORE_SEARCH_WAIT_S)
    return endHubBeforeMatch("the other player never came into the session");
  if (!g_store.sessionSeenAlive) {
    if (!IsSessionJoinRequested()) return;
    LogPrint(LOG_NETWORK, "Seen session alive, marking as in lobby now.");
    g_store.sessionSeenAlive = true;
  }
  if (!IsSessionJoinRequested()) {
    // The hub ended itself as its room link went, before any match: the player is told.
    if (g_store.relayLostInHub && !IsMultiplayerGameRunning()) return endHubBeforeMatch("");
    LogPrint(LOG_NETWORK, "Was in lobby, assume network loss means exiting game");
    VantletLeaveLobby();
    g_store.lobbyActive = false;
  }
}

void retryInfoRequest() {
  if (!g_store.identityStarted || g_store.infoRequestTime == 0) return;
  const int32_t now = nowSeconds();
  if (now - g_store.infoRequestTime <= STORE_INFO_RETRY_S) return;
  const uint64_t id = g_store.userId;
  LogPrint(LOG_NETWORK, "Still not got my stuff through. Getting CNC for %016" PRIx64 " / %" PRIu64, id, id);
  sendInfoRequest();
  g_store.infoRequestTime = now;
}

}  // namespace

void SteamUpdate(int32_t yieldFirst) {
  // Noted for the frame's tests, which follow a frame's order by the services' names.
  SeamNote("SteamUpdate", yieldFirst);
  // The boot's first level has read the home world's save, whatever it held.
  if (IsBootComplete()) IapSavedOrdersKnown();
  GameServerUpdate(yieldFirst != 0);
  UpdateTransactionAuth();
  UpdateIapQueue();
  VantletRunCallbacks();
  takeStoreUser();
  if (IsStoreExtensionAvailable()) {
    takeLeaveRequest();
    takePersona();
    const int32_t members = VantletGetLobbyMemberCount();
    if (members != g_store.lastMemberCount) {
      qxcrt::printf("LOBBYCOUNT: %i\n", members);
      g_store.lastMemberCount = members;
    }
    PrintStoreNews();
    takeInvitation();
    PrintStoreNews();
    joinPendingLobby();
    PrintStoreNews();
    createRequestedLobby();
    PrintStoreNews();
    runActiveLobby();
    PrintStoreNews();
  } else if (IsMultiplayerLeaveRequested()) {
    ClearMultiplayerLeaveRequest();
  } else if (IsMultiplayerLobbyRequested()) {
    refuseRequestedLobby("the store is off (VARNOK_STORE_SERVICE is not set or its service is not running)");
  }
  UpdateIapQueue();
  if (!IsStoreExtensionAvailable()) return;
  retryInfoRequest();
  if (!g_store.identityStarted) startStoreIdentity();
  sendTicketWhenOnline();
}

void OnStoreInfoAnswer(int32_t, BitStream* reader) {
  qxcrt::printf("SteamThings::SocketResponder\n");
  if (!reader) return;
  MsgSteamInfoAnswer answer;
  if (!ReadServerMessage(*reader, answer)) {
    LogPrint(LOG_NETWORK, "A store information answer could not be read; it is dropped.");
    return;
  }
  qxcrt::printf("Got a message about me %" PRIu64 "\n", answer.storeUserId);
  if (answer.known) {
    copyCode(g_store.country, answer.country);
    copyCode(g_store.currency, answer.currency);
    struct Symbol {
      const char* code;
      const char* symbol;
    };
    static constexpr Symbol kSymbols[] = {
        {"GBP", "\xC2\xA3"}, {"USD", "$"}, {"EUR", "\xE2\x82\xAC"}, {"RUB", "p."}, {"BRL", "R$"}};
    for (const Symbol& s : kSymbols)
      if (std::strcmp(answer.currency, s.code) == 0)
        std::snprintf(g_store.currencySymbol, sizeof g_store.currencySymbol, "%s", s.symbol);
    g_store.infoRequestTime = 0;
  }
  AnalyticsNewPlayer();
}

void PrintStoreNews() {
  const char* text = VantletTakeLog();
  const uint32_t hash = HashStringId(text);
  if (hash == g_store.lastNewsHash) return;
  g_store.lastNewsHash = hash;
  qxcrt::printf("STEAMNEWS: %s\n", text);
  // The store client's own warnings (a refused request and its reason, a lost link) go to the log
  // too, where the rest of the store's story is.
  static constexpr char kClient[] = "store client: ";
  for (const char* line = text; line && *line;) {
    const char* end = std::strchr(line, '\n');
    const size_t length = end ? static_cast<size_t>(end - line) : std::strlen(line);
    if (length > sizeof kClient - 1 && std::strncmp(line, kClient, sizeof kClient - 1) == 0)
      LogPrint(LOG_NETWORK, "%.*s", static_cast<int>(length), line);
    line = end ? end + 1 : nullptr;
  }
}

const char* GetStoreLobbyStatus() {
  const int32_t since = g_store.lobbyStartTime == 0 ? 0 : nowSeconds() - g_store.lobbyStartTime;
  std::snprintf(g_store.statusText, sizeof g_store.statusText, "%c%c%c%c%c[%i]%06x{%05x",
                g_store.invitePending ? 'F' : '-', g_store.lobbyActive ? 'L' : '_', g_store.joining ? 'J' : 'H',
                g_store.needLobbyId ? 'N' : '_', g_store.sessionSeenAlive ? 'A' : 'D', since,
                static_cast<uint32_t>(g_store.currentLobby), static_cast<uint32_t>(g_store.joinRequestLobby));
  return g_store.statusText;
}

void BailOnInvites() {
  SeamNote("BailOnInvites");
  qxcrt::printf("Bail on invites\n");
  VantletLeaveLobby();
  clearLobbyMarks();
  g_store.currentLobby = 0;
  g_store.joinRequestFriend = 0;
  g_store.joinRequestLobby = 0;
}

const char* GetCurrencySymbol() { return g_store.currencySymbol; }
uint32_t HashItemName(const char* name) { return HashStringId(name ? name : ""); }
const char* GetStorePersonaName() { return VantletGetPersonaName(); }
const char* GetStoreCountry() { return g_store.country; }
const char* GetStoreCurrency() { return g_store.currency; }

void SetStoreLocale(const char* country, const char* currency) {
  if (!country || !currency || std::strlen(country) >= STORE_CODE_TEXT_SIZE ||
      std::strlen(currency) >= STORE_CODE_TEXT_SIZE) {
    LogPrint(LOG_NETWORK, "Ignoring a store locale that is missing or too long.");
    return;
  }
  copyCode(g_store.country, country);
  copyCode(g_store.currency, currency);
  g_store.hasStoreLocale = true;
}

bool HasStoreLocale() { return g_store.hasStoreLocale; }
void SetPendingJoinLobby(uint64_t lobbyId) { g_store.pendingJoinLobby = lobbyId; }

void StartStoreService() {
  SeamNote("StartStoreService");
  RegisterIapResponder();
}

uint64_t GetStoreUserId() { return g_store.userId; }
bool IsStoreIdentityStarted() { return g_store.identityStarted; }
bool IsStoreLobbyActive() { return g_store.lobbyActive; }
uint64_t GetStoreCurrentLobby() { return g_store.currentLobby; }
uint64_t GetStorePendingJoinLobby() { return g_store.pendingJoinLobby; }
