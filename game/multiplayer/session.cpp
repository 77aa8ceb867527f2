/*
 * Keeps the program's one session state and, around it, the room requests, the session clock, the
 * network object ids, the status line and the LAN beacon. CreateNetwork comes first: without its
 * session object the room requests return with no effect. A request only leaves a room name or an
 * input with the NetworkLogic; NetworkUpdate then leads to StdUI::Update, which copies the room
 * lists, polls the LAN socket, runs the logic and clears the input. StartSession and JoinSession
 * name the room after the id given to SetSessionId, so that call precedes them.
 * ShutdownMultiplayer drops the session object and the socket, while SessionReset also puts every
 * stored value back to its start.
 */
#include "multiplayer/session.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "frame/bitmap_font.h"
#include "frame/file_utils.h"
#include "frame/frame_state.h"
#include "multiplayer/network_logic.h"
#include "multiplayer/net_events.h"
#include "multiplayer/whiteboard.h"
#include "online/store_extension.h"
#include "online/store_pump.h"
#include "room_client/room_values.h"
#include "frame/game_log.h"
#include "frame/picking.h"
#include "qxcrt/zyr_api.h"

namespace {

constexpr uint32_t kJoinGeneration = 0x1000000;  // JoinSession's step of the object-id counter
constexpr int kSettingSize = 256;
constexpr float kStatusLineWidthShare = 0.9f;  // of the screen's width, at most, for the status line

// One entry for each sender address heard. Entries are not removed singly: ShutdownMultiplayer
// empties the table by setting the count to 0.
struct LanPeer {
  uint32_t address;  // network order
  char text[kLanDatagramBytes];
};

// Owns the session object, the filter text and the two room lists through plain pointers, so they
// must be released before the whole struct is overwritten, as SessionReset does.
struct SessionState {
  StdUI* session;
  char* filter;
  uint64_t playerId;
  int32_t localNr;
  int32_t hostNr;
  uint64_t sessionId;
  // Set when a session is asked for, not when its room is entered; LeaveSession clears it.
  bool joinRequested;
  bool gameRunning;
  double clockBase;
  // Counted in session time, not clock time: moving clockBase moves the time that remains.
  double timerDeadline;
  double lastSendTime;
  int32_t landChangesHeard;
  int32_t landChangesSent;
  uint32_t objectCounter;
  room::TextList* roomNames;  // the last copy of the client's lists
  room::Vec<room::RoomSummary>* rooms;
  // The room count last written to the log; -1 until the first one, which Update words
  // differently.
  int32_t loggedRoomCount;
  zyrSocket lanSocket;
  zyrInetAddress lanAddress;
  LanPeer lanPeers[kLanPeersMax];
  size_t lanPeerCount;
  bool lanTableFullLogged;
  char serverAddress[kSettingSize];
  char formattedId[64];
};

// The values are matched to the fields by position, so a field added to SessionState needs its
// value at the same place here. The host number starts at -1 and the local number at 0, which
// keeps IsHost false until a player number is set.
constexpr SessionState kSessionStart = {nullptr, nullptr, 0, 0, -1, 0, false, false, 0.0, 0.0, 0.0, 0, 0, 0,
                                        nullptr, nullptr, -1, 0, {}, {}, 0, false, {}, {}};
SessionState g_session = kSessionStart;

// Null while there is no session object, so callers test the result before using it.
NetworkLogic* logic() { return g_session.session ? &g_session.session->GetLogic() : nullptr; }

NetworkLogicState stateOr(NetworkLogicState absent) { return logic() ? logic()->GetState() : absent; }

// The beacon's address and port; false when it stays off. Loopback unless a setting names another:
// "me" sent to the bound address reaches this host as the design's address 0 would, and nothing of
// it is heard off this machine.
bool lanAddressFromSettings(zyrInetAddress* out) {
  char text[kSettingSize] = {};
  // A missing setting falls back to the default, whereas a setting that is present but blank turns
  // the beacon off two lines below.
  if (zyrConfigGetString("ZYR", "LanPresenceAddress", text) != 0) std::snprintf(text, sizeof text, "%s", kLanPresenceDefault);
  TrimWhitespace(text);
  if (text[0] == '\0' || std::strcmp(text, "off") == 0) return false;
  uint16_t port = kLanPresencePort;
  if (char* colon = std::strchr(text, ':')) {
    *colon = '\0';
    unsigned value = 0;
    char extra = 0;
    // The extra %c catches anything after the digits: "5000" converts one item and passes, "5000x"
    // converts two and is refused. Zero and values above 65535 are refused too, so the cast to 16
    // bits below loses nothing.
    if (qxcrt::sscanf(colon + 1, "%u%c", &value, &extra) != 1 || value == 0 || value > 65535) {
      LogPrint(kSessionLogChannel, ">>> LanPresenceAddress has a bad port: %s", colon + 1);
      return false;
    }
    port = static_cast<uint16_t>(value);
  }
  uint32_t address = 0;
  if (zyrInetAton(&address, text) != 0) {
    LogPrint(kSessionLogChannel, ">>> LanPresenceAddress is not an IPv4 address: %s", text);
    return false;
  }
  // The result is written only once both parts have parsed; on a false return the caller's address
  // is untouched.
  std::memset(out, 0, sizeof *out);
  out->address = address;
  out->port = zyrInetHtons(port);
  return true;
}

void sendBeacon() {
  // Three bytes go out, since sizeof counts the closing zero. The socket and lanAddress must be
  // set before the call.
  static const char kMe[] = "me";
  zyrSocketSendTo(g_session.lanSocket, kMe, sizeof kMe, 0, &g_session.lanAddress);
}

}  // namespace

