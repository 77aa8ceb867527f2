/*
 * Turns pending inputs into room client requests, and the client's callbacks into states, log
 * lines and session events. Run reads state_ and input_, issues what they call for, clears the
 * input and then services the client; the callbacks delivered there set the state the next Run
 * starts from. Create and join are taken up in CONNECTED and leave in JOINED; in another state the
 * input is lost with that step. Connect sets the user name and ticket of the hello, and a
 * named-room request made after either changed is held in regreetInput_ across a new connection.
 * Failed connects set retryAtMs_, which holds back the next connect from INITIALIZED.
 */
#include "multiplayer/network_logic.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "multiplayer/match_state.h"
#include "multiplayer/net_events.h"
#include "multiplayer/whiteboard.h"
#include "online/store_extension.h"
#include "online/store_pump.h"
#include "room_client/room_values.h"
#include "frame/game_log.h"
#include "frame/picking.h"
#include "multiplayer/session.h"
#include "qxcrt/zyr_api.h"

namespace {

constexpr size_t kNarrowText = 128;  // log texts carry at most 127 characters
constexpr int kSettingSize = 256;

room::Text applicationId() {
  char id[kSettingSize] = {};
  // A nonzero result counts as no setting, and the id is then emptied whatever the call left in
  // the buffer.
  if (zyrConfigGetString("ZYR", "SessionAppId", id) != 0) id[0] = '\0';
  return room::Widen(id);
}

// Puts the text in double quotes between the two parts: "game room ", a name R1 and " has been
// created" give: game room "R1" has been created.
room::Text quoted(const char* before, const room::Text& text, const char* after = "") {
  return room::Widen(before) + room::Text(L"\"") + text + room::Text(L"\"") + room::Widen(after);
}

}  // namespace

// ---- text sinks ----------------------------------------------------------------------------------

void OutputListener::debugReturn(const room::Text& text) {
  char narrow[512];
  room::Narrow(text, narrow, sizeof narrow);
  // The text goes through %s because it may hold percent signs of its own.
  qxcrt::printf("%s\n", narrow);
}

// A written piece becomes a whole log line, so one line cannot be built from several writes.
void StdOutputListener::write(const room::Text& text) { writeLine(text); }

void StdOutputListener::writeLine(const room::Text& text) {
  char narrow[kNarrowText];
  room::Narrow(text, narrow, sizeof narrow);
  // The player number is read as the line is written, so the lines of roomResult already carry the
  // number it has just stored.
  LogPrint(kSessionLogChannel, "[%i] %s", GetLocalPlayerNr(), narrow);
}

// ---- NetworkLogic --------------------------------------------------------------------------------

NetworkLogic::NetworkLogic(OutputListener* output, const room::Text& applicationVersion)
    : client_(*this, applicationId(), applicationVersion, kClientText), output_(output) {
  roomName_.clear();
  logger_.setListener(this);
  logger_.setDebugOutputLevel(room::kDebugInfo);
  listeners_.reserve(kListenerStep);
  // No listener can be registered yet, so this only stores the state. In DISCONNECTED Run just
  // services the client; the state must be turned to INITIALIZED before a connect happens.
  SetState(DISCONNECTED);
}

NetworkLogic::~NetworkLogic() {
  client_.disconnect();
  // Null only frees the copied filter, a raw pointer that nothing else releases.
  SetFilter(nullptr);
}

void NetworkLogic::SetState(NetworkLogicState state) {
  state_ = state;
  // Listeners run inside the caller with state_ already changed. One must not add another listener
  // from here, since that can move the list under this loop.
  for (NetworkLogicListener* l : listeners_) l->stateUpdate(state);
}

// The pointer is kept but not owned, and there is no way to take it out again, so a listener must
// stay alive as long as states can change.
void NetworkLogic::AddListener(NetworkLogicListener* listener) {
  if (listeners_.size() == listeners_.capacity()) listeners_.reserve(listeners_.size() + kListenerStep);
  listeners_.push_back(listener);
}

