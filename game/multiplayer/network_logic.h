// The game's connection to the room service: NetworkLogic drives the room client through its
// states (connect, create or join a two-player room, leave it, recover from a dropped network),
// raises the game's events into the room and takes the client's callbacks; StdUI owns it together
// with the text sink that turns its progress texts into game log lines. Only the session
// functions (session.h) create, step and query it.
//
// Everything runs on the application thread: Run ends with the client's service(), from inside
// which every callback arrives.
// Settings read: [ZYR] "SessionAppId" (the application id handed to the client, default empty).
#pragma once
#include <cstdint>

#include "frame/log_repeat.h"
#include "qxcrt/qxcrt.h"
#include "room_client/room_client.h"

enum NetworkLogicState : int32_t {
  INITIALIZED = 0,     // not connected; the next step connects
  CONNECTING = 1,      // connect issued
  CONNECTED = 2,       // connected, in no room
  JOINING = 3,         // create or join of a room issued
  JOINED = 4,          // in a room; events may be raised
  LEAVING = 5,         // leave issued
  LEFT = 6,            // room left; the next step goes back to CONNECTED
  NETWORKDROPPED = 7,  // connection lost with a recoverable error; the next step goes to INITIALIZED
  DISCONNECTING = 8,   // connection being closed after a failure
  DISCONNECTED = 9,    // closed; NetworkGetState turns it back into INITIALIZED
};

// The one pending request that the next Run carries out.
enum NetworkLogicInput : int32_t {
  INPUT_NONE = 0,
  INPUT_CREATE_GAME = 1,
  INPUT_JOIN_RANDOM_GAME = 2,
  INPUT_JOIN_SPECIFIC_GAME = 3,
  INPUT_LEAVE_GAME = 4,
};

// Told of every state change.
class NetworkLogicListener {
 public:
  virtual ~NetworkLogicListener() = default;
  virtual void stateUpdate(NetworkLogicState newState) = 0;
};

// The text sink of the session.
class OutputListener {
 public:
  virtual ~OutputListener() = default;
  virtual void write(const room::Text& text) = 0;
  virtual void writeLine(const room::Text& text) = 0;
  // Writes the text and an end of line to the console.
  virtual void debugReturn(const room::Text& text);
};

// Progress texts become lines of the "Network: " log channel, "[<local player number>] <text>",
// at most 127 characters of text.
class StdOutputListener : public OutputListener {
 public:
  void write(const room::Text& text) override;
  void writeLine(const room::Text& text) override;
};

class NetworkLogic : public room::Listener, public QxCrtAllocated {
 public:
  // The listener list starts with room for 10 and grows by 10.
  static constexpr size_t kListenerStep = 10;
  static constexpr int32_t kEventCode = 100;
  static constexpr const wchar_t* kClientText = L"Quillmere X86-64 Linux";

  NetworkLogic(OutputListener* output, const room::Text& applicationVersion);
  ~NetworkLogic() override;

  NetworkLogicState GetState() const { return state_; }
  // Stores the state and tells every listener, in the order they were added.
  void SetState(NetworkLogicState state);
  NetworkLogicInput GetInput() const { return input_; }
  void SetInput(NetworkLogicInput input) { input_ = input; }
  void AddListener(NetworkLogicListener* listener);
  // Keeps a copy of the text, or none for null.
  void SetFilter(const char* filter);
  void SetRoomName(const room::Text& name) { roomName_ = name; }
  const room::Text& GetRoomName() const { return roomName_; }
  room::Client& GetClient() { return client_; }
  // Forgets a named-room request held back for a new hello (the session it was made for is left).
  void DropHeldRequest();
  // The relay this logic was last welcomed by keeps links alive: it drops a link that falls silent
  // (and so tells the other player of a side that stopped). Kept through a lost link.
  bool RelayKeepsLinksAlive() const { return relayKeepsLinksAlive_; }
  // How many times a connection failed, was refused or was lost since this logic was made.
  int32_t LinkFailures() const { return linkFailures_; }

