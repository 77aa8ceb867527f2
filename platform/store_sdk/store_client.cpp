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

constexpr int kReplyTimeoutMs = 3000;
constexpr uint64_t kDefaultUser = 0x0110000100000001ull;

struct ClientState {
  std::recursive_mutex lock;
  int fd = -1;
  bool initialised = false;
  bool running = true;
  bool userInterface = true;
  uint64_t user = 0;
  std::string persona;
  std::string lobbyData;  // what GetLobbyData handed out last
  std::string received;   // bytes read past the last reply
  std::vector<CCallbackBase*> callbacks;
  std::vector<std::pair<SteamAPICall_t, CCallbackBase*>> callResults;
};
ClientState g;

void report(const char* what, const std::string& why) { std::fprintf(stderr, "store client: %s: %s\n", what, why.c_str()); }

void disconnect() {
  if (g.fd >= 0) ::close(g.fd);
  g.fd = -1;
  g.received.clear();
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

bool connectTo(const sockaddr_in& address) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return false;
  }
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  g.fd = fd;
  return true;
}

int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// One request, one reply. On any failure the connection is closed and later calls fail at once.
bool exchange(const storewire::Request& request, storewire::Reply* reply) {
  if (g.fd < 0) return false;
  const std::string line = storewire::WriteRequest(request) + "\n";
  size_t sent = 0;
  while (sent < line.size()) {
    const ssize_t n = ::send(g.fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      report("lost the service", std::strerror(errno));
      disconnect();
      return false;
    }
    sent += static_cast<size_t>(n);
  }
  const int64_t deadline = nowMs() + kReplyTimeoutMs;
  size_t newline;
  while ((newline = g.received.find('\n')) == std::string::npos) {
    if (g.received.size() > storewire::kMaxLine) {
      report("the service's reply", "longer than a message may be");
      disconnect();
      return false;
    }
    const int64_t left = deadline - nowMs();
    pollfd p{g.fd, POLLIN, 0};
    const int ready = left > 0 ? ::poll(&p, 1, static_cast<int>(left)) : 0;
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      report("the service", "no reply in time");
      disconnect();
      return false;
    }
    char buffer[4096];
    const ssize_t n = ::recv(g.fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      report("lost the service", n == 0 ? "connection closed" : std::strerror(errno));
      disconnect();
      return false;
    }
    g.received.append(buffer, static_cast<size_t>(n));
  }
  const std::string text = g.received.substr(0, newline);
  g.received.erase(0, newline + 1);
  std::string error;
  std::vector<std::string> dropped;
  if (!storewire::ParseReply(text, reply, &error, &dropped)) {
    report("refused a reply", error);
    disconnect();
    return false;
  }
  for (const std::string& why : dropped) report("dropped a record", why);
  if (!reply->ok) report(request.op == storewire::Op::Hello ? "init refused" : "request refused", reply->error);
  return reply->ok;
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
    return exchange(q, &r) ? r.call : 0;
  }
  SteamAPICall_t JoinLobby(uint64_t lobbyId) override {
    std::lock_guard<std::recursive_mutex> hold(g.lock);
    storewire::Reply r;
    return call(storewire::Op::JoinLobby, &r, lobbyId) ? r.call : 0;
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
void deliver(CCallbackBase* target, R record, bool callResult, SteamAPICall_t call) {
  if (callResult) target->Run(&record, false, call);
  else target->Run(&record);
}

void dispatch(const storewire::Record& r) {
  // Handlers may register or unregister binders: look each one up again before running it.
  if (r.id == 513 || r.id == 504) {
    auto it = std::find_if(g.callResults.begin(), g.callResults.end(),
                           [&](const auto& e) { return e.first == r.call && e.second->CallbackId() == r.id; });
    if (it == g.callResults.end()) return;  // a call nobody waits for any more
    CCallbackBase* target = it->second;
    g.callResults.erase(it);
    if (r.id == 513) deliver(target, LobbyCreated_t{static_cast<int32_t>(r.code), r.lobby}, true, r.call);
    else deliver(target, LobbyEnter_t{r.lobby, r.code}, true, r.call);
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
  if (!connectTo(address)) {
    report("cannot reach the service", std::strerror(errno));
    return false;
  }
  storewire::Request q;
  q.op = storewire::Op::Hello;
  q.user = g.user;
  q.persona = g.persona;
  storewire::Reply r;
  if (!exchange(q, &r)) {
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
}

bool SteamAPI_IsSteamRunning() {
  std::lock_guard<std::recursive_mutex> hold(g.lock);
  return g.initialised && g.running && g.fd >= 0;
}

void SteamAPI_RunCallbacks() {
  std::lock_guard<std::recursive_mutex> hold(g.lock);
  if (!g.initialised) return;
  storewire::Reply r;
  if (!call(storewire::Op::Poll, &r)) return;
  for (const storewire::Record& record : r.records) dispatch(record);
}

ISteamUser* SteamUser() { return g.initialised && g.userInterface ? &g_user : nullptr; }
ISteamFriends* SteamFriends() { return g.initialised ? &g_friends : nullptr; }
ISteamMatchmaking* SteamMatchmaking() { return g.initialised ? &g_matchmaking : nullptr; }
