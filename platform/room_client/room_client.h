// The room client the game's session code drives: connect, create, join and leave rooms of two
// players, raise events into the room, and receive every outcome through a listener.
//
// Nothing is delivered on its own: every listener callback is made inside service(), on the thread
// that calls it, in the order the relay sent what caused it. Operations only queue their request;
// their results arrive as callbacks. A request the client cannot make (not connected, bad content)
// still gets its result callback, with an error code, so the caller's state machine moves on.
//
// Two transports carry the same frames (room_wire.h): TCP to the relay program through the engine
// C runtime's sockets, or an in-memory network (room_hub.h) that clients of one process share,
// chosen with UseMemoryNetwork. A lost connection is reported as connectionErrorReturn with
// kConnectionLost and then disconnectReturn; a connect that fails, as kConnectFailed and then
// disconnectReturn; a refused connect, as connectReturn with the relay's error code and then
// disconnectReturn.
//
// The client knows whether its own link is alive. To a relay whose welcome says it keeps links
// alive (kKeepAliveVersion) it sends a keep-alive whenever it has sent nothing for
// kKeepAliveSendMs, or heard nothing for as long, and each is answered; when nothing at all has
// come from the relay for
// kLinkSilenceMs the link is closed as lost (kConnectionLost), so a connection that stays open but
// carries nothing ends as a dropped one does. A connect that brings no welcome in that time fails
// (kConnectFailed). Silence counts only time in which service() was called: a gap between two
// calls counts at most kPolledGapMs, and what waits in the socket is read before the silence is
// judged, so a process (or a whole machine) stopped and resumed loses nothing by the stop.
//
// Settings read: [ZYR] "RoomRelay", the relay's address ("host:port") that connect() without an
// address uses, default "127.0.0.1:46200".
#pragma once
#include <cstdarg>
#include <cstdint>

#include "room_client/room_hub.h"
#include "room_client/room_values.h"
#include "room_client/room_wire.h"

namespace room {

constexpr int32_t kConnectFailed = 1030;   // the relay could not be reached
constexpr int32_t kConnectionLost = 1040;  // the connection ended without a disconnect
constexpr int32_t kEncodeFailed = 3001;    // clientErrorReturn: content the wire cannot carry

constexpr const char* kDefaultRelay = "127.0.0.1:46200";
constexpr uint16_t kDefaultRelayPort = 46200;

// Levels of debug texts, most severe first.
enum DebugLevel : int {
  kDebugOff = 0,
  kDebugErrors = 1,
  kDebugWarnings = 2,
  kDebugInfo = 3,
  kDebugAll = 4,
};

class BaseListener {
 public:
  virtual ~BaseListener() = default;
  virtual void debugReturn(int level, const Text& text) = 0;
};

// Hands texts at or above its output level to its listener.
class Logger {
 public:
  void setListener(BaseListener* listener) { listener_ = listener; }
  void setDebugOutputLevel(int level) { level_ = level; }
  int getDebugOutputLevel() const { return level_; }
  void log(int level, const Text& text);
  // At most 511 characters of formatted narrow text.
  void log(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));

 private:
  BaseListener* listener_ = nullptr;
  int level_ = kDebugWarnings;
};

struct Player {
  int32_t number = 0;
  Text name;
  int getNumber() const { return number; }
  const Text& getName() const { return name; }
};

class Listener : public BaseListener {
 public:
  virtual void connectionErrorReturn(int errorCode) = 0;
  virtual void clientErrorReturn(int errorCode) = 0;
  virtual void warningReturn(int warningCode) = 0;
  virtual void serverErrorReturn(int errorCode) = 0;
  // Every player of the room, the local one included, as they join (those already in the room
  // first when the local player joins).
  virtual void joinRoomEventAction(int playerNr, const Player& player) = 0;
  virtual void leaveRoomEventAction(int playerNr) = 0;
  virtual void customEventAction(int playerNr, uint8_t eventCode, const Hashtable& content) = 0;
  virtual void connectReturn(int errorCode, const Text& errorString) = 0;
  virtual void disconnectReturn() = 0;
  virtual void createRoomReturn(int localPlayerNr, const Hashtable& gameProperties, const Hashtable& playerProperties,
                                int errorCode, const Text& errorString) = 0;
  virtual void joinRoomReturn(int localPlayerNr, const Hashtable& gameProperties, const Hashtable& playerProperties,
                              int errorCode, const Text& errorString) = 0;
  virtual void joinRandomRoomReturn(int localPlayerNr, const Hashtable& gameProperties,
                                    const Hashtable& playerProperties, int errorCode, const Text& errorString) = 0;
  virtual void leaveRoomReturn(int errorCode, const Text& errorString) = 0;
  // The relay has no queue and no lobby: these three are never called by this client.
  virtual void gotQueuedReturn() = 0;
  virtual void joinLobbyReturn() = 0;
  virtual void leaveLobbyReturn() = 0;
  // The room list changed (getRoomNameList, getRoomList).
  virtual void onRoomListUpdate() {}
  virtual void onRoomPropertiesChange(const Hashtable& changes) {}
};