const char* GetSessionServerAddress() { return g_session.serverAddress; }

// ---- session object ------------------------------------------------------------------------------

void CreateNetwork() {
  // A second call changes nothing while a session object exists.
  if (g_session.session) return;
  if (zyrConfigGetString("ZYR", "SessionServer", g_session.serverAddress) != 0) g_session.serverAddress[0] = '\0';
  TrimWhitespace(g_session.serverAddress);
  g_session.session = new StdUI();
  if (!g_session.session) {
    LogPrint(kSessionLogChannel, "no memory for the session object");
    return;
  }
  // The lists outlive DestroyNetwork, so a later CreateNetwork uses them again instead of
  // allocating over the old pointers.
  if (!g_session.roomNames) g_session.roomNames = QxCrtNew<room::TextList>();
  if (!g_session.rooms) g_session.rooms = QxCrtNew<room::Vec<room::RoomSummary>>();
  NetworkLogic& l = g_session.session->GetLogic();
  l.AddListener(g_session.session);
  // Hands over a filter chosen before the session object existed; SetSessionFilter could only
  // store it then.
  l.SetFilter(g_session.filter);
  LanBroadcast();
}

void DestroyNetwork() {
  delete g_session.session;
  g_session.session = nullptr;
}

StdUI* GetSessionObject() { return g_session.session; }

void NetworkUpdate() {
  if (g_session.session) g_session.session->Update();
}

// One frame of network work. The room list is logged only when the number of rooms differs from
// the last logged one, so a room replaced by another at the same count is not logged.
void StdUI::Update() {
  RefreshRoomLists();
  if (g_session.roomNames) {
    const int32_t count = static_cast<int32_t>(g_session.roomNames->size());
    if (count != g_session.loggedRoomCount) {
      if (g_session.loggedRoomCount == -1) LogPrint(kSessionLogChannel, "Initial room count %i\n", count);
      else LogPrint(kSessionLogChannel, "Room count changed %i to %i\n", g_session.loggedRoomCount, count);
      g_session.loggedRoomCount = count;
      if (count != 0) {
        for (int32_t i = 0; i < count; ++i) {
          char name[128];
          room::Narrow((*g_session.roomNames)[static_cast<size_t>(i)], name, sizeof name);
          LogPrint(kSessionLogChannel, "Room [%i] = %s", i, name);
        }
        LogPrint(kSessionLogChannel, "End of rooms");
      }
    }
  }
  PollLanPresence();
  logic_.Run();
  // An input lasts for one run. Left in place, a create or leave request would be given to the
  // logic again on the next frame.
  logic_.SetInput(INPUT_NONE);
}

