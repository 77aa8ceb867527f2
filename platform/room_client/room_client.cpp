/*
 * Drives one connection to a room relay, over a non-blocking TCP socket or an in-process hub, and
 * queues its outcomes as notices for the listener. Requests become frames that send() encodes and
 * either queues in out_ or hands straight to the hub. service() calls pump() to move bytes and cut
 * the input into frames, lets judgeSilence() decide whether the link still lives, then dispatches
 * the notices. link_ goes from Closed through Connecting and Greeting to Ready; the in-memory
 * network passes Connecting at once. Ready is set when the welcome is dispatched, not when it is
 * read, so room requests fail until then.
 */
#include "room_client/room_client.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qxcrt/qxcrt.h"
#include "qxcrt/sockets.h"
#include "qxcrt/zyr_api.h"

namespace room {

namespace {

MemoryNetwork* g_memoryNetwork = nullptr;

constexpr size_t kReadChunk = 4096;
constexpr int kSettingSize = 256;  // the configuration hands out at most 255 characters

// "host:port" or "host" into an IPv4 address and port (network order). False for anything else.
bool resolve(const char* address, uint32_t* ip, uint16_t* port) {
  char host[kSettingSize];
  std::snprintf(host, sizeof host, "%s", address);
  long number = kDefaultRelayPort;
  if (char* colon = std::strrchr(host, ':')) {
    *colon = '\0';
    const char* digits = colon + 1;
    // Checked before strtol, which would accept a sign, leading blanks or trailing text. "relay:"
    // fails here; "relay:70000" has five digits, so it passes here and fails the range test below.
    if (*digits == '\0' || std::strspn(digits, "0123456789") != std::strlen(digits) || std::strlen(digits) > 5)
      return false;
    number = std::strtol(digits, nullptr, 10);
    if (number < 1 || number > 65535) return false;
  }
  if (host[0] == '\0') return false;
  qxcrt::in_addr in{};
  if (qxcrt::inet_aton(host, &in)) {
    *ip = in.s_addr;
  } else {
    qxcrt::hostent* entry = qxcrt::gethostbyname(host);
    if (!entry || !entry->h_addr_list || !entry->h_addr_list[0]) return false;
    std::memcpy(ip, entry->h_addr_list[0], 4);
  }
  *port = qxcrt::htons(static_cast<uint16_t>(number));
  return true;
}

void callRoomResult(Listener& l, Operation operation, const Frame& f) {
  static const Hashtable kNoPlayerProperties;
  switch (operation) {
    case Operation::CreateRoom:
      return l.createRoomReturn(f.number, f.table, kNoPlayerProperties, f.error, f.text);
    case Operation::JoinRoom:
      return l.joinRoomReturn(f.number, f.table, kNoPlayerProperties, f.error, f.text);
    case Operation::JoinRandomRoom:
      return l.joinRandomRoomReturn(f.number, f.table, kNoPlayerProperties, f.error, f.text);
    case Operation::LeaveRoom:
      return l.leaveRoomReturn(f.error, f.text);
  }
}

}  // namespace

void Logger::log(int level, const Text& text) {
  if (listener_ && level <= level_) listener_->debugReturn(level, text);
}

void Logger::log(int level, const char* format, ...) {
  if (!listener_ || level > level_) return;
  char buffer[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  listener_->debugReturn(level, Widen(buffer));
}

// The client is not told directly: its next pump() finds the connection gone from the hub and
// reports kConnectionLost. An id of 0 means there is no such player.
bool MemoryNetwork::drop(const Text& roomName, int32_t playerNr) {
  const uint32_t id = hub.findPlayer(roomName, playerNr);
  if (id == 0) return false;
  hub.close(id);
  return true;
}

// The pointer is kept, not owned. start() copies it into the client, so switching networks leaves
// running connections where they are, and a network must outlive the clients connected to it.
void UseMemoryNetwork(MemoryNetwork* network) { g_memoryNetwork = network; }

Client::Client(Listener& listener, const Text& applicationId, const Text& applicationVersion, const Text& clientText,
               int connectionProtocol)
    : listener_(listener),
      applicationId_(applicationId),
      applicationVersion_(applicationVersion),
      clientText_(clientText) {}

Client::~Client() { closeTransport(); }

void Client::setTicket(const uint8_t* ticket, size_t size) {
  ticket_.assign(ticket, ticket + (ticket ? (size < kMaxTicketBytes ? size : kMaxTicketBytes) : 0));
}

bool Client::connect() {
  char address[kSettingSize] = {};
  if (zyrConfigGetString("ZYR", "RoomRelay", address) != 0 || address[0] == '\0')
    std::snprintf(address, sizeof address, "%s", kDefaultRelay);
  return start(address);
}

bool Client::connect(const Text& address) {
  char narrow[kSettingSize];
  // An equal size is already too long, as the terminator needs a place: 255 characters fit, 256 do
  // not. No transport was opened, so the notices are queued here, in the order lost() uses.
  if (address.size() >= sizeof narrow) {
    if (link_ != Link::Closed) return false;
    debug("the relay address is too long");
    notices_.push_back({Notice::ConnectionError, kConnectFailed, {}});
    notices_.push_back({Notice::Disconnected, 0, {}});
    return true;
  }
  Narrow(address, narrow, sizeof narrow);
  return start(narrow);
}

bool Client::start(const char* address) {
  if (link_ != Link::Closed) return false;
  // Bytes left from an earlier connection would be read as the start of this one's first frame.
  // notices_ is kept, so a disconnectReturn still waiting is delivered.
  in_.clear();
  out_.clear();
  currentRoom_.clear();
  localNr_ = -1;
  Frame hello;
  hello.kind = FrameKind::Hello;
  hello.version = kProtocolVersion;
  hello.name = clientText_;
  hello.text = userName_;
  hello.ticket = ticket_;
  link_ = Link::Connecting;
  relayVersion_ = kFirstProtocolVersion;
  silentMs_ = 0;

  if (g_memoryNetwork) {
    memory_ = g_memoryNetwork;
    memoryId_ = memory_->hub.open();
    if (memoryId_ == 0) {
      lost(kConnectFailed);
      return true;
    }
    // Set before send(), because the hub may refuse the hello at once and lost() then puts link_
    // back to Closed; setting it afterwards would mark a dead link as alive.
    link_ = Link::Greeting;
    send(hello);
    return true;
  }

  uint32_t ip = 0;
  uint16_t port = 0;
  if (!resolve(address, &ip, &port)) {
    char text[kSettingSize + 64];
    std::snprintf(text, sizeof text, "cannot use the relay address \"%s\"", address);
    debug(text);
    lost(kConnectFailed);
    return true;
  }
  fd_ = qxcrt::socket(2, 1, 6);
  int32_t nonBlocking = 1;
  if (fd_ < 0 || qxcrt::ioctl(fd_, 1, &nonBlocking) != 0) {
    lost(kConnectFailed);
    return true;
  }
  qxcrt::sockaddr_in target{};
  target.sin_family = 2;
  target.sin_port = port;
  target.sin_addr.s_addr = ip;
  // EINPROGRESS is the usual answer of a non-blocking connect; pump() later finds out whether it
  // succeeded.
  if (qxcrt::connect(fd_, reinterpret_cast<const qxcrt::sockaddr*>(&target), sizeof target) != 0 &&
      QxCrtErrno() != EINPROGRESS) {
    lost(kConnectFailed);
    return true;
  }
  // Without an in-memory network this only queues the hello in out_; pump() sends it once the
  // socket is connected.
  send(hello);
  return true;
}

void Client::closeTransport() {
  if (memory_ && memoryId_) memory_->hub.close(memoryId_);
  memory_ = nullptr;
  memoryId_ = 0;
  if (fd_ >= 0) QxCrtSocketClose(fd_);
  fd_ = -1;
  link_ = Link::Closed;
  out_.clear();
}

void Client::debug(const char* text) {
  Notice n{Notice::Debug, kDebugErrors, {}};
  n.frame.text = Widen(text);
  notices_.push_back(n);
}

// Adds its two notices behind those already queued, so frames received before the loss are still
// dispatched first.
void Client::lost(int32_t code) {
  closeTransport();
  currentRoom_.clear();
  notices_.push_back({Notice::ConnectionError, code, {}});
  notices_.push_back({Notice::Disconnected, 0, {}});
}

void Client::disconnect() {
  if (link_ == Link::Closed) return;
  closeTransport();
  currentRoom_.clear();
  notices_.push_back({Notice::Disconnected, 0, {}});
}

bool Client::send(const Frame& frame) {
  Bytes encoded;
  const char* why = nullptr;
  if (!EncodeFrame(frame, &encoded, &why)) {
    debug(why);
    notices_.push_back({Notice::ClientError, kEncodeFailed, {}});
    return false;
  }
  lastSentMs_ = QxCrtClockMs();
  // Direct delivery needs an empty out_: frames held back while the network was silent must reach
  // the hub before this one, so it joins the queue behind them until flushToHub() has run.
  if (memory_ && !memory_->silent && out_.empty()) {
    // The hub reads the body exactly as the relay would read it from a socket.
    if (!memory_->hub.receive(memoryId_, encoded.data() + 4, encoded.size() - 4, &why)) {
      debug(why);
      lost(kConnectionLost);
      return false;
    }
    return true;
  }
  out_.insert(out_.end(), encoded.begin(), encoded.end());
  return true;
}

// out_ holds whole encoded frames one after another, so the splitter used for socket input
// recovers each body the hub expects. pump() runs this before it takes new input.
bool Client::flushToHub() {
  FrameStream held;
  held.feed(out_.data(), out_.size());
  out_.clear();
  Bytes body;
  const char* why = nullptr;
  while (held.next(&body, &why) == FrameStream::Result::Frame) {
    if (!memory_->hub.receive(memoryId_, body.data(), body.size(), &why)) {
      debug(why);
      lost(kConnectionLost);
      return false;
    }
  }
  return true;
}

// Builds the result frame the relay would have sent, so a local failure takes the same path
// through dispatchFrame() to the operation's own callback.
void Client::localFailure(Operation operation, int32_t code, const char* text) {
  Notice n{Notice::Incoming, 0, {}};
  n.frame.kind = FrameKind::OperationResult;
  n.frame.operation = static_cast<uint8_t>(operation);
  n.frame.error = code;
  n.frame.text = Widen(text);
  notices_.push_back(n);
}

// False means the request was not sent, yet its result callback still comes. Content that cannot
// be encoded gives both a clientErrorReturn, queued by send(), and the failed result after it.
bool Client::roomRequest(const Frame& frame, Operation operation) {
  if (link_ != Link::Ready) {
    localFailure(operation, kHubNotAllowed, "not connected to the relay");
    return false;
  }
  if (!send(frame)) {
    localFailure(operation, kEncodeFailed, "the request cannot be sent");
    return false;
  }
  return true;
}

bool Client::opCreateRoom(const Text& gameID, bool isVisible, bool isOpen, uint8_t maxPlayers,
                          const Hashtable& customRoomProperties, const TextList& propsListedInLobby) {
  Frame f;
  f.kind = FrameKind::CreateRoom;
  f.name = gameID;
  f.flags = static_cast<uint8_t>((isVisible ? kRoomVisible : 0) | (isOpen ? kRoomOpen : 0));
  f.maxPlayers = maxPlayers;
  f.table = customRoomProperties;
  f.names = propsListedInLobby;
  return roomRequest(f, Operation::CreateRoom);
}

bool Client::opJoinRoom(const Text& gameID) {
  Frame f;
  f.kind = FrameKind::JoinRoom;
  f.name = gameID;
  return roomRequest(f, Operation::JoinRoom);
}

bool Client::opJoinRandomRoom(const Hashtable& customRoomProperties, uint8_t maxPlayers) {
  Frame f;
  f.kind = FrameKind::JoinRandomRoom;
  f.table = customRoomProperties;
  f.maxPlayers = maxPlayers;
  return roomRequest(f, Operation::JoinRandomRoom);
}

bool Client::opLeaveRoom() {
  Frame f;
  f.kind = FrameKind::LeaveRoom;
  return roomRequest(f, Operation::LeaveRoom);
}

bool Client::opRaiseEvent(bool reliable, const Hashtable& parameters, uint8_t eventCode, uint8_t channelID,
                          int eventCaching, int receiverGroup) {
  // Unlike the room operations, this fails without a callback when the link is not ready: the
  // return value is the only sign.
  if (link_ != Link::Ready) return false;
  Frame f;
  f.kind = FrameKind::RaiseEvent;
  f.flags = reliable ? kEventReliable : 0;
  f.code = eventCode;
  f.channel = channelID;
  f.table = parameters;
  return send(f);
}

// Moves bytes between the transport and the client: sends what is queued, reads what has come,
// and cuts it into frames. A closed stream or a malformed frame ends the connection after the
// frames before it.
bool Client::pump() {
  bool heard = false;
  if (memory_) {
    if (memory_->silent) return false;
    if (!out_.empty() && !flushToHub()) return false;
    Bytes incoming;
    memory_->hub.take(memoryId_, &incoming);
    heard = !incoming.empty();
    in_.feed(incoming.data(), incoming.size());
  } else if (fd_ >= 0) {
    if (link_ == Link::Connecting) {
      qxcrt::pollfd entry{fd_, qxcrt::QXCRT_POLLOUT, 0};
      if (qxcrt::poll(&entry, 1, 0) <= 0) return false;
      int32_t error = 0;
      qxcrt::socklen_t length = sizeof error;
      // Writable says only that the connect attempt has ended; the socket's pending error says
      // whether it failed.
      qxcrt::getsockopt(fd_, 1, 4, &error, &length);
      if (error != 0) {
        lost(kConnectFailed);
        return false;
      }
      link_ = Link::Greeting;
    }
    while (!out_.empty()) {
      const ssize_t sent = qxcrt::send(fd_, out_.data(), out_.size(), 0);
      if (sent <= 0) {
        if (sent < 0 && QxCrtErrno() == EAGAIN) break;
        lost(kConnectionLost);
        return false;
      }
      // The socket may take only part of the queue: of 100 bytes with 60 sent, the last 40 are
      // tried again, now or, after EAGAIN, in the next service().
      out_.erase(out_.begin(), out_.begin() + sent);
    }
    bool ended = false;
    uint8_t chunk[kReadChunk];
    for (;;) {
      const ssize_t got = qxcrt::recv(fd_, chunk, sizeof chunk, 0);
      if (got > 0) {
        heard = true;
        in_.feed(chunk, static_cast<size_t>(got));
        continue;
      }
      ended = got == 0 || QxCrtErrno() != EAGAIN;
      break;
    }
    if (ended) link_ = Link::Closed;  // the frames that came before the end are still delivered
  }
  Bytes body;
  const char* why = nullptr;
  for (;;) {
    const FrameStream::Result r = in_.next(&body, &why);
    if (r == FrameStream::Result::More) break;
    Notice n{Notice::Incoming, 0, {}};
    if (r == FrameStream::Result::Frame && DecodeFrame(body.data(), body.size(), &n.frame, &why) &&
        static_cast<uint8_t>(n.frame.kind) >= static_cast<uint8_t>(FrameKind::Welcome)) {
      notices_.push_back(n);
      continue;
    }
    debug(why ? why : "the relay sent a frame only clients send");
    lost(kConnectionLost);
    return heard;
  }
  // An open fd_ with link_ Closed is the mark set above for a stream that ended. In memory the hub
  // is asked instead, as it can close a connection without the client's doing.
  if (memory_ ? !memory_->hub.isOpen(memoryId_) : (fd_ >= 0 && link_ == Link::Closed)) lost(kConnectionLost);
  return heard;
}

// The relay is judged silent only over time this client was serviced, after what had come was read.
void Client::judgeSilence(bool heard, int64_t gap, int64_t now) {
  if (link_ == Link::Closed) {
    silentMs_ = 0;
    return;
  }
  // Anything heard starts the count again, and a clock that stepped back adds nothing. With 800 ms
  // counted, a quiet gap of 16 ms, if below the cap, gives 816.
  silentMs_ = heard ? 0 : silentMs_ + (gap < 0 ? 0 : gap < kPolledGapMs ? gap : kPolledGapMs);
  const bool ready = link_ == Link::Ready;
  // A relay of the first version answers no keep-alive: its silence is that of an empty room.
  if (ready && relayVersion_ < kKeepAliveVersion) return;
  if (silentMs_ >= kLinkSilenceMs) {
    char text[96];
    std::snprintf(text, sizeof text, "no word from the relay for %lld s: the link is lost",
                  static_cast<long long>(silentMs_ / 1000));
    debug(text);
    lost(ready ? kConnectionLost : kConnectFailed);
    return;
  }
  // Sending alone tells the relay this link lives, but only an answer tells this client: a client
  // that talks into a room nobody else is in hears nothing back, so it asks once a second then too.
  const bool quietOut = now - lastSentMs_ >= kKeepAliveSendMs;
  // The second test spaces the requests: without it, a link that stays silent would get a
  // keep-alive at every service() call.
  const bool quietIn = silentMs_ >= kKeepAliveSendMs && now - lastKeepAliveMs_ >= kKeepAliveSendMs;
  if (ready && (quietOut || quietIn)) {
    Frame keepAlive;
    keepAlive.kind = FrameKind::KeepAlive;
    if (send(keepAlive)) lastKeepAliveMs_ = now;
  }
}

void Client::dispatchFrame(const Frame& f) {
  switch (f.kind) {
    case FrameKind::Welcome:
      // A welcome read just before the connection ended changes nothing: the loss follows it.
      if (link_ != Link::Greeting) return;
      if (f.error == 0) {
        // The state changes before the callback, so a listener can make room requests from inside
        // connectReturn.
        link_ = Link::Ready;
        relayVersion_ = f.version;
        return listener_.connectReturn(0, f.text);
      }
      closeTransport();
      listener_.connectReturn(f.error, f.text);
      return listener_.disconnectReturn();
    case FrameKind::OperationResult: {
      const auto operation = static_cast<Operation>(f.operation);
      // A failed result leaves the room state alone, and so does one dispatched after the link was
      // lost; the callback is attempted in either case.
      if (f.error == 0 && link_ == Link::Ready) {
        if (operation == Operation::LeaveRoom) {
          currentRoom_.clear();
          localNr_ = -1;
        } else {
          currentRoom_ = f.name;
          localNr_ = f.number;
        }
      }
      return callRoomResult(listener_, operation, f);
    }
    case FrameKind::PlayerJoined:
      return listener_.joinRoomEventAction(f.number, Player{f.number, f.name});
    case FrameKind::PlayerLeft:
      return listener_.leaveRoomEventAction(f.number);
    case FrameKind::Event:
      return listener_.customEventAction(f.number, f.code, f.table);
    case FrameKind::RoomList:
      rooms_ = f.rooms;
      roomNames_.clear();
      for (const RoomSummary& r : rooms_) roomNames_.push_back(r.name);
      return listener_.onRoomListUpdate();
    case FrameKind::ServerError:
      return listener_.serverErrorReturn(f.error);
    // KeepAliveAnswer ends here; its work was done when pump() reported that something was heard.
    default:
      return;
  }
}

void Client::dispatch(const Notice& n) {
  switch (n.kind) {
    case Notice::Incoming: return dispatchFrame(n.frame);
    case Notice::ConnectionError: return listener_.connectionErrorReturn(n.code);
    case Notice::ClientError: return listener_.clientErrorReturn(n.code);
    case Notice::Disconnected: return listener_.disconnectReturn();
    case Notice::Debug: return listener_.debugReturn(n.code, n.frame.text);
  }
}

void Client::service(bool dispatchIncomingCommands) {
  const int64_t clock = QxCrtClockMs();
  const int64_t gap = lastServiceMs_ < 0 ? 0 : clock - lastServiceMs_;
  lastServiceMs_ = clock;
  judgeSilence(pump(), gap, clock);
  // Notices keep collecting until a call that dispatches; a welcome waiting among them leaves
  // link_ in Greeting meanwhile.
  if (!dispatchIncomingCommands) return;
  // A callback may make requests or disconnect; what it adds waits for the next service().
  Vec<Notice> now;
  // The loop needs its own list, since callbacks push into notices_ and could move the elements
  // being walked.
  now.swap(notices_);
  for (const Notice& n : now) dispatch(n);
}

}  // namespace room