// The old copy is freed before the new text is read, so the argument must not point into the
// stored filter.
void NetworkLogic::SetFilter(const char* filter) {
  qxcrt::free(filter_);
  filter_ = filter ? qxcrt::strdup(filter) : nullptr;
}

void NetworkLogic::writeLine(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  // Cuts the text at 511 characters and always terminates it; the log sink then shortens it
  // further.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (output_) output_->writeLine(room::Widen(text));
}

namespace {

// The player's store user as rooms name lobbies (16 hexadecimal digits), or empty when unknown.
room::Text sessionUserName() {
  const uint64_t id = GetPlayerId64();
  if (id == 0) return room::Text();
  // Sixteen digits and the terminator. Zero padding keeps the width fixed: id 0x1a2b gives
  // 0000000000001a2b.
  char text[17];
  std::snprintf(text, sizeof text, "%016" PRIx64, id);
  return room::Widen(text);
}

// The store session's ticket as the extension holds it now (empty without the store).
room::Bytes sessionTicket() {
  const auto* bytes = static_cast<const uint8_t*>(VantletGetAuthTicket());
  const uint32_t size = VantletGetAuthTicketSize();
  room::Bytes ticket;
  // Connect and regreetFor both take the ticket from here, so an overlong one is cut the same way
  // when it is sent and when it is compared.
  if (bytes && size > 0) ticket.assign(bytes, bytes + (size < room::kMaxTicketBytes ? size : room::kMaxTicketBytes));
  return ticket;
}

}  // namespace

// Returns true when a new connection was started, and the caller must then issue nothing in this
// step. The test compares the name and ticket the client holds from the last Connect with those
// the store gives now.
bool NetworkLogic::regreetFor(NetworkLogicInput input) {
  // A create without a room name makes a random room, so it goes ahead on the old hello, as a
  // random join does.
  const bool named = (input == INPUT_CREATE_GAME && !roomName_.empty()) || input == INPUT_JOIN_SPECIFIC_GAME;
  if (!named || (client_.getUserName() == sessionUserName() && client_.getTicket() == sessionTicket())) return false;
  writeLine("saying hello again as the store's user");
  // Held before Connect sets CONNECTING: disconnectReturn takes that state together with a held
  // request as the close made for this hello, and leaves the state alone.
  regreetInput_ = input;
  client_.disconnect();
  Connect();
  return true;
}

void NetworkLogic::DropHeldRequest() { regreetInput_ = INPUT_NONE; }

void NetworkLogic::Connect() {
  // Name and ticket are read anew for each connection and must be set before connect(), as the
  // hello carries them.
  client_.setUserName(sessionUserName());
  const room::Bytes ticket = sessionTicket();
  client_.setTicket(ticket.data(), ticket.size());
  const char* address = GetSessionServerAddress();
  // An empty address leaves the choice of server to the client.
  if (address[0] != '\0') {
    if (output_) output_->writeLine(quoted("Connecting to ", room::Widen(address)));
    client_.connect(room::Widen(address));
  } else {
    writeLine("Connecting to master sever");
    client_.connect();
  }
  SetState(CONNECTING);
}