// Without a connection the last copies stay as they are, so the lists may show rooms from before
// the link was lost.
void RefreshRoomLists() {
  if (!NetworkIsConnected() || !g_session.roomNames || !g_session.rooms) return;
  room::Client& client = logic()->GetClient();
  *g_session.roomNames = client.getRoomNameList();
  *g_session.rooms = client.getRoomList();
}

// Null removes the filter. The old text is freed before the new one is read, so the argument must
// not be the pointer GetSessionFilter returned.
void SetSessionFilter(const char* filter) {
  qxcrt::free(g_session.filter);
  g_session.filter = nullptr;
  if (filter) {
    g_session.filter = qxcrt::strdup(filter);
    TrimWhitespace(g_session.filter);
  }
  if (logic()) logic()->SetFilter(g_session.filter);
}

const char* GetSessionFilter() { return g_session.filter ? g_session.filter : ""; }

// ---- identity ------------------------------------------------------------------------------------

void SetPlayerId64(uint64_t id) {
  LogPrint(kSessionLogChannel, "Setting 64 bit ID to %" PRIx64 " / %" PRId64, id, static_cast<int64_t>(id));
  g_session.playerId = id;
}
uint64_t GetPlayerId64() { return g_session.playerId; }

// Also fixes the host as number 1, so IsHost is true just for a local player numbered 1.
void SetLocalPlayerNr(int32_t nr) {
  g_session.localNr = nr;
  g_session.hostNr = 1;
}
int32_t GetLocalPlayerNr() { return g_session.localNr; }
int32_t GetHostPlayerNr() { return g_session.hostNr; }
bool IsHost() { return g_session.localNr == g_session.hostNr; }

// ---- state ---------------------------------------------------------------------------------------

bool NetworkIsConnected() {
  const NetworkLogicState s = stateOr(INITIALIZED);
  return logic() && s >= CONNECTED && s <= LEFT;
}
bool SessionIsConnected() { return NetworkIsConnected(); }
int32_t GetSessionLinkFailures() { return logic() ? logic()->LinkFailures() : 0; }

// Reading the state can change it: DISCONNECTED is turned back into INITIALIZED, and the caller
// sees the latter. GetNetworkStateName leaves the state alone.
int32_t NetworkGetState() {
  NetworkLogic* l = logic();
  if (!l) return 0;
  if (l->GetState() == DISCONNECTED) l->SetState(INITIALIZED);
  return l->GetState();
}
int32_t SessionGetState() { return NetworkGetState(); }

const char* GetNetworkStateName() {
  // Indexed by the state's value, so the names must keep the order of NetworkLogicState, with
  // DISCONNECTED last.
  static const char* const kNames[] = {"INITIALIZED", "CONNECTING", "CONNECTED",      "JOINING",       "JOINED",
                                       "LEAVING",     "LEFT",       "NETWORKDROPPED", "DISCONNECTING", "DISCONNECTED"};
  if (!logic()) return "INVALID";
  const int32_t s = logic()->GetState();
  return s >= 0 && s <= DISCONNECTED ? kNames[s] : "INVALID";
}

// ---- requests ------------------------------------------------------------------------------------

void RequestCreateGame(const char* name) {
  // Acts only in CONNECTED; in another state the request is dropped, not kept for later.
  NetworkLogic* l = logic();
  if (!l || l->GetState() != CONNECTED) return;
  l->SetRoomName(room::Widen(name));
  l->SetInput(INPUT_CREATE_GAME);
}

