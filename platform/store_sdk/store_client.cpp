// The store client library: each call is one request and one reply over the loopback connection
// to the store service; records wait at the service until SteamAPI_RunCallbacks asks for them.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "store_api.h"
#include "store_wire.h"

namespace {

// A loopback service answers in well under a millisecond; a reply later than this means it has
// stalled (or this machine is too loaded to play), and the game's frame must not wait longer for
// it: the link is dropped and made again. Only the calls that hand their answer back at once wait
// so (a lobby's member count or data, a ticket); the poll of every frame waits less (below).
constexpr int kReplyTimeoutMs = 100;
// The poll of each frame waits this long for its reply, which on loopback comes in well under a
// millisecond, so that a frame gets what the service held for it; a later reply (a loaded machine,
// a stalled service) is taken by a later frame, and only one that has not come within
// kHelloTimeoutMs loses the link. So a busy machine's late reply costs no link, and a stall holds
// one frame this long, not every frame.
constexpr int kPollWaitMs = 30;
// The hello at SteamAPI_Init: the game waits for it once, at its start, before its first frame.
constexpr int kInitReplyTimeoutMs = 3000;
// A new link's hello, and each frame's poll, are awaited across frames, this long at most before
// the attempt counts as failed (the link lost).
constexpr int64_t kHelloTimeoutMs = 3000;
// The waits between attempts to make the link again: from the first, doubled after each failed
// attempt up to the last, so a service that is gone for good costs one connect every 30 s.
constexpr int64_t kFirstRetryMs = 1000;
constexpr int64_t kLastRetryMs = 30000;
// Call handles the client makes itself, for calls it fails at once; the service's count up from 1.
constexpr uint64_t kLocalCall = uint64_t{1} << 63;
// What a call result of a lost link carries: "no connection" for a creation, "error" for an entry.
constexpr uint32_t kResultNoConnection = 3;
constexpr uint32_t kEnterError = 5;
constexpr uint64_t kDefaultUser = 0x0110000100000001ull;

// The link to the service: Up answers calls; while it is down the client connects again without
// blocking (Connecting), says hello and awaits the reply across frames (Greeting), or waits for its
// next attempt (Waiting).
enum class Link { Off, Up, Waiting, Connecting, Greeting };

struct ClientState {
  std::recursive_mutex lock;
  int fd = -1;
  Link link = Link::Off;
  sockaddr_in address{};
  int64_t attemptAtMs = 0;   // Waiting: the next attempt; Connecting, Greeting: the attempt's start
  int64_t retryMs = kFirstRetryMs;
  bool initialised = false;
  bool running = true;
  bool userInterface = true;
  uint64_t user = 0;
  std::string persona;
  std::string lobbyData;  // what GetLobbyData handed out last
  std::string received;   // bytes read past the last reply
  std::vector<CCallbackBase*> callbacks;
  std::vector<std::pair<SteamAPICall_t, CCallbackBase*>> callResults;
  std::vector<storewire::Record> failedCalls;  // call results the client itself delivers next
  // A poll whose reply did not come within kPollWaitMs is owed: a later SteamAPI_RunCallbacks takes
  // it, and a call that needs the link meanwhile takes it first (replies come in order); the
  // records it brought wait here for the next SteamAPI_RunCallbacks.
  bool pollOwed = false;
  int64_t pollSentMs = 0;
  std::vector<storewire::Record> polledRecords;
  uint64_t nextLocalCall = 1;
};
ClientState g;

void report(const char* what, const std::string& why) { std::fprintf(stderr, "store client: %s: %s\n", what, why.c_str()); }

int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void closeSocket() {
  if (g.fd >= 0) ::close(g.fd);
  g.fd = -1;
  g.received.clear();
  g.pollOwed = false;
}

// A record failing the call: a lobby being made or entered when the link went is refused to its
// caller, which otherwise would wait for a record the service no longer has.
storewire::Record failure(int32_t id, SteamAPICall_t call) {
  storewire::Record r;
  r.id = id;
  r.call = call;
  r.code = id == 513 ? kResultNoConnection : kEnterError;
  return r;
}

// The link failed: every call still awaited fails, and the client makes the link again.
void lose() {
  closeSocket();
  if (g.link == Link::Off) return;
  if (g.link == Link::Up) {
    for (const auto& [call, target] : g.callResults)
      if (call < kLocalCall) g.failedCalls.push_back(failure(target->CallbackId(), call));
    // A start whose hello fails is not made good: SteamAPI_Init says so and gives up.
    if (g.initialised)
      std::fprintf(stderr, "store client: reconnecting to the service as user %016llx, every %lld s to %lld s\n",
                   static_cast<unsigned long long>(g.user), static_cast<long long>(kFirstRetryMs / 1000),
                   static_cast<long long>(kLastRetryMs / 1000));
    g.retryMs = kFirstRetryMs;
  } else {
    g.retryMs = std::min(g.retryMs * 2, kLastRetryMs);
  }
  g.link = Link::Waiting;
  g.attemptAtMs = nowMs() + g.retryMs;
}

void disconnect() {
  closeSocket();
  g.link = Link::Off;
  g.polledRecords.clear();
}

// A call made while the link is down: its handle fails on the next SteamAPI_RunCallbacks.
SteamAPICall_t failedCall(int32_t id) {
  const SteamAPICall_t call = kLocalCall | g.nextLocalCall++;
  g.failedCalls.push_back(failure(id, call));
  return call;
}

// "127.0.0.1:port" or another 127.x.y.z address: the service is always on this machine.
bool parseService(const char* text, sockaddr_in* out) {
  if (!text) return false;
  const char* colon = std::strrchr(text, ':');
  if (!colon) return false;
  const std::string host(text, colon);
  char* end = nullptr;
  errno = 0;
  const unsigned long port = std::strtoul(colon + 1, &end, 10);
  if (errno || *end || port == 0 || port > 65535 || colon[1] == 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (inet_pton(AF_INET, host.c_str(), &a.sin_addr) != 1) return false;
  if ((ntohl(a.sin_addr.s_addr) >> 24) != 127) return false;
  *out = a;
  return true;
}

bool parseUser(const char* text, uint64_t* out) {
  if (!text || !*text) return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(text, &end, 0);
  if (errno || *end || v == 0 || text[0] == '-') return false;
  *out = v;
  return true;
}

// A connect that does not block; false when it failed at once.
bool startConnect(const sockaddr_in& address) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return false;
  }
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  g.fd = fd;
  return true;
}