void NetworkLogic::Run() {
  NetworkLogicInput input = input_;
  switch (state_) {
    case INITIALIZED:
      // The state stays INITIALIZED until the clock reaches the retry time. Zero, the value at the
      // start and after a welcome, lets the connect go at once.
      if (QxCrtClockMs() < retryAtMs_) break;
      Connect();
      SetState(CONNECTING);
      writeLine("connecting");
      break;
    case CONNECTED:
      // A fresh input wins over the held one. The held one is cleared either way, before
      // regreetFor, which may hold the request again if the user or ticket has changed once more.
      if (input == INPUT_NONE) input = regreetInput_;
      regreetInput_ = INPUT_NONE;
      if (regreetFor(input)) break;
      if (input == INPUT_CREATE_GAME) {
        if (!roomName_.empty()) CreateNamedRoom();
        else CreateRandomRoom();
      } else if (input == INPUT_JOIN_RANDOM_GAME) {
        JoinRandomRoom();
        // JoinRandomRoom leaves the state to its caller, unlike the two create functions. JOINING
        // keeps the next Run from issuing a second request; roomResult ends it.
        SetState(JOINING);
        writeLine("joining random game");
      } else if (input == INPUT_JOIN_SPECIFIC_GAME) {
        client_.opJoinRoom(roomName_);
        SetState(JOINING);
        writeLine("joining specific game");
      }
      break;
    case JOINED:
      if (input == INPUT_LEAVE_GAME) {
        client_.opLeaveRoom();
        SetState(LEAVING);
        // Writes an empty line; an empty format string would draw a compiler warning on a
        // printf-checked function.
        writeLine("%s", "");
        writeLine("leaving game room");
      }
      break;
    case LEFT:
      // LEFT lasts from the callback to the next step, so code polling between steps can see that
      // the room was left.
      SetState(CONNECTED);
      break;
    case NETWORKDROPPED:
      SetState(INITIALIZED);
      writeLine("Network went away, try connecting again.");
      break;
    default:
      break;
  }
  // Cleared whether it was used or not: a create asked for while CONNECTING is lost, not queued.
  // Clearing before service() lets an input set from a callback survive until the next Run.
  input_ = INPUT_NONE;
  client_.service(true);
}

void NetworkLogic::CreateNamedRoom() {
  room::Hashtable properties;
  // A named room carries plain 6 even when a filter is set; only the random rooms tell filtered
  // from unfiltered.
  properties.put(L"PROTOCOL", room::Value(L"6"));
  const room::TextList listed = {room::Text(L"PROTOCOL")};
  client_.opCreateRoom(roomName_, false, true, 2, properties, listed);
  SetState(JOINING);
  if (output_) output_->writeLine(quoted("creating named room game ", roomName_));
}

void NetworkLogic::CreateRandomRoom() {
  room::Hashtable properties;
  room::TextList listed;
  // Must agree with what JoinRandomRoom expects: with a filter both sides use 6F and the FILTER
  // text, without one plain 6.
  properties.put(L"PROTOCOL", room::Value(filter_ ? L"6F" : L"6"));
  listed.push_back(L"PROTOCOL");
  // Lists the criterion and its two neighbours, each with the value 1: a criterion of 5 gives
  // MATCHMAKINGCRITERIA4, MATCHMAKINGCRITERIA5 and MATCHMAKINGCRITERIA6.
  for (int32_t c = MatchmakingCriterion - 1; c <= MatchmakingCriterion + 1; ++c) {
    char name[48];
    std::snprintf(name, sizeof name, "MATCHMAKINGCRITERIA%d", c);
    properties.put(room::Widen(name), room::Value(int32_t{1}));
    listed.push_back(room::Widen(name));
  }
  if (filter_) {
    properties.put(L"FILTER", room::Value(room::Widen(filter_)));
    listed.push_back(L"FILTER");
  }
  // The room is asked for without a name; roomResult later logs the one the client reports.
  client_.opCreateRoom(room::Text(), true, true, 2, properties, listed);
  SetState(JOINING);
  if (output_) output_->writeLine(quoted("creating random game ", room::Text()));
}

void NetworkLogic::JoinRandomRoom() {
  room::Hashtable expected;
  expected.put(L"PROTOCOL", room::Value(filter_ ? L"6F" : L"6"));
  if (filter_) expected.put(L"FILTER", room::Value(room::Widen(filter_)));
  client_.opJoinRandomRoom(expected, 0);
}