void RequestJoinGame(const char* name) {
  NetworkLogic* l = logic();
  if (!l || l->GetState() != CONNECTED) return;
  l->SetRoomName(room::Widen(name));
  // An empty name asks for a random room, which is how JoinSession joins when no session id is
  // set.
  l->SetInput(name && name[0] ? INPUT_JOIN_SPECIFIC_GAME : INPUT_JOIN_RANDOM_GAME);
}

void RequestLeaveGame() {
  NetworkLogic* l = logic();
  if (!l || l->GetState() != JOINED) return;
  l->SetInput(INPUT_LEAVE_GAME);
}

// False means that the table was not handed on, because there is no session object or no joined
// room.
bool RaiseNetworkEvent(const room::Hashtable& table) {
  NetworkLogic* l = logic();
  if (!l || l->GetState() != JOINED) return false;
  l->SendEvent(table);
  return true;
}

// ---- sessions ------------------------------------------------------------------------------------

void SetSessionId(uint64_t id) { g_session.sessionId = id; }
uint64_t GetSessionId() { return g_session.sessionId; }

namespace {

// The join request of a session: the room named by the session id, or none; the log line; the
// request; the session clock's base. The land heard from others and sent to them counts from
// nothing again.
void requestSession(const char* verb, const char* unnamed, void (*request)(const char*)) {
  g_session.joinRequested = true;
  g_session.landChangesHeard = 0;
  g_session.landChangesSent = 0;
  // Sixteen hex digits and the zero: id 0x1A becomes "000000000000001a". Starting and joining
  // build the name alike, so equal ids lead to the same room. With id 0 it stays empty.
  char name[17] = {};
  if (g_session.sessionId != 0) {
    std::snprintf(name, sizeof name, "%016" PRIx64, g_session.sessionId);
    LogPrint(kSessionLogChannel, "[%i] %s Session %016" PRIx64, g_session.localNr, verb, g_session.sessionId);
  } else {
    LogPrint(kSessionLogChannel, "[%i] %s", g_session.localNr, unnamed);
  }
  request(name);
}

}  // namespace

void StartSession() {
  requestSession("Starting", "Starting Session", RequestCreateGame);
  g_session.clockBase = GetClockSeconds();
}

void JoinSession() {
  requestSession("Joining", "Joining Random Session", RequestJoinGame);
  // Moves this player's ids to a fresh range on every join: a counter at 5 becomes 0x1000005, and
  // the next id ends in 0x1000006. Ids handed out before the join are therefore not repeated until
  // the 32-bit counter wraps.
  g_session.objectCounter += kJoinGeneration;
  g_session.clockBase = GetClockSeconds();
}

// The log line comes first because the next call sets the player number it prints to 0. The leave
// request takes effect only in JOINED, but the local flags, the players and the whiteboard are
// cleared in any state. The session id is kept.
void LeaveSession() {
  LogPrint(kSessionLogChannel, "[%i] Leaving Session", g_session.localNr);
  SetLocalPlayerNr(0);
  g_session.joinRequested = false;
  g_session.gameRunning = false;
  // A named room's request held for a new hello belongs to the session being left.
  if (logic()) logic()->DropHeldRequest();
  RequestLeaveGame();
  ClearSessionPlayers();
  ClearWhiteBoard();
}

bool IsSessionJoinRequested() { return g_session.joinRequested; }
bool IsMultiplayerGameRunning() { return g_session.gameRunning; }
void SetMultiplayerGameRunning(bool running) { g_session.gameRunning = running; }

// ---- ids and time --------------------------------------------------------------------------------

uint64_t NextNetworkObjectId() {
  ++g_session.objectCounter;
  return (static_cast<uint64_t>(static_cast<uint32_t>(g_session.localNr)) << 32) | g_session.objectCounter;
}

// Splits the low half into the join generation and the count within it: low 0x01000006 with high 2
// gives "[0x00000002:0x0001:6]". The text sits in one shared buffer, so the next call overwrites
// it and two results cannot be used in one log line.
const char* FormatNetworkId(uint32_t low, uint32_t high) {
  std::snprintf(g_session.formattedId, sizeof g_session.formattedId, "[0x%08X:0x%04X:%i]", high, low >> 24,
                static_cast<int>(low & 0xFFFFFF));
  return g_session.formattedId;
}