// The whole request onto the socket; false (the link lost) when it cannot go.
bool sendLine(const std::string& line) {
  size_t sent = 0;
  while (sent < line.size()) {
    const ssize_t n = ::send(g.fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A request is far smaller than the socket's buffer: this waits only on a stalled service.
      pollfd p{g.fd, POLLOUT, 0};
      if (::poll(&p, 1, kReplyTimeoutMs) > 0) continue;
      report("the service", "takes no request");
      return false;
    }
    if (n <= 0) {
      report("lost the service", std::strerror(errno));
      return false;
    }
    sent += static_cast<size_t>(n);
  }
  return true;
}

enum class Read { Line, Wait, Lost };

// Reads what has arrived, waiting up to waitMs for more; a whole reply line goes to *line.
Read readReply(int waitMs, std::string* line) {
  const int64_t deadline = nowMs() + waitMs;
  size_t newline;
  while ((newline = g.received.find('\n')) == std::string::npos) {
    if (g.received.size() > storewire::kMaxLine) {
      report("the service's reply", "longer than a message may be");
      return Read::Lost;
    }
    const int64_t left = deadline - nowMs();
    pollfd p{g.fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, left > 0 ? static_cast<int>(left) : 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return Read::Wait;
    char buffer[4096];
    const ssize_t n = ::recv(g.fd, buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n <= 0) {
      report("lost the service", n == 0 ? "connection closed" : std::strerror(errno));
      return Read::Lost;
    }
    g.received.append(buffer, static_cast<size_t>(n));
  }
  *line = g.received.substr(0, newline);
  g.received.erase(0, newline + 1);
  return Read::Line;
}

// A reply line read; false (the link lost) when it is not a reply.
bool parse(const std::string& text, const storewire::Request& request, storewire::Reply* reply) {
  std::string error;
  std::vector<std::string> dropped;
  if (!storewire::ParseReply(text, reply, &error, &dropped)) {
    report("refused a reply", error);
    return false;
  }
  for (const std::string& why : dropped) report("dropped a record", why);
  if (!reply->ok) report(request.op == storewire::Op::Hello ? "init refused" : "request refused", reply->error);
  return true;
}

storewire::Request pollRequest() {
  storewire::Request q;
  q.op = storewire::Op::Poll;
  return q;
}

// The owed poll's reply, waiting up to waitMs for it; its records are kept for the next
// SteamAPI_RunCallbacks. False while it has not come (or the link was lost for it). patient: a
// reply not yet come is awaited further, up to kHelloTimeoutMs from the poll's sending.
bool takePoll(int waitMs, bool patient) {
  if (!g.pollOwed) return true;
  std::string text;
  const Read got = readReply(waitMs, &text);
  if (got == Read::Wait) {
    if (patient && nowMs() - g.pollSentMs <= kHelloTimeoutMs) return false;
    report("the service", "no reply in time");
    lose();
    return false;
  }
  storewire::Reply reply;
  if (got == Read::Lost || !parse(text, pollRequest(), &reply)) {
    lose();
    return false;
  }
  g.pollOwed = false;
  g.polledRecords.insert(g.polledRecords.end(), reply.records.begin(), reply.records.end());
  return true;
}

// This frame's poll: a new one, awaited up to kPollWaitMs, or the one still owed, not awaited.
void pollStep() {
  if (g.pollOwed) {
    takePoll(0, true);
    return;
  }
  if (!sendLine(storewire::WriteRequest(pollRequest()) + "\n")) return lose();
  g.pollOwed = true;
  g.pollSentMs = nowMs();
  takePoll(kPollWaitMs, true);
}

// One request, one reply, while the link is up. On any failure of the link it is lost (and made
// again later): this call and later ones fail at once until it is back.
bool exchange(const storewire::Request& request, storewire::Reply* reply, int waitMs = kReplyTimeoutMs) {
  if (g.link != Link::Up || !takePoll(waitMs, false)) return false;
  std::string text;
  if (!sendLine(storewire::WriteRequest(request) + "\n")) {
    lose();
    return false;
  }
  const Read got = readReply(waitMs, &text);
  if (got == Read::Wait) report("the service", "no reply in time");
  if (got != Read::Line || !parse(text, request, reply)) {
    lose();
    return false;
  }
  return reply->ok;
}

storewire::Request helloRequest() {
  storewire::Request q;
  q.op = storewire::Op::Hello;
  q.user = g.user;
  q.persona = g.persona;
  return q;
}

// One step of making the link again; it never waits.
void reconnectStep() {
  const int64_t now = nowMs();
  if (g.link == Link::Waiting) {
    if (now < g.attemptAtMs) return;
    g.attemptAtMs = now;
    if (!startConnect(g.address)) return lose();
    g.link = Link::Connecting;
  }
  if (g.link == Link::Connecting) {
    pollfd p{g.fd, POLLOUT, 0};
    if (::poll(&p, 1, 0) <= 0) {
      if (now - g.attemptAtMs > kHelloTimeoutMs) lose();
      return;
    }
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(g.fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) return lose();
    // The same user and persona as at the start: the service knows the game by them.
    if (!sendLine(storewire::WriteRequest(helloRequest()) + "\n")) return lose();
    g.link = Link::Greeting;
  }
  if (g.link == Link::Greeting) {
    std::string text;
    const Read got = readReply(0, &text);
    if (got == Read::Wait) {
      if (now - g.attemptAtMs > kHelloTimeoutMs) lose();
      return;
    }
    storewire::Reply r;
    if (got == Read::Lost || !parse(text, helloRequest(), &r) || !r.ok) return lose();
    g.userInterface = r.userInterface;
    g.link = Link::Up;
    g.retryMs = kFirstRetryMs;
    std::fprintf(stderr, "store client: reconnected to the service\n");
  }
}

bool call(storewire::Op op, storewire::Reply* reply, uint64_t lobby = 0) {
  storewire::Request q;
  q.op = op;
  q.lobby = lobby;
  return exchange(q, reply);
}

class User final : public ISteamUser {
 public:
  uint64_t GetSteamID() override { return g.user; }
  HAuthTicket GetAuthSessionTicket(void* ticket, int size, uint32_t* length) override {
    std::lock_guard<std::recursive_mutex> hold(g.lock);
    if (length) *length = 0;
    storewire::Reply r;
    if (!ticket || size <= 0 || !call(storewire::Op::Ticket, &r) || r.ticket.empty()) return 0;
    const size_t n = std::min(r.ticket.size(), static_cast<size_t>(size));
    std::memcpy(ticket, r.ticket.data(), n);
    if (length) *length = static_cast<uint32_t>(n);
    return ++handles_;
  }

 private:
  HAuthTicket handles_ = 0;
};

class Friends final : public ISteamFriends {
 public:
  const char* GetPersonaName() override { return g.persona.c_str(); }
  void ActivateGameOverlay(const char* dialog) override {
    std::lock_guard<std::recursive_mutex> hold(g.lock);
    storewire::Request q;
    q.op = storewire::Op::Overlay;
    q.dialog = dialog ? std::string(dialog).substr(0, storewire::kMaxText) : "";
    storewire::Reply r;
    exchange(q, &r);
  }
};

class Matchmaking final : public ISteamMatchmaking {
 public:
  SteamAPICall_t CreateLobby(ELobbyType type, int maxMembers) override {
    std::lock_guard<std::recursive_mutex> hold(g.lock);
    storewire::Request q;
    q.op = storewire::Op::CreateLobby;
    q.lobbyType = std::clamp(static_cast<int32_t>(type), 0, 3);
    q.maxMembers = std::clamp(maxMembers, 1, 250);
    storewire::Reply r;
    if (exchange(q, &r)) return r.call;
    return g.link == Link::Up ? 0 : failedCall(LobbyCreated_t::kCallbackId);
  }
  SteamAPICall_t JoinLobby(uint64_t lobbyId) override {
    std::lock_guard<std::recursive_mutex> hold(g.lock);
    storewire::Reply r;
    if (call(storewire::Op::JoinLobby, &r, lobbyId)) return r.call;
    return g.link == Link::Up ? 0 : failedCall(LobbyEnter_t::kCallbackId);
  }
  void LeaveLobby(uint64_t lobbyId) override {
    std::lock_guard<std::recursive_mutex> hold(g.lock);
    storewire::Reply r;
    call(storewire::Op::LeaveLobby, &r, lobbyId);
  }
  int GetNumLobbyMembers(uint64_t lobbyId) override {
    std::lock_guard<std::recursive_mutex> hold(g.lock);
    storewire::Reply r;
    return call(storewire::Op::MemberCount, &r, lobbyId) ? r.count : 0;
  }
  bool SetLobbyData(uint64_t lobbyId, const char* key, const char* value) override {
    std::lock_guard<std::recursive_mutex> hold(g.lock);
    if (!key || !value || std::strlen(key) > storewire::kMaxText || std::strlen(value) > storewire::kMaxValue)
      return false;
    storewire::Request q;
    q.op = storewire::Op::SetLobbyData;
    q.lobby = lobbyId;
    q.key = key;
    q.value = value;
    storewire::Reply r;
    return exchange(q, &r);
  }
  const char* GetLobbyData(uint64_t lobbyId, const char* key) override {
    std::lock_guard<std::recursive_mutex> hold(g.lock);
    g.lobbyData.clear();
    if (!key || std::strlen(key) > storewire::kMaxText) return g.lobbyData.c_str();
    storewire::Request q;
    q.op = storewire::Op::GetLobbyData;
    q.lobby = lobbyId;
    q.key = key;
    storewire::Reply r;
    if (exchange(q, &r)) g.lobbyData = r.value;
    return g.lobbyData.c_str();
  }
};

User g_user;
Friends g_friends;
Matchmaking g_matchmaking;

template <typename R>
void deliver(CCallbackBase* target, R record, bool callResult, SteamAPICall_t call, bool ioFailure = false) {
  if (callResult) target->Run(&record, ioFailure, call);
  else target->Run(&record);
}

// ioFailure: a call result the client fails itself, its link to the service gone.
void dispatch(const storewire::Record& r, bool ioFailure) {
  // Handlers may register or unregister binders: look each one up again before running it.
  if (r.id == 513 || r.id == 504) {
    auto it = std::find_if(g.callResults.begin(), g.callResults.end(),
                           [&](const auto& e) { return e.first == r.call && e.second->CallbackId() == r.id; });
    if (it == g.callResults.end()) return;  // a call nobody waits for any more
    CCallbackBase* target = it->second;
    g.callResults.erase(it);
    if (r.id == 513) deliver(target, LobbyCreated_t{static_cast<int32_t>(r.code), r.lobby}, true, r.call, ioFailure);
    else deliver(target, LobbyEnter_t{r.lobby, r.code}, true, r.call, ioFailure);
    return;
  }
  const std::vector<CCallbackBase*> listeners = g.callbacks;
  for (CCallbackBase* target : listeners) {
    if (target->CallbackId() != r.id || std::find(g.callbacks.begin(), g.callbacks.end(), target) == g.callbacks.end())
      continue;
    switch (r.id) {
      case 333: deliver(target, GameLobbyJoinRequested_t{r.lobby, r.user}, false, 0); break;
      case 505: deliver(target, LobbyDataUpdate_t{r.lobby, r.user, r.flag}, false, 0); break;
      case 506: deliver(target, LobbyChatUpdate_t{r.lobby, r.user, r.other, r.code}, false, 0); break;
      case 152: deliver(target, MicroTxnAuthorizationResponse_t{r.app, r.order, r.flag}, false, 0); break;
      default: break;
    }
  }
}

}  // namespace