void NetworkLogic::SendEvent(room::Hashtable table) {
  const room::Value* name = table.getValue(L"event");
  if (name) {
    char narrow[kNarrowText] = {};
    // The name serves the log line only. One that is not text is logged as empty, and the event is
    // raised in every case.
    if (name->type() == room::ValueType::Text) room::Narrow(name->text(), narrow, sizeof narrow);
    LogPrint(kSessionLogChannel, "[%i] Sending event : %s", GetLocalPlayerNr(), narrow);
  } else {
    LogPrint(kSessionLogChannel, "[%i] Sending event <<unknown>>", GetLocalPlayerNr());
  }
  client_.opRaiseEvent(true, table, kEventCode, 0, 0, 0);
}

// ---- callbacks -----------------------------------------------------------------------------------

void NetworkLogic::debugReturn(int level, const room::Text& text) { OnDebugMessage(text); }
void NetworkLogic::OnDebugMessage(const room::Text& text) { DebugReturnToOutput(text); }
void NetworkLogic::DebugReturnToOutput(const room::Text& text) {
  if (output_) output_->debugReturn(text);
}

void NetworkLogic::noteConnectFailed() {
  // From zero the waits run 1000, 2000, 4000 and then stay at 4000, because doubling 4000 gives
  // 8000, which is over the limit.
  retryWaitMs_ = retryWaitMs_ == 0 ? kRetryFirstMs : retryWaitMs_ * 2 > kRetryMostMs ? kRetryMostMs : retryWaitMs_ * 2;
  retryAtMs_ = QxCrtClockMs() + retryWaitMs_;
}

void NetworkLogic::connectionErrorReturn(int errorCode) {
  // Only a connect that never brought a welcome waits before the next; a lost link is tried again
  // at once, and waits only if that try fails.
  if (state_ == CONNECTING) noteConnectFailed();
  ++linkFailures_;
  int32_t count = 0;
  // Write logs this failure in full, Count logs it with the number held back, and any other step
  // logs nothing. The state change below happens regardless.
  const LogRepeatStep step = LogRepeatNext(connectionErrors_, qxcrt::time(nullptr), &count);
  const bool write = step == LogRepeatStep::Write;
  if (write) {
    logger_.log(room::kDebugErrors, "code: %d", errorCode);
    writeLine("connection failed with error %d", errorCode);
  } else if (step == LogRepeatStep::Count) {
    writeLine("connection failed with error %d (%i more failures in the last minute)", errorCode, count);
  }
  // These two codes count as recoverable: later steps go through INITIALIZED to a new connect. Any
  // other code ends in DISCONNECTED, which Run does not leave by itself.
  if (errorCode == 1040 || errorCode == 1041) {
    SetState(NETWORKDROPPED);
    if (write) writeLine("Going to attempt reconnect.");
  } else {
    SetState(DISCONNECTED);
    if (write) writeLine("Unexpectd error, killing main connection.");
  }
}

// This and the next two callbacks only report. The state stays as it is, so a request under way
// still waits for its own result.
void NetworkLogic::clientErrorReturn(int errorCode) {
  logger_.log(room::kDebugErrors, "code: %d", errorCode);
  writeLine("received error %d from client", errorCode);
}

void NetworkLogic::warningReturn(int warningCode) {
  logger_.log(room::kDebugWarnings, "code: %d", warningCode);
  writeLine("received warning %d from client", warningCode);
}

void NetworkLogic::serverErrorReturn(int errorCode) {
  logger_.log(room::kDebugErrors, "code: %d", errorCode);
  writeLine("received error %d from server", errorCode);
}

void NetworkLogic::joinRoomEventAction(int playerNr, const room::Player& player) {
  char name[kNarrowText];
  // The shortened name is also the one AddPlayer receives.
  room::Narrow(player.getName(), name, sizeof name);
  writeLine("%s", "");
  writeLine("player %d %s has joined the game", playerNr, name);
  AddPlayer(playerNr, name);
}

void NetworkLogic::leaveRoomEventAction(int playerNr) {
  writeLine("%s", "");
  writeLine("player %d has left the game", playerNr);
  RemovePlayer(playerNr);
}