double GetClockSeconds() { return static_cast<double>(zyrTimerGetUTC()) / 1000.0; }
double GetSessionTime() { return GetClockSeconds() - g_session.clockBase; }
double GetSessionClockBase() { return g_session.clockBase; }
void SetSessionClockBase(double base) { g_session.clockBase = base; }
// Returns the stored value itself, so callers can set the time through it.
double& LastSendTime() { return g_session.lastSendTime; }
void NoteLandChangeHeard() { ++g_session.landChangesHeard; }
int32_t LandChangesHeard() { return g_session.landChangesHeard; }
void NoteLandChangeSent() { ++g_session.landChangesSent; }
int32_t LandChangesSent() { return g_session.landChangesSent; }

// With the session time at 30, a timer of 10 stores 40, and at 35 the remaining time is 5. It goes
// negative once the deadline has passed. Starting or joining a session, or SetSessionClockBase,
// shifts a timer that is already set.
void SetSessionTimer(double seconds) { g_session.timerDeadline = GetSessionTime() + seconds; }
float GetSessionTimerRemaining() { return static_cast<float>(g_session.timerDeadline - GetSessionTime()); }

// ---- status line ---------------------------------------------------------------------------------

bool FormatSessionStatusLine(char* out, size_t size) {
  const uint64_t lobby = VantletGetLobbyId();
  if (!g_session.joinRequested && lobby == 0) return false;
  const uint64_t shown = g_session.sessionId != 0 ? g_session.sessionId : lobby;
  std::snprintf(out, size, "ID[%i] <%016" PRIx64 ":%s>(%s)@{%0.1f}", g_session.localNr, shown, GetNetworkStateName(),
                GetStoreLobbyStatus(), GetSessionTime());
  return true;
}

void DrawSessionStatusLine() {
  char line[256];
  if (!FormatSessionStatusLine(line, sizeof line)) return;
  const float width = GetScreenWidth();
  BitmapFont* font = gFrame.NormalFont;
  if (!font) return;
  // Half the font's size on a 1,280-pixel screen, but never wider than the screen less a margin:
  // a line cut at both edges shows neither its ids nor its time.
  float scale = width * 0.5f / 640.0f;
  float measured = font->MeasureText(FontText{0, 0, scale, 0, 0, -1, -1, line});
  const float room = width * kStatusLineWidthShare;
  if (measured > room) {
    // Each glyph's advance is its scaled width and a pixel that does not scale: solve for the scale
    // at which the line takes the room.
    const float fixed = font->MeasureText(FontText{0, 0, 0.0f, 0, 0, -1, -1, line});
    // On a 1,280-pixel screen the scale starts at 1 and the room is 1,152. A line measuring 1,400,
    // of which 200 is fixed, has 1,200 per unit of scale, so the new scale is 952 / 1,200, about
    // 0.79, and the line measures 1,152.
    const float perScale = (measured - fixed) / scale;
    // When the fixed part alone fills the room, the scale would be zero or negative, so nothing is
    // drawn.
    if (perScale <= 0.0f || room <= fixed) return;
    scale = (room - fixed) / perScale;
    // Measured again because the centring below needs the width at the new scale.
    measured = font->MeasureText(FontText{0, 0, scale, 0, 0, -1, -1, line});
  }
  const float x = (width - measured) * 0.5f;
  font->DrawText(FontText{x, 0.0f, scale, 0xff000000u, 0, -1, -1, line});
}

// ---- LAN presence --------------------------------------------------------------------------------

