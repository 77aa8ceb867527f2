// The store client library: requests go to the store service over a loopback connection and
// their replies come back in order, each taken on a later SteamAPI_RunCallbacks, so that no call
// of the game waits for the service. Records wait at the service until a poll asks for them. What
// a real store client keeps for its game (the members and data of its lobbies, its tickets) is
// kept here from the service's records and answered from at once.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "store_api.h"
#include "store_wire.h"

namespace {

// The hello at SteamAPI_Init: the game waits for it once, at its start, before its first frame.
constexpr int kInitReplyTimeoutMs = 3000;
// The link is taken for lost only when a reply owed has not come for this long (counting only time
// in which the callbacks ran): a reply that is late on a loaded machine or a slow link costs
// nothing, and nothing the game calls waits for one.
constexpr int64_t kReplySilenceMs = 3000;
// The most that the time between two SteamAPI_RunCallbacks counts towards that silence: a longer
// gap is a process that was not running.
constexpr int64_t kPolledGapMs = 1000;
// A new link's hello is awaited across frames, this long at most before the attempt counts as
// failed.
constexpr int64_t kHelloTimeoutMs = 3000;
// The waits between attempts to make the link again: from the first, doubled after each failed
// attempt up to the last, so a service that is gone for good costs one connect every 30 s.
constexpr int64_t kFirstRetryMs = 1000;
constexpr int64_t kLastRetryMs = 30000;
// Call handles are the client's own, handed out at once; the service's are mapped to them when the
// request's reply comes.
constexpr uint64_t kLocalCall = uint64_t{1} << 63;
// What a failed call result carries: "fail" or "no connection" for a creation, "error" for an
// entry.
constexpr uint32_t kResultFail = 2;
constexpr uint32_t kResultNoConnection = 3;
constexpr uint32_t kEnterError = 5;
constexpr uint32_t kMemberEntered = 0x1;
constexpr size_t kTicketBytes = 64;
constexpr uint64_t kDefaultUser = 0x0110000100000001ull;

// The link to the service: Up carries requests; while it is down the client connects again without
// blocking (Connecting), says hello and awaits the reply across frames (Greeting), or waits for its
// next attempt (Waiting).
enum class Link { Off, Up, Waiting, Connecting, Greeting };

// A request sent whose reply has not come yet.
struct Owed {
  storewire::Op op;
  SteamAPICall_t call;  // CreateLobby, JoinLobby: the handle the caller holds; else 0
};

struct KeptLobby {
  std::vector<uint64_t> members;
  std::map<std::string, std::string> data;
};

struct FailedCall {
  storewire::Record record;
  bool ioFailure;  // the link failed it, not the service
};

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
  std::string secret;     // the session's, from the service's answer to its hello
  bool heldReported = false;
  std::string lobbyData;  // what GetLobbyData handed out last
  std::string received;   // bytes read past the last reply
  std::string unsent;     // request bytes the socket has not taken yet
  std::deque<Owed> owed;  // in the order the replies come
  int64_t lastRunMs = -1;
  int64_t silentMs = 0;   // time run since a reply last came while one was owed
  std::vector<std::pair<SteamAPICall_t, SteamAPICall_t>> serviceCalls;  // the service's call -> ours
  std::vector<CCallbackBase*> callbacks;
  std::vector<std::pair<SteamAPICall_t, CCallbackBase*>> callResults;
  std::vector<FailedCall> failedCalls;         // call results the client itself delivers next
  std::vector<storewire::Record> polledRecords;  // the service's records, for the next dispatch
  std::map<uint64_t, KeptLobby> lobbies;
  std::vector<std::string> tickets;  // made here; each new session is given them
  uint64_t nextLocalCall = 1;
  pid_t ownerPid = 0;  // the process whose start made the link
};
ClientState g;

SteamAPIWarningMessageHook_t g_warningHook = nullptr;