void SteamAPI_RegisterCallback(CCallbackBase* callback, int id) {
  if (!callback) return;
  std::lock_guard<std::recursive_mutex> hold(g.lock);
  if (callback->registered_) return;
  callback->id_ = id;
  callback->registered_ = true;
  g.callbacks.push_back(callback);
}

void SteamAPI_UnregisterCallback(CCallbackBase* callback) {
  if (!callback) return;
  std::lock_guard<std::recursive_mutex> hold(g.lock);
  g.callbacks.erase(std::remove(g.callbacks.begin(), g.callbacks.end(), callback), g.callbacks.end());
  callback->registered_ = false;
}

void SteamAPI_RegisterCallResult(CCallbackBase* callback, SteamAPICall_t call) {
  if (!callback || !call) return;
  std::lock_guard<std::recursive_mutex> hold(g.lock);
  g.callResults.emplace_back(call, callback);
}

void SteamAPI_UnregisterCallResult(CCallbackBase* callback, SteamAPICall_t call) {
  std::lock_guard<std::recursive_mutex> hold(g.lock);
  g.callResults.erase(std::remove_if(g.callResults.begin(), g.callResults.end(),
                                     [&](const auto& e) { return e.first == call && e.second == callback; }),
                      g.callResults.end());
}

bool SteamAPI_Init() {
  std::lock_guard<std::recursive_mutex> hold(g.lock);
  if (g.initialised) return true;
  disconnect();
  sockaddr_in address{};
  const char* service = std::getenv("VARNOK_STORE_SERVICE");
  if (!service) {
    // A plain start has no store: say once how to turn it on, as the match needs it.
    std::fprintf(stderr,
                 "store client: the store is off (VARNOK_STORE_SERVICE is not set); to turn it on, run "
                 "build/tools/relay/varnok_relay and start the game with VARNOK_STORE_SERVICE=127.0.0.1:%u, "
                 "the relay's store port\n",
                 static_cast<unsigned>(storewire::kDefaultServicePort));
    return false;
  }
  if (!parseService(service, &address)) {
    report("no service", std::string("VARNOK_STORE_SERVICE is not a loopback address and port: ") + service);
    return false;
  }
  g.user = kDefaultUser;
  if (const char* user = std::getenv("VARNOK_STORE_USER_ID"); user && !parseUser(user, &g.user)) {
    report("bad identity", std::string("VARNOK_STORE_USER_ID is not a 64-bit id: ") + user);
    return false;
  }
  const char* persona = std::getenv("VARNOK_STORE_PERSONA");
  g.persona = persona && *persona ? std::string(persona).substr(0, storewire::kMaxText) : "Player";
  const char* running = std::getenv("VARNOK_STORE_RUNNING");
  g.running = !(running && std::strcmp(running, "0") == 0);
  // The start waits for its link (a connect on loopback is immediate); a later loss is made good
  // without waiting, in SteamAPI_RunCallbacks.
  g.address = address;
  bool connected = startConnect(address);
  if (connected) {
    pollfd p{g.fd, POLLOUT, 0};
    int error = ETIMEDOUT;
    socklen_t length = sizeof error;
    if (::poll(&p, 1, kInitReplyTimeoutMs) > 0) ::getsockopt(g.fd, SOL_SOCKET, SO_ERROR, &error, &length);
    errno = error;
    connected = error == 0;
  }
  if (!connected) {
    report("cannot reach the service", std::strerror(errno));
    disconnect();
    return false;
  }
  g.link = Link::Up;
  storewire::Reply r;
  if (!exchange(helloRequest(), &r, kInitReplyTimeoutMs)) {
    disconnect();
    return false;
  }
  g.userInterface = r.userInterface;
  g.initialised = true;
  return true;
}