void LanBroadcast() {
  zyrInetAddress address;
  if (!lanAddressFromSettings(&address)) return;  // a setting turned it off
  // Closes the socket of an earlier call, whose handle would otherwise be lost. When the setting
  // turns the beacon off, the return above leaves such a socket open.
  if (g_session.lanSocket != 0) zyrSocketClose(g_session.lanSocket);
  g_session.lanSocket = zyrSocketCreate(1, 0);
  if (g_session.lanSocket == 0) {
    LogPrint(kSessionLogChannel, ">>> Failed to create the broadcast socket");
    return;
  }
  const int32_t on = 1;
  qxcrt::zyrSocketOptSet(g_session.lanSocket, 3, &on, sizeof on);
  g_session.lanAddress = address;
  // A failed bind is only logged: the socket is kept, and the beacon is still sent.
  if (zyrSocketBind(g_session.lanSocket, &g_session.lanAddress, 0) == 0) {
    LogPrint(kSessionLogChannel, ">>> Successfully bound to the broadcast port %i", zyrInetNtohs(address.port));
  } else {
    LogPrint(kSessionLogChannel, ">>> Failed to bind to the broadcast port");
    switch (zyrSocketGetError()) {
      case 1: LogPrint(kSessionLogChannel, ">>> PARAM"); break;
      case 1001: LogPrint(kSessionLogChannel, ">>> INPROGRESS"); break;
      case 1005: LogPrint(kSessionLogChannel, ">>> ADDRINUSE"); break;
      default: LogPrint(kSessionLogChannel, ">>> UNKNOWN"); break;
    }
  }
  LogPrint(kSessionLogChannel, ">>> Sending my broadcast");
  sendBeacon();
}

void PollLanPresence() {
  if (g_session.lanSocket == 0) return;
  // A flood of datagrams cannot hold a frame: at most this many are read each frame.
  for (int i = 0; i < kLanDatagramsPerFrame; ++i) {
    zyrInetAddress sender;
    std::memset(&sender, 0, sizeof sender);
    char text[kLanDatagramBytes];
    const int32_t got = zyrSocketRecvFrom(g_session.lanSocket, text, sizeof text, 0, &sender);
    // A negative result, whether nothing waits or the read failed, ends this frame's reading.
    if (got < 0) return;
    // The sender's bytes need not end in a zero: the text ends within its buffer.
    text[got < static_cast<int32_t>(sizeof text) ? got : static_cast<int32_t>(sizeof text) - 1] = '\0';
    LogPrint(kSessionLogChannel, "<<< Got Something");
    // Peers are told apart by address alone; the port is not compared, so several programs at one
    // address count as one peer.
    for (size_t p = 0; p < g_session.lanPeerCount; ++p)
      if (g_session.lanPeers[p].address == sender.address) return;
    // A sender that finds the table full is neither stored nor answered. The flag limits the log
    // to one line until SessionReset, since ShutdownMultiplayer does not clear it.
    if (g_session.lanPeerCount == kLanPeersMax) {
      if (!g_session.lanTableFullLogged) LogPrint(kSessionLogChannel, "LAN peer table full (%zu peers)", kLanPeersMax);
      g_session.lanTableFullLogged = true;
      continue;
    }
    LogPrint(kSessionLogChannel, "Newly joined by %x\n", sender.address);
    LanPeer& peer = g_session.lanPeers[g_session.lanPeerCount++];
    peer.address = sender.address;
    std::memcpy(peer.text, text, sizeof peer.text);
    // Answers new addresses only, so that both sides learn of each other. Answering known ones too
    // would make two hosts reply to each other without end.
    sendBeacon();
  }
}

size_t LanPeerCount() { return g_session.lanPeerCount; }

// The filter, the room lists and the player id stay, so CreateNetwork can follow and carry on with
// them.
void ShutdownMultiplayer() {
  DestroyNetwork();
  if (g_session.lanSocket != 0) zyrSocketClose(g_session.lanSocket);
  g_session.lanSocket = 0;
  g_session.lanPeerCount = 0;
}

void SessionReset() {
  // Comes before the frees because the logic was given the filter's pointer; the assignment at the
  // end then replaces the pointers just freed.
  ShutdownMultiplayer();
  qxcrt::free(g_session.filter);
  QxCrtDelete(g_session.roomNames);
  QxCrtDelete(g_session.rooms);
  g_session = kSessionStart;
}