// Said on standard error, and to the hook of whoever embeds the client.
void report(const char* what, const std::string& why) {
  std::fprintf(stderr, "store client: %s: %s\n", what, why.c_str());
  if (g_warningHook) {
    const std::string line = std::string("store client: ") + what + ": " + why;
    g_warningHook(line.c_str());
  }
}

int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

storewire::Record failure(int32_t id, SteamAPICall_t call, bool ioFailure) {
  storewire::Record r;
  r.id = id;
  r.call = call;
  r.code = id == 513 ? (ioFailure ? kResultNoConnection : kResultFail) : kEnterError;
  return r;
}

void failCall(int32_t id, SteamAPICall_t call, bool ioFailure) { g.failedCalls.push_back({failure(id, call, ioFailure), ioFailure}); }

int32_t callbackIdOf(storewire::Op op) {
  return op == storewire::Op::CreateLobby ? LobbyCreated_t::kCallbackId : LobbyEnter_t::kCallbackId;
}

void closeSocket() {
  if (g.fd >= 0) ::close(g.fd);
  g.fd = -1;
  g.received.clear();
  g.unsent.clear();
  g.silentMs = 0;
}

// The link failed: every call it still owed fails to its caller, and the client makes the link
// again. What the client keeps of its lobbies stays: the service keeps the session for a while.
void lose() {
  const bool wasUp = g.link == Link::Up;
  for (const Owed& o : g.owed)
    if (o.call) failCall(callbackIdOf(o.op), o.call, true);
  for (const auto& [service, ours] : g.serviceCalls) {
    for (const auto& [call, target] : g.callResults)
      if (call == ours) failCall(target->CallbackId(), ours, true);
  }
  g.owed.clear();
  g.serviceCalls.clear();
  closeSocket();
  if (g.link == Link::Off) return;
  if (wasUp) {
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
  g.owed.clear();
  g.serviceCalls.clear();
  g.link = Link::Off;
  g.polledRecords.clear();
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

// Hands the socket what it takes of the requests waiting; false (the link lost) when it fails.
bool flush() {
  while (!g.unsent.empty()) {
    const ssize_t n = ::send(g.fd, g.unsent.data(), g.unsent.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (n <= 0) {
      report("lost the service", std::strerror(errno));
      return false;
    }
    g.unsent.erase(0, static_cast<size_t>(n));
  }
  return true;
}

// Sends a request on the live link; its reply is owed. False when the link went.
bool request(const storewire::Request& q, SteamAPICall_t call = 0) {
  if (g.link != Link::Up) return false;
  g.unsent += storewire::WriteRequest(q) + "\n";
  if (g.owed.empty()) g.silentMs = 0;
  g.owed.push_back({q.op, call});
  if (flush()) return true;
  lose();
  return false;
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

// A reply line read; false (the link lost) when it is not a reply. A refusal is said, with its
// reason, and is a reply all the same.
bool parse(const std::string& text, storewire::Op op, storewire::Reply* reply) {
  std::string error;
  std::vector<std::string> dropped;
  if (!storewire::ParseReply(text, reply, &error, &dropped)) {
    report("refused a reply", error);
    return false;
  }
  for (const std::string& why : dropped) report("dropped a record", why);
  if (!reply->ok) report(op == storewire::Op::Hello ? "init refused" : "request refused", reply->error);
  return true;
}

storewire::Request helloRequest() {
  storewire::Request q;
  q.op = storewire::Op::Hello;
  q.user = g.user;
  q.persona = g.persona;
  q.secret = g.secret;
  return q;
}

void registerTicket(const std::string& ticket) {
  storewire::Request q;
  q.op = storewire::Op::Ticket;
  q.ticket = ticket;
  request(q);
}

// The service's answer to a hello: the session it opened (or resumed).
void takeSession(const storewire::Reply& r) {
  g.userInterface = r.userInterface;
  g.heldReported = false;
  // A new session holds no lobby of the last one.
  if (!r.resumed) g.lobbies.clear();
  // Nor its tickets; and a ticket made while the link was down has not been given yet. The
  // service takes a ticket it holds for this session again as it is.
  for (const std::string& ticket : g.tickets) registerTicket(ticket);
  if (!r.secret.empty()) g.secret = r.secret;
}

// A hello refused because the user's last session is still kept for its game: the link is tried
// again once the hold is over.
void waitForHold(int64_t heldMs) {
  if (!g.heldReported)
    std::fprintf(stderr, "store client: the store keeps this user's last session for its game for %lld s more; "
                 "connecting after that\n", static_cast<long long>((heldMs + 999) / 1000));
  g.heldReported = true;
  g.attemptAtMs = std::max(g.attemptAtMs, nowMs() + heldMs);
}

// What the client keeps of its lobbies, from one record of the service.
void keep(const storewire::Record& r) {
  switch (r.id) {
    case 513:
      if (r.code == 1) g.lobbies[r.lobby] = KeptLobby{{g.user}, {}};
      break;
    case 504:
      if (r.code == 1) g.lobbies[r.lobby].members = r.members.empty() ? std::vector<uint64_t>{g.user} : r.members;
      break;
    case 505:
      if (r.hasEntry && g.lobbies.count(r.lobby)) g.lobbies[r.lobby].data[r.key] = r.value;
      break;
    case 506: {
      auto it = g.lobbies.find(r.lobby);
      if (it == g.lobbies.end()) break;
      std::vector<uint64_t>& members = it->second.members;
      const auto at = std::find(members.begin(), members.end(), r.user);
      if ((r.code & kMemberEntered) != 0) {
        if (at == members.end()) members.push_back(r.user);
      } else if (at != members.end()) {
        members.erase(at);
      }
      break;
    }
    default:
      break;
  }
}

// One reply, matched with the request it answers.
void answer(const Owed& o, const storewire::Reply& r) {
  switch (o.op) {
    case storewire::Op::CreateLobby:
    case storewire::Op::JoinLobby:
      if (r.ok) g.serviceCalls.emplace_back(r.call, o.call);
      else failCall(callbackIdOf(o.op), o.call, false);
      return;
    case storewire::Op::Poll:
      if (!r.ok) return;
      // The records a poll brought: the lobbies kept first, so that a handler reads them whole.
      for (storewire::Record record : r.records) {
        keep(record);
        if (record.id == 513 || record.id == 504) {
          auto mapped = std::find_if(g.serviceCalls.begin(), g.serviceCalls.end(),
                                     [&](const auto& e) { return e.first == record.call; });
          if (mapped == g.serviceCalls.end()) continue;  // a call nobody waits for any more
          record.call = mapped->second;
          g.serviceCalls.erase(mapped);
        }
        g.polledRecords.push_back(record);
      }
      return;
    default:
      return;
  }
}

// Every reply that has come, without waiting; false when the link was lost meanwhile.
bool takeReplies() {
  for (;;) {
    std::string text;
    const Read got = readReply(0, &text);
    if (got == Read::Wait) return true;
    storewire::Reply reply;
    if (got == Read::Lost || g.owed.empty() || !parse(text, g.owed.front().op, &reply)) {
      if (got == Read::Line && g.owed.empty()) report("the service", "sent a reply nothing asked for");
      return false;
    }
    const Owed o = g.owed.front();
    g.owed.pop_front();
    g.silentMs = 0;
    answer(o, reply);
  }
}

// One frame of the live link: what came is taken first, then the silence is judged, then the
// frame's poll goes unless one is owed.
void linkStep(int64_t gap) {
  if (!flush() || !takeReplies()) return lose();
  if (!g.owed.empty()) {
    g.silentMs += std::min(gap, kPolledGapMs);
    if (g.silentMs >= kReplySilenceMs) {
      report("the service", "no reply for " + std::to_string(kReplySilenceMs / 1000) + " s");
      return lose();
    }
  }
  const bool polling =
      std::any_of(g.owed.begin(), g.owed.end(), [](const Owed& o) { return o.op == storewire::Op::Poll; });
  if (!polling) {
    storewire::Request q;
    q.op = storewire::Op::Poll;
    request(q);
  }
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
    // The same user and persona as at the start, and the session's secret: the service keeps the
    // session for this client while its link is made again.
    g.unsent = storewire::WriteRequest(helloRequest()) + "\n";
    if (!flush()) return lose();
    g.link = Link::Greeting;
  }
  if (g.link == Link::Greeting) {
    if (!flush()) return lose();
    std::string text;
    const Read got = readReply(0, &text);
    if (got == Read::Wait) {
      if (now - g.attemptAtMs > kHelloTimeoutMs) lose();
      return;
    }
    storewire::Reply r;
    if (got == Read::Lost || !parse(text, storewire::Op::Hello, &r) || !r.ok) {
      lose();
      if (got == Read::Line && r.heldMs > 0) waitForHold(r.heldMs);
      return;
    }
    g.link = Link::Up;
    g.retryMs = kFirstRetryMs;
    takeSession(r);
    std::fprintf(stderr, "store client: reconnected to the service%s\n", r.resumed ? "" : " in a new session");
  }
}

class User final : public ISteamUser {
 public:
  uint64_t GetSteamID() override { return g.user; }
  // The client makes the ticket, as a store client does, and gives it to the service for its
  // session; the game may hand it on at once: the service answers for it once the request is in.
  HAuthTicket GetAuthSessionTicket(void* ticket, int size, uint32_t* length) override {
    std::lock_guard<std::recursive_mutex> hold(g.lock);
    if (length) *length = 0;
    if (!ticket || size <= 0) return 0;
    std::string bytes(kTicketBytes, '\0');
    if (getrandom(bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
      report("no ticket", "no random bytes");
      return 0;
    }
    const size_t n = std::min(bytes.size(), static_cast<size_t>(size));
    bytes.resize(n);
    std::memcpy(ticket, bytes.data(), n);
    if (length) *length = static_cast<uint32_t>(n);
    g.tickets.push_back(bytes);
    registerTicket(bytes);  // while the link is down, the next session is given it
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
    // A refusal comes with the reply and is said then.
    if (!request(q)) report("request refused", "the overlay is not reachable while the link to the store is down");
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
    return call(q);
  }
  SteamAPICall_t JoinLobby(uint64_t lobbyId) override {
    std::lock_guard<std::recursive_mutex> hold(g.lock);
    storewire::Request q;
    q.op = storewire::Op::JoinLobby;
    q.lobby = lobbyId;
    return call(q);
  }
  void LeaveLobby(uint64_t lobbyId) override {
    std::lock_guard<std::recursive_mutex> hold(g.lock);
    g.lobbies.erase(lobbyId);
    storewire::Request q;
    q.op = storewire::Op::LeaveLobby;
    q.lobby = lobbyId;
    request(q);
  }
  int GetNumLobbyMembers(uint64_t lobbyId) override {
    std::lock_guard<std::recursive_mutex> hold(g.lock);
    auto it = g.lobbies.find(lobbyId);
    return it == g.lobbies.end() ? 0 : static_cast<int>(it->second.members.size());
  }
  bool SetLobbyData(uint64_t lobbyId, const char* key, const char* value) override {
    std::lock_guard<std::recursive_mutex> hold(g.lock);
    if (!key || !value || std::strlen(key) > storewire::kMaxText || std::strlen(value) > storewire::kMaxValue)
      return false;
    auto it = g.lobbies.find(lobbyId);
    if (it == g.lobbies.end()) return false;
    it->second.data[key] = value;
    storewire::Request q;
    q.op = storewire::Op::SetLobbyData;
    q.lobby = lobbyId;
    q.key = key;
    q.value = value;
    request(q);
    return true;
  }
  const char* GetLobbyData(uint64_t lobbyId, const char* key) override {
    std::lock_guard<std::recursive_mutex> hold(g.lock);
    g.lobbyData.clear();
    auto it = g.lobbies.find(lobbyId);
    if (key && it != g.lobbies.end()) {
      auto value = it->second.data.find(key);
      if (value != it->second.data.end()) g.lobbyData = value->second;
    }
    return g.lobbyData.c_str();
  }

 private:
  // A call with a result: a handle of the client's own at once, its result later; while the link
  // is down the result is a failure on the next SteamAPI_RunCallbacks.
  static SteamAPICall_t call(const storewire::Request& q) {
    const SteamAPICall_t handle = kLocalCall | g.nextLocalCall++;
    if (!request(q, handle) && g.link != Link::Up) failCall(callbackIdOf(q.op), handle, true);
    return handle;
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
  // The start waits for its link and its hello (a connect on loopback is immediate); a later loss
  // is made good without waiting, in SteamAPI_RunCallbacks.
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
  g.secret.clear();
  g.ownerPid = ::getpid();
  g.unsent = storewire::WriteRequest(helloRequest()) + "\n";
  std::string text;
  storewire::Reply r;
  const bool sent = flush();
  const Read got = sent ? readReply(kInitReplyTimeoutMs, &text) : Read::Lost;
  if (got == Read::Wait) report("the service", "no reply in time");
  if (got != Read::Line || !parse(text, storewire::Op::Hello, &r)) {
    disconnect();
    return false;
  }
  if (!r.ok && r.heldMs > 0) {
    // This user's last game went without a goodbye (killed, say) and the service keeps its
    // session for it a while: this game connects by its back-off once that is over.
    g.link = Link::Greeting;
    g.initialised = true;
    lose();
    waitForHold(r.heldMs);
    return true;
  }
  if (!r.ok) {
    disconnect();
    return false;
  }
  g.link = Link::Up;
  g.initialised = true;
  takeSession(r);
  return true;
}

void SteamAPI_Shutdown() {
  std::lock_guard<std::recursive_mutex> hold(g.lock);
  // A clean end says goodbye, so that the service keeps nothing for a reconnect; one that cannot
  // say it (the link down) leaves the session to its grace, and a process that only inherited the
  // link (a fork) leaves it to the process that made it.
  if (g.link == Link::Up && g.ownerPid == ::getpid()) {
    g.unsent += storewire::WriteRequest([] {
      storewire::Request q;
      q.op = storewire::Op::Bye;
      return q;
    }()) + "\n";
    flush();
  }
  disconnect();
  g.initialised = false;
  g.callResults.clear();
  g.failedCalls.clear();
  g.lobbies.clear();
  g.tickets.clear();
  g.secret.clear();
}

bool SteamAPI_IsSteamRunning() {
  std::lock_guard<std::recursive_mutex> hold(g.lock);
  // The store runs while its link is made again: the callbacks go on, and they make it.
  return g.initialised && g.running;
}

void SteamAPI_RunCallbacks() {
  std::lock_guard<std::recursive_mutex> hold(g.lock);
  if (!g.initialised) return;
  const int64_t now = nowMs();
  const int64_t gap = g.lastRunMs < 0 ? 0 : std::max<int64_t>(0, now - g.lastRunMs);
  g.lastRunMs = now;
  if (g.link != Link::Up) reconnectStep();
  else linkStep(gap);
  // Handlers may make calls that fail at once: those wait for the next frame.
  const std::vector<FailedCall> failed = std::move(g.failedCalls);
  g.failedCalls.clear();
  for (const FailedCall& f : failed) dispatch(f.record, f.ioFailure);
  // Records a poll took before the link went are the service's answer all the same.
  const std::vector<storewire::Record> polled = std::move(g.polledRecords);
  g.polledRecords.clear();
  for (const storewire::Record& record : polled) dispatch(record, false);
}

void SteamAPI_SetWarningMessageHook(SteamAPIWarningMessageHook_t hook) {
  std::lock_guard<std::recursive_mutex> hold(g.lock);
  g_warningHook = hook;
}

ISteamUser* SteamUser() { return g.initialised && g.userInterface ? &g_user : nullptr; }
ISteamFriends* SteamFriends() { return g.initialised ? &g_friends : nullptr; }
ISteamMatchmaking* SteamMatchmaking() { return g.initialised ? &g_matchmaking : nullptr; }
