// The Socket device on 127.0.0.1: the socket table and its limits, connects that succeed and
// fail, one-shot readiness events, datagrams, sends to a peer that went away, name look-up and
// its cancel, the address helpers, the error mapping, the options extension and the wake-up of a
// thread that waits for an event.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "callbacks.h"
#include "device.h"
#include "entries.h"
#include "errors.h"
#include "extensions.h"
#include "loader.h"
#include "sockets.h"
#include "subsystems.h"
#include "support/wait.h"
#include "table.h"
#include "thread_core.h"
#include "timers.h"

namespace {

using ::testing::HasSubstr;
using testsupport::Clock;
using testsupport::msSince;

constexpr uint32_t kLoopback = 0x0100007F;  // 127.0.0.1 in network order

// What the socket callbacks saw.
struct Seen {
  std::vector<std::string> events;  // "<kind> <handle> <data>"
  void clear() { events.clear(); }
  // Matches by prefix: "connect" counts the connect events of all sockets, while "connect 5 0"
  // picks one socket and result. A prefix that ends in a number also matches longer numbers, so
  // "connect 5 1" would count "connect 5 12" too.
  int count(const std::string& prefix) const {
    int n = 0;
    for (const std::string& e : events)
      if (e.rfind(prefix, 0) == 0) ++n;
    return n;
  }
};
// The callbacks are plain functions and the tests register them with null user data, so what they
// saw has to go into a global. SetUp empties it for each test.
Seen g_seen;

// The instance pointer carries the socket handle as an integer, and data points at the outcome: 0
// for a connect that succeeded, 1 for one that failed.
int32_t onConnect(void* instance, void* data, void*) {
  g_seen.events.push_back("connect " + std::to_string(reinterpret_cast<intptr_t>(instance)) + " " +
                          std::to_string(*static_cast<int32_t*>(data)));
  return 0;
}
int32_t onReadable(void* instance, void*, void*) {
  g_seen.events.push_back("readable " + std::to_string(reinterpret_cast<intptr_t>(instance)));
  return 0;
}
int32_t onWritable(void* instance, void*, void*) {
  g_seen.events.push_back("writable " + std::to_string(reinterpret_cast<intptr_t>(instance)));
  return 0;
}
int32_t onAccept(void* instance, void*, void*) {
  g_seen.events.push_back("accept " + std::to_string(reinterpret_cast<intptr_t>(instance)));
  return 0;
}
// Null data means there is no address to show. It is logged as "lookup none", which a count of
// "lookup" includes as well.
int32_t onLookup(void* data, void*) {
  if (!data) {
    g_seen.events.push_back("lookup none");
    return 0;
  }
  char text[16] = {};
  zyrInetNtoa(static_cast<zyrInetAddress*>(data)->address, text, sizeof text);
  g_seen.events.push_back(std::string("lookup ") + text);
  return 0;
}

// Takes the port in host order and stores it in network order, the form expected under the
// application version that SetUp sets. The other fields stay zero, so kind is 0 and the record
// stands for an address, not a name.
zyrInetAddress addressOf(uint32_t address, uint16_t hostPort) {
  zyrInetAddress a{};
  a.address = address;
  a.port = htons(hostPort);
  return a;
}

// Starts the socket device with the subsystems listed in SetUp and puts the calling thread in the
// state the tests expect. The running flag and the application version are global, so TearDown
// resets them along with stopping the subsystems; otherwise one test's version would carry over
// into the next.
class Sockets : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(subsystemsStart(SUBSYS_CONFIG | SUBSYS_CALLBACKS | SUBSYS_THREADCORE | SUBSYS_TIMER | SUBSYS_EXT |
                              SUBSYS_SOCKET),
              0);
    loaderLockReleaseAll();
    record_ = threadRecordCurrent();
    ASSERT_NE(record_, nullptr);
    record_->errorDepth = 1;
    g_appRunning = true;
    // The version decides how ports are read: under this one they are in network order. The
    // address text test switches to 2.3 to see the host order instead.
    appVersion() = {4, 36, ARCH_X86};
    g_seen.clear();
  }
  void TearDown() override {
    g_appRunning = false;
    subsystemsStop(0xFFFFFFFFu);
    appVersion() = {};
  }

  // Peeks at the error instead of taking it, so priority() can still be read for the same failure.
  // An old code therefore stays visible until something replaces or clears it. A missing text
  // becomes an empty string, so that it can be searched.
  static uint32_t socketError(std::string* text = nullptr) {
    const char* t = nullptr;
    const uint32_t code = errorPeek(ZYR_DEV_SOCKET, &t);
    if (text) *text = t ? t : "";
    return code;
  }
  // Reads the record of the calling thread, so it has to run on the thread that made the failing
  // call.
  static uint32_t priority() { return threadRecordCurrent()->slots[ZYR_DEV_SOCKET].priority; }

  // Yields until the condition holds; false after about two seconds.
  template <typename F>
  static bool yieldUntil(F condition) {
    // The condition is tested before the first yield, so one that already holds costs no wait. It
    // may be an action in itself: some tests pass an accept, send or receive here, which is then
    // repeated every round until it gives the wanted result.
    const auto start = Clock::now();
    while (!condition()) {
      if (msSince(start) > 2000) return false;
      zyrDeviceYield(10);
    }
    return true;
  }

  // A listening stream socket on 127.0.0.1 and its port (host order).
  static zyrSocket listener(uint16_t* port) {
    const zyrSocket s = zyrSocketCreate(0, 0);
    zyrInetAddress local = addressOf(kLoopback, 0);
    // Port 0 leaves the choice to the system as long as AP_CLIENT_PORT is unset, and the name read
    // back below tells which port it was. The checks are EXPECT because an ASSERT cannot be used
    // in a function that returns a value.
    EXPECT_EQ(zyrSocketBind(s, &local, 1), 0);
    EXPECT_EQ(zyrSocketListen(s, 4), 0);
    zyrInetAddress bound{};
    EXPECT_EQ(zyrSocketGetLocalName(s, &bound), 0);
    *port = ntohs(bound.port);
    return s;
  }

  // A connected pair: client and the server's accepted socket.
  void connectedPair(zyrSocket* client, zyrSocket* server) {
    // An ASSERT in here only leaves this helper, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop with it. The listening socket stays open in listen_ after
    // the pair is made.
    uint16_t port = 0;
    listen_ = listener(&port);
    *client = zyrSocketCreate(0, 0);
    const zyrInetAddress target = addressOf(kLoopback, port);
    // The return value is left unchecked because a loopback connect may finish at once or still be
    // in progress. The callback reports the outcome in either case.
    zyrSocketConnect(*client, &target, onConnect, nullptr);
    const std::string done = "connect " + std::to_string(*client) + " 0";
    ASSERT_TRUE(yieldUntil([&] { return g_seen.count(done) == 1; }));
    // Accept returns 0 while no connection is waiting, so it is tried after each yield until it
    // gives a handle.
    ASSERT_TRUE(yieldUntil([&] { return (*server = zyrSocketAccept(listen_, nullptr, nullptr, nullptr)) != 0; }));
    // Drops the connect event, so a test counts only the events it causes itself.
    g_seen.clear();
  }

  // A port on 127.0.0.1 that nothing listens on.
  static uint16_t closedPort() {
    // Uses the system's own calls, so it takes no slot in the device's table and leaves the
    // device's error alone. The system picks the port at the bind; as the socket never listens and
    // is closed again, a connect to that port is refused.
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = kLoopback;
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t length = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &length);
    ::close(s);
    // Returned in host order, which is what addressOf expects.
    return ntohs(a.sin_port);
  }

  zyrThreadRecord* record_ = nullptr;
  // Set by connectedPair; 0 in tests that do not use it.
  zyrSocket listen_ = 0;
};