  void Connect();
  // One step of the state machine; the pending request is gone afterwards.
  void Run();
  // Raises one event (code 100, reliable, channel 0) into the room.
  void SendEvent(room::Hashtable table);

  void CreateNamedRoom();
  void CreateRandomRoom();
  void JoinRandomRoom();

  // The client's callbacks.
  void debugReturn(int level, const room::Text& text) override;
  void connectionErrorReturn(int errorCode) override;
  void clientErrorReturn(int errorCode) override;
  void warningReturn(int warningCode) override;
  void serverErrorReturn(int errorCode) override;
  void joinRoomEventAction(int playerNr, const room::Player& player) override;
  void leaveRoomEventAction(int playerNr) override;
  void customEventAction(int playerNr, uint8_t eventCode, const room::Hashtable& content) override;
  void connectReturn(int errorCode, const room::Text& errorString) override;
  void disconnectReturn() override;
  void createRoomReturn(int localPlayerNr, const room::Hashtable& gameProperties,
                        const room::Hashtable& playerProperties, int errorCode, const room::Text& errorString) override;
  void joinRoomReturn(int localPlayerNr, const room::Hashtable& gameProperties, const room::Hashtable& playerProperties,
                      int errorCode, const room::Text& errorString) override;
  void joinRandomRoomReturn(int localPlayerNr, const room::Hashtable& gameProperties,
                            const room::Hashtable& playerProperties, int errorCode,
                            const room::Text& errorString) override;
  void leaveRoomReturn(int errorCode, const room::Text& errorString) override;
  void gotQueuedReturn() override;
  void joinLobbyReturn() override;
  void leaveLobbyReturn() override;

  // A debug text of the client or of the logger: handed to the output's debug return.
  void OnDebugMessage(const room::Text& text);
  void DebugReturnToOutput(const room::Text& text);

 private:
  void writeLine(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void roomResult(const char* operation, int localPlayerNr, int errorCode, const room::Text& errorString,
                  const char* success);

  // The room link's hello names the player's store user and carries its store ticket; a named
  // room's request waits for a new hello when either became known after the last one. The request
  // held goes when the session is left or the hello is refused.
  bool regreetFor(NetworkLogicInput input);

  room::Client client_;
  room::Text roomName_;
  NetworkLogicInput regreetInput_ = INPUT_NONE;  // the request a new hello holds back
  bool relayKeepsLinksAlive_ = false;
  room::Logger logger_;
  NetworkLogicState state_ = DISCONNECTED;
  room::Vec<NetworkLogicListener*> listeners_;
  NetworkLogicInput input_ = INPUT_NONE;
  OutputListener* output_;
  char* filter_ = nullptr;
  // A relay that is away fails every reconnect: told once, then counted.
  LogRepeat connectionErrors_;
  // A connection that failed or was refused is tried again only after a wait that doubles from
  // kRetryFirstMs to kRetryMostMs, so that a relay that is away is not asked many times a second;
  // a welcome ends the wait. A link lost after its welcome is tried again at once.
  int32_t linkFailures_ = 0;
  int64_t retryWaitMs_ = 0;
  int64_t retryAtMs_ = 0;
  void noteConnectFailed();

 public:
  static constexpr int64_t kRetryFirstMs = 1000;
  static constexpr int64_t kRetryMostMs = 4000;
};

// Owns the session's NetworkLogic and the sink of its texts, and listens to its states.
class StdUI : public NetworkLogicListener, public QxCrtAllocated {
 public:
  StdUI();
  NetworkLogic& GetLogic() { return logic_; }
  // The room lists, the LAN presence poll and one step of NetworkLogic.
  void Update();
  void stateUpdate(NetworkLogicState newState) override {}
  // Its text form: the given text unchanged.
  const room::Text& toString(const room::Text& text) const { return text; }

 private:
  StdOutputListener output_;
  NetworkLogic logic_;
};