void SteamAPI_Shutdown() {
  std::lock_guard<std::recursive_mutex> hold(g.lock);
  disconnect();
  g.initialised = false;
  g.callResults.clear();
  g.failedCalls.clear();
}

bool SteamAPI_IsSteamRunning() {
  std::lock_guard<std::recursive_mutex> hold(g.lock);
  // The store runs while its link is made again: the callbacks go on, and they make it.
  return g.initialised && g.running;
}

void SteamAPI_RunCallbacks() {
  std::lock_guard<std::recursive_mutex> hold(g.lock);
  if (!g.initialised) return;
  if (g.link != Link::Up) reconnectStep();
  // Handlers may make calls that fail at once: those wait for the next frame.
  const std::vector<storewire::Record> failed = std::move(g.failedCalls);
  g.failedCalls.clear();
  for (const storewire::Record& record : failed) dispatch(record, true);
  if (g.link == Link::Up) pollStep();
  // Records a call took before the link went are the service's answer all the same.
  const std::vector<storewire::Record> polled = std::move(g.polledRecords);
  g.polledRecords.clear();
  for (const storewire::Record& record : polled) dispatch(record, false);
}

ISteamUser* SteamUser() { return g.initialised && g.userInterface ? &g_user : nullptr; }
ISteamFriends* SteamFriends() { return g.initialised ? &g_friends : nullptr; }
ISteamMatchmaking* SteamMatchmaking() { return g.initialised ? &g_matchmaking : nullptr; }