// ---- the table and bad input ------------------------------------------------------------------------

TEST_F(Sockets, TheThirtyThirdSocketIsRefusedWithTooManyAndAFreedSlotIsReused) {
  std::vector<zyrSocket> open;
  for (int i = 0; i < SOCKET_COUNT; ++i) {
    // Alternates the two socket types, which shows that both draw on the same table.
    const zyrSocket s = zyrSocketCreate(i % 2, 0);
    ASSERT_GE(s, SOCKET_HANDLE_BASE);
    ASSERT_LT(s, SOCKET_HANDLE_BASE + SOCKET_COUNT);
    open.push_back(s);
  }
  EXPECT_EQ(zyrSocketCreate(0, 0), 0);
  EXPECT_EQ(socketError(), ZYR_ERR_TOO_MANY);
  // This socket never listened, yet the answer is still "too many": a full table is reported ahead
  // of the socket's own state.
  EXPECT_EQ(zyrSocketAccept(open[0], nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(socketError(), ZYR_ERR_TOO_MANY);
  ASSERT_EQ(zyrSocketClose(open[5]), 0);
  // Slot 5 is the only free one, so the new socket has to get the same handle back. A handle kept
  // after its close can thus come to mean another socket.
  EXPECT_EQ(zyrSocketCreate(0, 0), open[5]);
}

// The call is stored as a function so that it runs inside the test body, once the device is up.
// The result is 64 bits wide to hold both handles and 32-bit return codes. The detail is a part of
// the expected error text, not the whole of it.
struct BadCall {
  const char* name;
  std::function<int64_t()> call;
  int64_t result;
  uint32_t code;
  uint32_t priority;
  const char* detail;
};

void PrintTo(const BadCall& c, std::ostream* out) { *out << c.name; }
class SocketBadInput : public Sockets, public ::testing::WithParamInterface<BadCall> {};

TEST_P(SocketBadInput, FailsWithItsCodeAndLeavesOpenSocketsAlone) {
  // The cases that use SOCKET_HANDLE_BASE mean this very socket, so it has to be the first one
  // created.
  const zyrSocket stream = zyrSocketCreate(0, 0);
  ASSERT_NE(stream, 0);
  EXPECT_EQ(GetParam().call(), GetParam().result);
  std::string text;
  EXPECT_EQ(socketError(&text), GetParam().code);
  EXPECT_EQ(priority(), GetParam().priority);
  EXPECT_THAT(text, HasSubstr(GetParam().detail));
  // The socket that was there before still works.
  zyrInetAddress local = addressOf(kLoopback, 0);
  // The bind has to succeed, which it would not if the bad call had closed or already bound the
  // socket.
  EXPECT_EQ(zyrSocketBind(stream, &local, 0), 0);
}

// A well-formed target, so that SendTo on a stream socket is refused for the socket's type and not
// for its address.
zyrInetAddress g_any = addressOf(kLoopback, 1);
char g_buffer[16];

// The failure value depends on the entry: 0 where a handle is returned, 1 from close, -1 from
// send, receive and the integer property. A bad handle counts as misuse and is quoted in
// hexadecimal, so 3031 appears as 0xbd7 and 17 as 0x11; the other cases here are ordinary
// failures.
INSTANTIATE_TEST_SUITE_P(
    Table, SocketBadInput,
    ::testing::Values(
        BadCall{"TypeTwo", [] { return zyrSocketCreate(2, 0); }, 0, ZYR_ERR_PARAM, ZYR_PRI_FAILURE, ""},
        BadCall{"Reserved", [] { return zyrSocketCreate(0, 1); }, 0, ZYR_ERR_UNSUPPORTED, ZYR_PRI_FAILURE, ""},
        BadCall{"UnknownHandle", [] { return zyrSocketClose(3031); }, 1, ZYR_ERR_PARAM, ZYR_PRI_MISUSE,
                "Invalid zyrSocket descriptor 0xbd7"},
        BadCall{"HandleBelowRange", [] { return zyrSocketSend(17, "x", 1, 0); }, -1, ZYR_ERR_PARAM,
                ZYR_PRI_MISUSE, "Invalid zyrSocket descriptor 0x11"},
        BadCall{"SendToOnStream", [] { return zyrSocketSendTo(SOCKET_HANDLE_BASE, "x", 1, 0, &g_any); }, -1,
                ZYR_ERR_UNSUPPORTED, ZYR_PRI_FAILURE, ""},
        BadCall{"PropertySeven", [] { return zyrSocketGetInt(7); }, -1, ZYR_ERR_PARAM, ZYR_PRI_FAILURE, ""},
        BadCall{"RecvUnconnected", [] { return zyrSocketRecv(SOCKET_HANDLE_BASE, g_buffer, 16, 0); }, -1,
                ZYR_SOCKET_ERR_NOTCONN, ZYR_PRI_FAILURE, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The entries must stay callable after the stop: each returns its own failure value, 0, -1 or 1,
// and still records an error for the thread.
TEST_F(Sockets, EveryEntryReportsUnavailWhileTheDeviceIsStopped) {
  subsystemsStop(SUBSYS_SOCKET);
  EXPECT_EQ(zyrSocketCreate(0, 0), 0);
  EXPECT_EQ(socketError(), ZYR_ERR_UNAVAIL);
  EXPECT_EQ(zyrSocketGetInt(0), -1);
  EXPECT_EQ(socketError(), ZYR_ERR_UNAVAIL);
  zyrInetAddress result{};
  EXPECT_EQ(zyrInetLookup("localhost", &result, onLookup, nullptr), 1);
  EXPECT_EQ(socketError(), ZYR_ERR_UNAVAIL);
}

TEST_F(Sockets, PropertiesAndTexts) {
  // Property 0 is the size of the socket table, the limit that the test of the thirty-third socket
  // runs into.
  EXPECT_EQ(zyrSocketGetInt(0), 32);
  EXPECT_EQ(zyrSocketGetInt(1), 1);
  EXPECT_EQ(zyrSocketGetInt(2), 1);
  EXPECT_EQ(zyrSocketGetInt(6), 1);
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  // The device keeps at most 63 characters of the host name, so a longer one is compared by its
  // first 63.
  EXPECT_EQ(std::string(zyrSocketGetString(4)), std::string(host).substr(0, 63));
  EXPECT_STREQ(zyrSocketGetString(5), "");
  EXPECT_STREQ(zyrSocketGetString(9), "");
  EXPECT_EQ(socketError(), ZYR_ERR_PARAM);
}

// ---- streams -------------------------------------------------------------------------------------

TEST_F(Sockets, LoopbackConnectAcceptAndDataWithOneShotReadableEvents) {
  uint16_t port = 0;
  const zyrSocket server = listener(&port);
  // Nothing has connected yet, so the call returns 0, but it still registers onAccept. The accept
  // event awaited below comes from this registration.
  ASSERT_EQ(zyrSocketAccept(server, nullptr, onAccept, nullptr), 0);
  EXPECT_EQ(socketError(), ZYR_SOCKET_ERR_WOULDBLOCK);
  EXPECT_EQ(priority(), ZYR_PRI_EXPECTED);

  const zyrSocket client = zyrSocketCreate(0, 0);
  const zyrInetAddress target = addressOf(kLoopback, port);
  const int32_t started = zyrSocketConnect(client, &target, onConnect, nullptr);
  // Loopback may complete the connect within the call, which returns 0 and leaves no code to
  // check.
  if (started == 1) {
    EXPECT_EQ(socketError(), ZYR_SOCKET_ERR_INPROGRESS);
  }
  const std::string connected = "connect " + std::to_string(client) + " 0";
  ASSERT_TRUE(yieldUntil([&] { return g_seen.count(connected) == 1 && g_seen.count("accept") == 1; }));
  // The connect callback is one-shot: once it has run, its registration is gone.
  EXPECT_EQ(callbacksIsRegistered(ZYR_DEV_SOCKET, SOCKET_CALLBACK_CONNECT, reinterpret_cast<void*>(client), nullptr), 0);

  zyrInetAddress peer{};
  const zyrSocket accepted = zyrSocketAccept(server, &peer, nullptr, nullptr);
  ASSERT_NE(accepted, 0);
  EXPECT_EQ(peer.address, kLoopback);
  zyrInetAddress clientLocal{};
  ASSERT_EQ(zyrSocketGetLocalName(client, &clientLocal), 0);
  // Both ports are in network order, so they compare directly; the server must see the client at
  // exactly the port the client has as its own.
  EXPECT_EQ(peer.port, clientLocal.port);
  zyrInetAddress clientPeer{};
  ASSERT_EQ(zyrSocketGetPeerName(client, &clientPeer), 0);
  EXPECT_EQ(ntohs(clientPeer.port), port);

  // One readable event per registration.
  ASSERT_EQ(zyrSocketReadable(accepted, onReadable, nullptr), 0);
  EXPECT_EQ(zyrSocketReadable(accepted, onReadable, nullptr), 1);
  EXPECT_EQ(socketError(), ZYR_ERR_ALREADY_REG);
  EXPECT_EQ(priority(), ZYR_PRI_EXPECTED);
  ASSERT_EQ(zyrSocketSend(client, "hello", 5, 0), 5);
  const std::string readable = "readable " + std::to_string(accepted);
  ASSERT_TRUE(yieldUntil([&] { return g_seen.count(readable) == 1; }));
  // The five bytes are still unread, so the socket stays readable through these yields. A
  // registration that outlived its first event would raise the count to 2.
  for (int i = 0; i < 5; ++i) zyrDeviceYield(10);
  EXPECT_EQ(g_seen.count(readable), 1);
  char buffer[16] = {};
  ASSERT_EQ(zyrSocketRecv(accepted, buffer, sizeof buffer, 0), 5);
  EXPECT_STREQ(buffer, "hello");
  // An open connection with nothing to read gives -1 and "would block"; 0 is kept for the end of
  // the stream.
  EXPECT_EQ(zyrSocketRecv(accepted, buffer, sizeof buffer, 0), -1);
  EXPECT_EQ(socketError(), ZYR_SOCKET_ERR_WOULDBLOCK);

  // The first event used up the earlier registration, so the same callback is accepted again here,
  // where a moment ago it was refused as a duplicate.
  ASSERT_EQ(zyrSocketReadable(accepted, onReadable, nullptr), 0);
  ASSERT_EQ(zyrSocketSend(client, "again", 5, 0), 5);
  ASSERT_TRUE(yieldUntil([&] { return g_seen.count(readable) == 2; }));

  // Writable fires for a connected socket; a null callback takes a registration away.
  ASSERT_EQ(zyrSocketWritable(client, onWritable, nullptr), 0);
  ASSERT_TRUE(yieldUntil([&] { return g_seen.count("writable") == 1; }));
  ASSERT_EQ(zyrSocketReadable(client, onReadable, nullptr), 0);
  // Clears the code left by earlier calls. Without this the check for 0 after the removal would
  // see an old error.
  errorGet(ZYR_DEV_SOCKET);
  ASSERT_EQ(zyrSocketReadable(client, nullptr, nullptr), 0);
  EXPECT_EQ(socketError(), 0u);
  ASSERT_EQ(zyrSocketSend(accepted, "x", 1, 0), 1);
  // The byte makes the client readable, so these yields would deliver an event if the registration
  // were still there.
  for (int i = 0; i < 5; ++i) zyrDeviceYield(10);
  EXPECT_EQ(g_seen.count("readable " + std::to_string(client)), 0);

  // The end of the stream reads as 0.
  ASSERT_EQ(zyrSocketClose(client), 0);
  // The five bytes of "again" were never read, so a receive returns those first and only a later
  // one can give 0.
  ASSERT_TRUE(yieldUntil([&] {
    char rest[16];
    return zyrSocketRecv(accepted, rest, sizeof rest, 0) == 0;
  }));
}

TEST_F(Sockets, AConnectToAClosedPortIsInProgressRefusesSendsThenFailsThroughItsCallback) {
  const zyrSocket client = zyrSocketCreate(0, 0);
  const zyrInetAddress target = addressOf(kLoopback, closedPort());
  ASSERT_EQ(zyrSocketConnect(client, &target, onConnect, nullptr), 1);
  const uint32_t first = socketError();
  // Which of the two codes appears depends on how fast the system refuses the connect. Only while
  // it is still in progress can the send be tried and be expected to fail as not connected.
  if (first == ZYR_SOCKET_ERR_INPROGRESS) {
    EXPECT_EQ(zyrSocketSend(client, "x", 1, 0), -1);
    EXPECT_EQ(socketError(), ZYR_SOCKET_ERR_NOTCONN);
  } else {
    // The refusal may come back before the call returns; the callback still reports it.
    EXPECT_EQ(first, ZYR_SOCKET_ERR_CONNREFUSED);
  }
  const std::string failed = "connect " + std::to_string(client) + " 1";
  ASSERT_TRUE(yieldUntil([&] { return g_seen.count(failed) == 1; }));
  EXPECT_EQ(callbacksIsRegistered(ZYR_DEV_SOCKET, SOCKET_CALLBACK_CONNECT, reinterpret_cast<void*>(client), nullptr), 0);
  // Further yields give a second report the chance to show up; the failure must arrive exactly
  // once.
  for (int i = 0; i < 5; ++i) zyrDeviceYield(10);
  EXPECT_EQ(g_seen.count("connect"), 1);
}

TEST_F(Sockets, ASendToAPeerThatWentAwayFailsAndTheProcessLives) {
  zyrSocket client = 0;
  zyrSocket server = 0;
  ASSERT_NO_FATAL_FAILURE(connectedPair(&client, &server));
  ASSERT_EQ(zyrSocketClose(server), 0);
  char block[4096] = {};
  int32_t result = 0;
  // The first sends may still succeed, because the system accepts data before it learns that the
  // peer is gone. The loop sends until one fails.
  ASSERT_TRUE(yieldUntil([&] { return (result = zyrSocketSend(client, block, sizeof block, 0)) == -1; }));
  const uint32_t code = socketError();
  EXPECT_TRUE(code == ZYR_SOCKET_ERR_CONNRESET || code == ZYR_SOCKET_ERR_SHUTDOWN) << code;
  // Sending on a connection already known to be broken raises SIGPIPE by default, which would end
  // the process. Getting -1 back shows that the signal is held off.
  EXPECT_EQ(zyrSocketSend(client, block, sizeof block, 0), -1);
}

TEST_F(Sockets, BindingTwiceIsRefusedAndPortZeroTakesTheClientPortFromTheEnvironment) {
  // Only a free port number is needed here, to serve as the configured client port. The variable
  // is removed right after the bind, as other tests bind to port 0 and expect the system to
  // choose.
  const uint16_t port = closedPort();
  ::setenv("AP_CLIENT_PORT", std::to_string(port).c_str(), 1);
  const zyrSocket s = zyrSocketCreate(1, 0);
  zyrInetAddress local = addressOf(kLoopback, 0);
  ASSERT_EQ(zyrSocketBind(s, &local, 0), 0);
  ::unsetenv("AP_CLIENT_PORT");
  zyrInetAddress bound{};
  ASSERT_EQ(zyrSocketGetLocalName(s, &bound), 0);
  EXPECT_EQ(ntohs(bound.port), port);
  // The socket already has its address, so the second bind fails and the port stays as it was read
  // above.
  EXPECT_EQ(zyrSocketBind(s, &local, 0), 1);
  EXPECT_EQ(socketError(), ZYR_ERR_PARAM);
  EXPECT_EQ(priority(), ZYR_PRI_FAILURE);
}

// No yield runs between the registrations and the close, so neither event has fired and the close
// itself must remove both. Since handles are reused, a registration left behind could fire for the
// next socket in that slot.
TEST_F(Sockets, ClosingASocketTakesItsCallbacksAway) {
  const zyrSocket s = zyrSocketCreate(0, 0);
  ASSERT_EQ(zyrSocketReadable(s, onReadable, nullptr), 0);
  ASSERT_EQ(zyrSocketWritable(s, onWritable, nullptr), 0);
  ASSERT_EQ(zyrSocketClose(s), 0);
  EXPECT_EQ(callbacksIsRegistered(ZYR_DEV_SOCKET, SOCKET_CALLBACK_READABLE, reinterpret_cast<void*>(s), nullptr), 0);
  EXPECT_EQ(callbacksIsRegistered(ZYR_DEV_SOCKET, SOCKET_CALLBACK_WRITABLE, reinterpret_cast<void*>(s), nullptr), 0);
  EXPECT_EQ(zyrSocketClose(s), 1);
}

// ---- datagrams ------------------------------------------------------------------------------------

TEST_F(Sockets, DatagramsNeedABoundSocketToReceiveAndReportTheirSender) {
  const zyrSocket receiver = zyrSocketCreate(1, 0);
  char buffer[32] = {};
  zyrInetAddress from{};
  // An unbound datagram socket has no port at which data could arrive, so this is a parameter
  // error and not "would block".
  EXPECT_EQ(zyrSocketRecvFrom(receiver, buffer, sizeof buffer, 0, &from), -1);
  EXPECT_EQ(socketError(), ZYR_ERR_PARAM);
  EXPECT_EQ(priority(), ZYR_PRI_FAILURE);

  zyrInetAddress local = addressOf(kLoopback, 0);
  ASSERT_EQ(zyrSocketBind(receiver, &local, 0), 0);
  // The bind asked for port 0, so the real port has to be read back. It is already in network
  // order and can be used as a target unchanged.
  zyrInetAddress target{};
  ASSERT_EQ(zyrSocketGetLocalName(receiver, &target), 0);

  const zyrSocket sender = zyrSocketCreate(1, 0);
  ASSERT_EQ(zyrSocketSendTo(sender, "ping", 4, 0, &target), 4);
  // The datagram is sent before the registration, so data that is already waiting must raise the
  // event too.
  ASSERT_EQ(zyrSocketReadable(receiver, onReadable, nullptr), 0);
  ASSERT_TRUE(yieldUntil([&] { return g_seen.count("readable") == 1; }));
  ASSERT_EQ(zyrSocketRecvFrom(receiver, buffer, sizeof buffer, 0, &from), 4);
  // The length is given because the four bytes arrive without a terminator.
  EXPECT_EQ(std::string(buffer, 4), "ping");
  zyrInetAddress senderLocal{};
  ASSERT_EQ(zyrSocketGetLocalName(sender, &senderLocal), 0);
  EXPECT_EQ(from.port, senderLocal.port);
  EXPECT_EQ(from.address, kLoopback);
  // The send bound the sender, so it may receive the answer.
  ASSERT_EQ(zyrSocketSendTo(receiver, "pong", 4, 0, &from), 4);
  // The sender's address is optional, so null is accepted. The receive gives -1 until the answer
  // has arrived.
  ASSERT_TRUE(yieldUntil([&] { return zyrSocketRecvFrom(sender, buffer, sizeof buffer, 0, nullptr) == 4; }));
  EXPECT_EQ(std::string(buffer, 4), "pong");
}

// ---- look-up --------------------------------------------------------------------------------------

TEST_F(Sockets, ALookupWithACallbackFinishesInAYieldAndASecondOneIsRefusedMeanwhile) {
  zyrInetAddress result{};
  // Fills the record with non-zero bytes, so the zero kind and port checked below must have been
  // written by the look-up.
  std::memset(&result, 0x5A, sizeof result);
  ASSERT_EQ(zyrInetLookup("localhost", &result, onLookup, nullptr), 0);
  zyrInetAddress other{};
  // One look-up at a time: the first is still pending, as no yield has run to deliver its result.
  EXPECT_EQ(zyrInetLookup("localhost", &other, onLookup, nullptr), 1);
  std::string text;
  EXPECT_EQ(socketError(&text), ZYR_SOCKET_ERR_ALREADY);
  EXPECT_THAT(text, HasSubstr("DNS lookup already in progress"));
  ASSERT_TRUE(yieldUntil([&] { return g_seen.count("lookup") == 1; }));
  EXPECT_EQ(g_seen.events[0], "lookup 127.0.0.1");
  EXPECT_EQ(result.address, kLoopback);
  EXPECT_EQ(result.kind, 0);
  EXPECT_EQ(result.port, 0);
  // The callback was one-shot, so a new look-up is accepted.
  EXPECT_EQ(zyrInetLookup("localhost", &other, onLookup, nullptr), 0);
  // The look-up writes into a local record, so the test must not return before the result has
  // arrived.
  ASSERT_TRUE(yieldUntil([&] { return g_seen.count("lookup") == 2; }));
}

TEST_F(Sockets, ACancelledLookupNeverWritesIntoTheCallersRecord) {
  // Allocated on the heap so that a write after the delete touches freed memory, which a sanitiser
  // reports.
  auto* result = new zyrInetAddress{};
  ASSERT_EQ(zyrInetLookup("localhost", result, onLookup, nullptr), 0);
  zyrInetLookupCancel();
  // The caller lets the record go at once; the sanitiser build would see a late write.
  delete result;
  // About 200 ms of yields, giving a late answer time to arrive and show itself as an event.
  for (int i = 0; i < 20; ++i) zyrDeviceYield(10);
  EXPECT_EQ(g_seen.count("lookup"), 0);
  zyrInetAddress again{};
  // The cancel must also end the "in progress" state, or this look-up would be refused.
  ASSERT_EQ(zyrInetLookup("localhost", &again, onLookup, nullptr), 0);
  ASSERT_TRUE(yieldUntil([&] { return g_seen.count("lookup") == 1; }));
  EXPECT_EQ(again.address, kLoopback);
}

TEST_F(Sockets, ALookupWithoutACallbackAnswersAtOnce) {
  zyrInetAddress result{};
  ASSERT_EQ(zyrInetLookup("127.0.0.1", &result, nullptr, nullptr), 0);
  EXPECT_EQ(result.address, kLoopback);
  EXPECT_EQ(zyrInetLookup("no such host..", &result, nullptr, nullptr), 1);
  EXPECT_EQ(socketError(), ZYR_SOCKET_ERR_UNKNOWN_HOST);
  EXPECT_EQ(result.address, 0u);
}

// ---- waking a waiting thread ------------------------------------------------------------------------

TEST_F(Sockets, DataArrivingWakesAThreadWaitingForAnEvent) {
  zyrSocket client = 0;
  zyrSocket server = 0;
  ASSERT_NO_FATAL_FAILURE(connectedPair(&client, &server));
  ASSERT_EQ(zyrSocketReadable(server, onReadable, nullptr), 0);
  // The system's handle is fetched before the thread starts. The writer then uses only the plain
  // send and makes no device calls from a second thread.
  const int peer = socketOsHandle(client);
  std::thread writer([peer] {
    // The delay gives the main thread time to enter its wait, so that the data has to wake it.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::send(peer, "z", 1, MSG_NOSIGNAL);
  });
  const auto start = Clock::now();
  zyrDeviceYieldUntilEvent(20000);
  const int64_t waited = msSince(start);
  writer.join();
  EXPECT_EQ(g_seen.count("readable " + std::to_string(server)), 1);
  // The wait could last 20000 ms. Returning in under half of that shows that the data ended it and
  // not the timeout.
  EXPECT_LT(waited, 10000);
}

// ---- helpers and mapping ---------------------------------------------------------------------------

struct AtonCase {
  const char* text;
  int32_t result;
  uint32_t address;
};
class InetAton : public Sockets, public ::testing::WithParamInterface<AtonCase> {};
TEST_P(InetAton, ParsesDottedTexts) {
  // A start value that no case expects, so an address left unwritten cannot pass.
  uint32_t address = 0xDEADBEEF;
  EXPECT_EQ(zyrInetAton(&address, GetParam().text), GetParam().result);
  if (GetParam().result == 0) {
    EXPECT_EQ(address, GetParam().address);
  }
}
INSTANTIATE_TEST_SUITE_P(Table, InetAton,
                         ::testing::Values(AtonCase{"127.0.0.1", 0, kLoopback}, AtonCase{"10.1.2.3", 0, 0x0302010A},
                                           AtonCase{"1.2.3.x", 1, 0}, AtonCase{"1.2a.3.4", 1, 0},
                                           AtonCase{"255.255.255.255", 1, 0}, AtonCase{"", 1, 0},
                                           AtonCase{"0x7f.1", 0, kLoopback}));

TEST_F(Sockets, AddressTextsAndByteOrder) {
  char buffer[16];
  EXPECT_STREQ(zyrInetNtoa(kLoopback, buffer, sizeof buffer), "127.0.0.1");
  EXPECT_EQ(zyrInetNtoa(kLoopback, buffer, 9), nullptr);
  EXPECT_NE(zyrInetNtoa(kLoopback, buffer, 10), nullptr);
  zyrInetAddress a = addressOf(kLoopback, 8080);
  EXPECT_STREQ(zyrInetToString(&a), "127.0.0.1:8080");
  // With kind 1 the record stands for a name, and the address and port that are still in it no
  // longer show in the text.
  a.kind = 1;
  std::strcpy(a.name, "somewhere.example");
  EXPECT_STREQ(zyrInetToString(&a), "somewhere.example");
  // The short form is "@" followed by the first six characters of the name.
  a.shortName = 1;
  EXPECT_STREQ(zyrInetToString(&a), "@somewh");
  // Swapping the bytes is its own inverse, so both directions give the same result for the same
  // input.
  EXPECT_EQ(zyrInetHtonl(0x01020304u), 0x04030201u);
  EXPECT_EQ(zyrInetNtohl(0x01020304u), 0x04030201u);
  EXPECT_EQ(zyrInetHtons(0x1234), 0x3412);
  EXPECT_EQ(zyrInetNtohs(0x1234), 0x3412);
  // Applications of version 2.0 to 2.4 give ports in host order.
  appVersion() = {2, 3, ARCH_X86};
  zyrInetAddress old{};
  old.address = kLoopback;
  // Stored without htons, as such an application would. Swapping it like a newer version's port
  // would turn 8080 (0x1F90) into 36895 (0x901F).
  old.port = 8080;
  EXPECT_STREQ(zyrInetToString(&old), "127.0.0.1:8080");
}

struct MapCase {
  int os;
  uint32_t code;
};
// Uses no fixture, so the mapping has to work without a started subsystem.
class SocketErrorMapping : public ::testing::TestWithParam<MapCase> {};
TEST_P(SocketErrorMapping, MapsOsErrorsToSocketCodes) { EXPECT_EQ(socketMapOsError(GetParam().os), GetParam().code); }
// Several system errors may share one code, as the unreachable network and the unreachable host
// do, so a code cannot be turned back into the system's error. Zero stays zero, which keeps
// success apart from every failure.
INSTANTIATE_TEST_SUITE_P(
    Table, SocketErrorMapping,
    ::testing::Values(MapCase{0, 0}, MapCase{EINVAL, ZYR_ERR_PARAM}, MapCase{EBADF, ZYR_ERR_PARAM},
                      MapCase{EADDRNOTAVAIL, ZYR_ERR_PARAM}, MapCase{EPIPE, ZYR_SOCKET_ERR_SHUTDOWN},
                      MapCase{EACCES, ZYR_ERR_UNAVAIL}, MapCase{EAGAIN, ZYR_SOCKET_ERR_WOULDBLOCK},
                      MapCase{EINPROGRESS, ZYR_SOCKET_ERR_INPROGRESS}, MapCase{EALREADY, ZYR_SOCKET_ERR_ALREADY},
                      MapCase{ENOTSOCK, ZYR_SOCKET_ERR_NOTSOCK}, MapCase{EAFNOSUPPORT, ZYR_ERR_UNSUPPORTED},
                      MapCase{EADDRINUSE, ZYR_SOCKET_ERR_ADDRINUSE}, MapCase{ENETUNREACH, ZYR_SOCKET_ERR_NETDOWN},
                      MapCase{EHOSTUNREACH, ZYR_SOCKET_ERR_NETDOWN}, MapCase{ECONNRESET, ZYR_SOCKET_ERR_CONNRESET},
                      MapCase{ECONNABORTED, ZYR_SOCKET_ERR_CONNRESET}, MapCase{EISCONN, ZYR_SOCKET_ERR_ISCONN},
                      MapCase{ENOTCONN, ZYR_SOCKET_ERR_NOTCONN}, MapCase{ETIMEDOUT, ZYR_SOCKET_ERR_TIMEDOUT},
                      MapCase{ECONNREFUSED, ZYR_SOCKET_ERR_CONNREFUSED},
                      // Errors without a code of their own are still failures.
                      MapCase{ENOBUFS, ZYR_ERR_GENERIC}, MapCase{EMFILE, ZYR_ERR_GENERIC}));

// ---- the options extension --------------------------------------------------------------------------

TEST_F(Sockets, OptionsExtensionSetsAndReadsOptionsAndRefusesBadOnes) {
  const zyrSocket s = zyrSocketCreate(0, 0);
  const int32_t on = 1;
  ASSERT_EQ(zyrSocketOptSet(s, 2, &on, sizeof on), 0);
  int value = 0;
  socklen_t length = sizeof value;
  // Asks the system directly, so the check does not rely on the extension's own read. It also ties
  // option 2 to SO_KEEPALIVE.
  ASSERT_EQ(::getsockopt(socketOsHandle(s), SOL_SOCKET, SO_KEEPALIVE, &value, &length), 0);
  EXPECT_NE(value, 0);
  int32_t read = 0;
  // Goes in as the size of the buffer and comes back as the number of bytes written.
  int32_t readLength = sizeof read;
  ASSERT_EQ(zyrSocketOptGet(s, 1, &read, &readLength), 0);
  EXPECT_EQ(readLength, 4);

  EXPECT_EQ(zyrSocketOptSet(s, 6, &on, sizeof on), 1);
  EXPECT_EQ(socketError(), ZYR_ERR_PARAM);
  std::string text;
  EXPECT_EQ(zyrSocketOptSet(s, 0, &on, sizeof on), 1);
  EXPECT_EQ(socketError(&text), ZYR_ERR_PARAM);
  EXPECT_THAT(text, HasSubstr("Unhandled socket option: 0"));
  // A missing value or a missing length is refused as a parameter error instead of being used.
  EXPECT_EQ(zyrSocketOptSet(s, 2, nullptr, 4), 1);
  EXPECT_EQ(zyrSocketOptGet(s, 2, &read, nullptr), 1);
  EXPECT_EQ(socketError(), ZYR_ERR_PARAM);

  // Reached by either name through the registry.
  for (const char* name : {"zyrSocketOpt", "zyrExtSocketOpt"}) {
    zyrFn table[2] = {};
    // Fetched as the loader itself would, without call wrappers.
    g_appRunning = false;
    // The result is kept until the running flag is set again, because the ASSERT below would leave
    // the test at once.
    const int32_t fetched = zyrExtGet(name, table, sizeof table);
    g_appRunning = true;
    ASSERT_EQ(fetched, 0) << name;
    // The cast is not checked, so this signature has to match the set function in the first slot
    // of the table.
    auto set = reinterpret_cast<int32_t (*)(zyrSocket, int32_t, const void*, int32_t)>(table[0]);
    EXPECT_EQ(set(s, 3, &on, sizeof on), 0);
  }
}

}  // namespace