// Clients of one process meeting without sockets. The test controls act like the relay's.
class MemoryNetwork {
 public:
  Hub hub;
  // Ends the connection of a room's player as a network failure would; false when there is none.
  bool drop(const Text& roomName, int32_t playerNr);
  // While set, the network carries nothing either way, as a connection held open and silent does:
  // what the clients send waits with them, what the hub queued waits at the hub.
  bool silent = false;
};
// Connects made from now on go to this network (null: TCP to the relay).
void UseMemoryNetwork(MemoryNetwork* network);

class Client {
 public:
  // The application id is carried for the caller and ignored: the relay serves one game.
  Client(Listener& listener, const Text& applicationId, const Text& applicationVersion, const Text& clientText,
         int connectionProtocol = 0);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Starts connecting to the configured relay, or to "host:port". False when a connection is
  // open or being made already (nothing changes then); otherwise true, and the outcome arrives in
  // service() (a bad address or a failed connect as kConnectFailed, with a debug text).
  bool connect();
  bool connect(const Text& address);
  // Closes the connection; disconnectReturn follows in the next service().
  void disconnect();
  // Sends what is queued, reads what has arrived and makes the callbacks.
  void service(bool dispatchIncomingCommands = true);

  bool opCreateRoom(const Text& gameID, bool isVisible, bool isOpen, uint8_t maxPlayers,
                    const Hashtable& customRoomProperties, const TextList& propsListedInLobby);
  bool opJoinRoom(const Text& gameID);
  bool opJoinRandomRoom(const Hashtable& customRoomProperties, uint8_t maxPlayers);
  bool opLeaveRoom();
  // Events go to the other players of the room. The relay delivers every event reliably and in
  // order, so the reliable flag, the channel, caching and receiver group change nothing here.
  bool opRaiseEvent(bool reliable, const Hashtable& parameters, uint8_t eventCode, uint8_t channelID = 0,
                    int eventCaching = 0, int receiverGroup = 0);

  const TextList& getRoomNameList() const { return roomNames_; }
  const Vec<RoomSummary>& getRoomList() const { return rooms_; }
  // The room the client is in, empty when none.
  const Text& getCurrentRoomName() const { return currentRoom_; }
  int getLocalPlayerNr() const { return localNr_; }
  bool isConnected() const { return link_ == Link::Ready; }
  const Text& getClientText() const { return clientText_; }
  // The user the next hello names (empty: none), for the relay's log.
  void setUserName(const Text& user) { userName_ = user; }
  const Text& getUserName() const { return userName_; }
  // The store session's ticket the next hello carries (empty: none). A relay that guards the rooms
  // named after store lobbies admits to one only a connection whose ticket its store issued to a
  // member of that lobby. At most kMaxTicketBytes are kept.
  void setTicket(const uint8_t* ticket, size_t size);
  const Bytes& getTicket() const { return ticket_; }
  // The version the relay's welcome said (kFirstProtocolVersion before a welcome).
  uint16_t getRelayVersion() const { return relayVersion_; }
  const Text& getApplicationVersion() const { return applicationVersion_; }

 private:
  enum class Link { Closed, Connecting, Greeting, Ready };
  struct Notice {
    enum Kind { Incoming, ConnectionError, ClientError, Disconnected, Debug } kind;
    int32_t code;
    Frame frame;
  };

  bool start(const char* address);
  bool send(const Frame& frame);
  bool roomRequest(const Frame& frame, Operation operation);
  void localFailure(Operation operation, int32_t code, const char* text);
  void closeTransport();
  void debug(const char* text);
  void lost(int32_t code);
  // Whether anything came from the relay.
  bool pump();
  // Hands what waited while the in-memory network was silent to the hub; false when that ended the
  // connection.
  bool flushToHub();
  void judgeSilence(bool heard, int64_t gap, int64_t now);
  void dispatch(const Notice& notice);
  void dispatchFrame(const Frame& frame);

  Listener& listener_;
  Text applicationId_;
  Text applicationVersion_;
  Text clientText_;
  Text userName_;
  Bytes ticket_;
  Link link_ = Link::Closed;
  uint16_t relayVersion_ = kFirstProtocolVersion;
  int64_t lastServiceMs_ = -1;  // -1 before the first service()
  int64_t silentMs_ = 0;        // polled time since the relay was last heard
  int64_t lastSentMs_ = 0;
  int64_t lastKeepAliveMs_ = 0;
  int fd_ = -1;
  MemoryNetwork* memory_ = nullptr;
  uint32_t memoryId_ = 0;
  FrameStream in_;
  Bytes out_;
  Vec<Notice> notices_;
  Text currentRoom_;
  int32_t localNr_ = -1;
  TextList roomNames_;
  Vec<RoomSummary> rooms_;
};

}  // namespace room