void NetworkLogic::customEventAction(int playerNr, uint8_t eventCode, const room::Hashtable& content) {
  // Events are not filtered by code here; those other than kEventCode are passed on too.
  OnNetworkEvent(playerNr, content, eventCode);
}

void NetworkLogic::connectReturn(int errorCode, const room::Text& errorString) {
  if (errorCode != 0) {
    logger_.log(room::kDebugErrors, errorString);
    // A request held for this hello goes with it: a later connection must not carry it out.
    regreetInput_ = INPUT_NONE;
    noteConnectFailed();
    ++linkFailures_;
    // The state waits here for disconnectReturn, which moves it to DISCONNECTED. The wait noted
    // above then applies to the next connect.
    SetState(DISCONNECTING);
    return;
  }
  retryWaitMs_ = 0;
  retryAtMs_ = 0;
  relayKeepsLinksAlive_ = client_.getRelayVersion() >= room::kKeepAliveVersion;
  SetState(CONNECTED);
  LogRepeatEnd(connectionErrors_);
  writeLine("connected");
}

void NetworkLogic::disconnectReturn() {
  // A dropped connection is retried, not closed; one closed for a new hello is connecting again.
  if (state_ == NETWORKDROPPED || (state_ == CONNECTING && regreetInput_ != INPUT_NONE)) return;
  SetState(DISCONNECTED);
  writeLine("disconnected");
}

void NetworkLogic::roomResult(const char* operation, int localPlayerNr, int errorCode, const room::Text& errorString,
                              const char* success) {
  // Stored before the error check, so a failed request replaces the number as well.
  SetLocalPlayerNr(localPlayerNr);
  if (errorCode != 0) {
    logger_.log(room::kDebugErrors, errorString);
    if (output_) output_->writeLine(room::Widen(operation) + room::Widen("() failed: ") + errorString);
    // Back to CONNECTED, where a new create or join can be asked for.
    SetState(CONNECTED);
    return;
  }
  logger_.log(room::kDebugInfo, "localPlayerNr: %d", localPlayerNr);
  if (output_) output_->writeLine(quoted("game room ", client_.getCurrentRoomName(), success));
  writeLine("regularly sending dummy events now");
  SetState(JOINED);
}

void NetworkLogic::createRoomReturn(int localPlayerNr, const room::Hashtable&, const room::Hashtable&, int errorCode,
                                    const room::Text& errorString) {
  roomResult("opCreateRoom", localPlayerNr, errorCode, errorString, " has been created");
}

void NetworkLogic::joinRoomReturn(int localPlayerNr, const room::Hashtable&, const room::Hashtable&, int errorCode,
                                  const room::Text& errorString) {
  roomResult("opJoinRoom", localPlayerNr, errorCode, errorString, " has been successfully joined");
}

void NetworkLogic::joinRandomRoomReturn(int localPlayerNr, const room::Hashtable&, const room::Hashtable&,
                                        int errorCode, const room::Text& errorString) {
  roomResult("opJoinRandomRoom", localPlayerNr, errorCode, errorString, " has been successfully joined");
}

void NetworkLogic::leaveRoomReturn(int errorCode, const room::Text& errorString) {
  if (errorCode != 0) {
    if (output_) output_->writeLine(room::Widen("opLeaveRoom() failed: ") + errorString);
    // A failed leave does not return to JOINED: the connection is treated as closing.
    SetState(DISCONNECTING);
    return;
  }
  SetState(LEFT);
  writeLine("game room has been successfully left");
}

void NetworkLogic::gotQueuedReturn() { logger_.log(room::kDebugInfo, "%s", "gotQueuedReturn"); }
void NetworkLogic::joinLobbyReturn() { writeLine("joined lobby"); }
void NetworkLogic::leaveLobbyReturn() { writeLine("left lobby"); }

// ---- StdUI ---------------------------------------------------------------------------------------

StdUI::StdUI() : logic_(&output_, room::Text(L"1.0")) {}
