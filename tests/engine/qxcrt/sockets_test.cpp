// The runtime's sockets on the loader's real socket device, against plain sockets on 127.0.0.1:
// connects blocking and not, readiness through select and poll, the look-ahead byte of recv, the
// end of a stream, refused connects, quit requests ending blocking waits, options and the
// descriptor table's limits.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "qxcrt/sockets.h"
#include "qxcrt/startup.h"
#include "qxcrt/zyr_api.h"
#include "sockets_loader_side.h"

namespace {

constexpr uint32_t kLoopback = 0x0100007F;

qxcrt::sockaddr_in loopback(uint16_t port) {
  qxcrt::sockaddr_in a{};
  a.sin_family = 2;
  a.sin_port = qxcrt::htons(port);
  a.sin_addr.s_addr = kLoopback;
  return a;
}

const qxcrt::sockaddr* asAddress(const qxcrt::sockaddr_in& a) { return reinterpret_cast<const qxcrt::sockaddr*>(&a); }

class RuntimeSockets : public ::testing::Test {
 protected:
  // The order matters: the loader must be up before its entries go into the table, and the table
  // begins as the harness's fakes so that entries outside the socket side still have something
  // bound. TearDown goes through the same layers backwards.
  void SetUp() override {
    harness::resetModule();
    QxCrtSocketsReset();
    ASSERT_TRUE(socketside::start());
    testsupport::TestTable table = harness::fakeTable();
    socketside::addEntries(table);
    ASSERT_EQ(QxAppBindLoaderTable(table.table()), nullptr);
    listener_ = socketside::listenLoopback(&port_);
    ASSERT_GE(listener_, 0);
  }
  void TearDown() override {
    for (int fd : peers_) socketside::closeFd(fd);
    socketside::closeFd(listener_);
    QxCrtSocketsReset();
    socketside::stop();
    harness::resetModule();
  }

  // A blocking descriptor connected to the listener, and the far end.
  int connected(int* peer) {
    // An IPv4 TCP stream socket. One thread can connect and then accept, because the kernel
    // completes the handshake in the listener's backlog before anyone accepts.
    const int fd = qxcrt::socket(2, 1, 6);
    EXPECT_GE(fd, 100);
    const qxcrt::sockaddr_in target = loopback(port_);
    EXPECT_EQ(qxcrt::connect(fd, asAddress(target), sizeof target), 0);
    *peer = socketside::acceptPeer(listener_);
    EXPECT_GE(*peer, 0);
    // From here the fixture owns the far end and closes it in TearDown.
    peers_.push_back(*peer);
    return fd;
  }

  // Host descriptors, unlike the runtime's own, which count from 100.
  int listener_ = -1;
  uint16_t port_ = 0;
  // A test that closes one of these itself must take it out of the list, or TearDown would close
  // the same number again.
  std::vector<int> peers_;
};

TEST_F(RuntimeSockets, ANonBlockingConnectIsInProgressThenSelectReportsItWritable) {
  const int fd = qxcrt::socket(2, 1, 6);
  ASSERT_EQ(fd, 100);
  int32_t on = 1;
  // Request 1 with a non-zero value turns on non-blocking mode, which is why the connect below
  // gives -1 with EINPROGRESS instead of waiting.
  ASSERT_EQ(qxcrt::ioctl(fd, 1, &on), 0);
  const qxcrt::sockaddr_in target = loopback(port_);
  ASSERT_EQ(qxcrt::connect(fd, asAddress(target), sizeof target), -1);
  EXPECT_EQ(QxCrtErrno(), EINPROGRESS);
  qxcrt::fd_set writeSet;
  qxcrt::QxFdZero(&writeSet);
  qxcrt::QxFdSet(fd, &writeSet);
  qxcrt::timeval wait{5, 0};
  // The first argument is the highest descriptor plus one, 101 here. The five seconds are only an
  // upper bound, and no accept is needed, since the backlog completes the connect.
  ASSERT_EQ(qxcrt::select(fd + 1, nullptr, &writeSet, nullptr, &wait), 1);
  EXPECT_TRUE(qxcrt::QxFdIsSet(fd, &writeSet));
  // Both start at values the call must change: the error has to go from -1 to 0 and the length
  // from 0 to 4.
  int32_t error = -1;
  qxcrt::socklen_t length = 0;
  ASSERT_EQ(qxcrt::getsockopt(fd, 1, 4, &error, &length), 0);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(length, 4u);
  EXPECT_EQ(QxCrtSocketClose(fd), 0);
}

TEST_F(RuntimeSockets, ARecvThatFillsItsBufferHoldsTheNextByteAndLeavesTheSocketReadable) {
  int peer = -1;
  const int fd = connected(&peer);
  ASSERT_TRUE(socketside::sendAll(peer, "abcdefghijklmno", 15));
  char buffer[10] = {};
  // Of the 15 bytes sent, 10 fill the buffer and "k" is read ahead and held by the runtime, no
  // longer by the device.
  ASSERT_EQ(qxcrt::recv(fd, buffer, sizeof buffer, 0), 10);
  EXPECT_EQ(std::string(buffer, 10), "abcdefghij");
  int32_t readable = 0;
  ASSERT_EQ(qxcrt::ioctl(fd, 2, &readable), 0);
  // Five bytes are still unread but the answer is 1, so callers may take it as "something is
  // there" and not as a count.
  EXPECT_EQ(readable, 1);
  qxcrt::pollfd entry{fd, qxcrt::QXCRT_POLLIN, 0};
  // With a time-out of 0 the held byte alone must be enough to make the descriptor ready.
  ASSERT_EQ(qxcrt::poll(&entry, 1, 0), 1);
  EXPECT_EQ(entry.revents, qxcrt::QXCRT_POLLIN);
  char rest[16] = {};
  // The held "k" comes first, followed by "lmno" from the device, so the order of the stream is
  // kept across the two sources.
  ASSERT_EQ(qxcrt::recv(fd, rest, sizeof rest, 0), 5);
  EXPECT_EQ(std::string(rest, 5), "klmno");
}

TEST_F(RuntimeSockets, RecvAfterThePeerClosedReturnsZero) {
  int peer = -1;
  const int fd = connected(&peer);
  ASSERT_TRUE(socketside::sendAll(peer, "xy", 2));
  socketside::closeFd(peer);
  // The far end is closed already; left in the list, its number would be closed a second time by
  // TearDown, perhaps after something else had taken it.
  peers_.clear();
  char buffer[8] = {};
  // A blocking recv waits for the bytes, then for the end.
  ASSERT_EQ(qxcrt::recv(fd, buffer, sizeof buffer, 0), 2);
  EXPECT_EQ(qxcrt::recv(fd, buffer, sizeof buffer, 0), 0);
}

TEST_F(RuntimeSockets, PollWithTimeOutZeroOnAQuietSocketReturnsAfterOneYield) {
  int peer = -1;
  const int fd = connected(&peer);
  // The connect armed writability; let it arrive, then ask only for data.
  qxcrt::pollfd entries[2] = {{fd, qxcrt::QXCRT_POLLIN, 0}, {fd, qxcrt::QXCRT_POLLIN, 0}};
  // The same descriptor is listed twice, which poll must accept. The limit of 1000 ms is loose on
  // purpose: it tells a return without waiting from a real wait, not one duration from another.
  const int64_t before = zyrTimerGetMs();
  EXPECT_EQ(qxcrt::poll(entries, 2, 0), 0);
  EXPECT_LT(zyrTimerGetMs() - before, 1000);
  EXPECT_EQ(entries[0].revents, 0);
  // With a time-out, data that arrives meanwhile ends the wait.
  ASSERT_TRUE(socketside::sendAll(peer, "!", 1));
  EXPECT_EQ(qxcrt::poll(entries, 1, 5000), 1);
  EXPECT_EQ(entries[0].revents, qxcrt::QXCRT_POLLIN);
}

TEST_F(RuntimeSockets, ARefusedConnectReportsConnRefusedBlockingOrThroughSoError) {
  const qxcrt::sockaddr_in closed = loopback(socketside::closedPort());
  const int blocking = qxcrt::socket(2, 1, 0);
  EXPECT_EQ(qxcrt::connect(blocking, asAddress(closed), sizeof closed), -1);
  EXPECT_EQ(QxCrtErrno(), ECONNREFUSED);

  // A refusal on the loopback may be known at once or only after the connect has begun, so the
  // non-blocking half accepts either path and checks that the same error number comes out of both.
  const int fd = qxcrt::socket(2, 1, 0);
  int32_t on = 1;
  qxcrt::ioctl(fd, 1, &on);
  ASSERT_EQ(qxcrt::connect(fd, asAddress(closed), sizeof closed), -1);
  if (QxCrtErrno() == EINPROGRESS) {
    // The finished connect ends a wait for writability.
    qxcrt::fd_set writeSet;
    qxcrt::QxFdZero(&writeSet);
    qxcrt::QxFdSet(fd, &writeSet);
    qxcrt::timeval wait{5, 0};
    ASSERT_EQ(qxcrt::select(fd + 1, nullptr, &writeSet, nullptr, &wait), 1);
    // Starts at 0, so ECONNREFUSED can only have come from getsockopt.
    int32_t error = 0;
    qxcrt::socklen_t length = 0;
    ASSERT_EQ(qxcrt::getsockopt(fd, 1, 4, &error, &length), 0);
    EXPECT_EQ(error, ECONNREFUSED);
  } else {
    EXPECT_EQ(QxCrtErrno(), ECONNREFUSED);
  }
}

TEST_F(RuntimeSockets, BlockingCallsWaitForThePeerWhileYielding) {
  int peer = -1;
  const int fd = connected(&peer);
  // recv waits for data that comes later.
  std::thread late([peer] {
    // The delay lets recv find nothing and start waiting. This thread touches only the host
    // socket; the runtime's calls stay on the test thread.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    socketside::sendAll(peer, "late", 4);
  });
  char buffer[8] = {};
  EXPECT_EQ(qxcrt::recv(fd, buffer, sizeof buffer, 0), 4);
  late.join();
  EXPECT_EQ(std::string(buffer, 4), "late");

  // send fills the connection, then waits until the peer has made room.
  std::vector<char> block(1 << 20, 's');
  size_t sent = 0;
  ssize_t last = 0;
  while (last >= 0 && static_cast<size_t>(last) == block.size()) {
    last = qxcrt::send(fd, block.data(), block.size(), 0);
    if (last > 0) sent += static_cast<size_t>(last);
  }
  ASSERT_GE(last, 0) << QxCrtErrno();
  size_t drained = 0;
  // Reading has to go on while the send below blocks, hence the second thread. It can't know how
  // much that send will take, so it asks for the most possible and otherwise stops after 500 ms of
  // silence.
  std::thread reader([&] { drained = socketside::receiveAll(peer, sent + block.size(), 500); });
  const ssize_t more = qxcrt::send(fd, block.data(), block.size(), 0);
  ASSERT_GT(more, 0);
  // After the join the count in drained is final and may be read without a lock.
  reader.join();
  EXPECT_EQ(drained, sent + static_cast<size_t>(more));
}

// Timer callback that raises the quit request while the test thread is inside recv.
int32_t quitSoon(void*, void*) {
  socketside::requestQuit();
  return 0;
}

TEST_F(RuntimeSockets, BlockingWaitsEndOnAQuitRequest) {
  int peer = -1;
  const int fd = connected(&peer);
  // The peer sends nothing in this test, so only the quit request can end the recv; 50 ms give it
  // time to start waiting.
  ASSERT_EQ(zyrTimerSetTimer(50, quitSoon, nullptr), 0);
  char buffer[4];
  EXPECT_EQ(qxcrt::recv(fd, buffer, sizeof buffer, 0), -1);
  EXPECT_EQ(QxCrtErrno(), EINTR);
  // Still quitting: a send that cannot go out at once gives up too, instead of spinning.
  std::vector<char> block(1 << 20, 'q');
  ssize_t sent = 0;
  // Nobody reads at the far end, so sends succeed only until the connection's buffers are full.
  // The first failure ends the loop, and the bound of 64 keeps a send that never fails from
  // running on.
  for (int i = 0; i < 64 && sent >= 0; ++i) sent = qxcrt::send(fd, block.data(), block.size(), 0);
  EXPECT_EQ(sent, -1);
  EXPECT_EQ(QxCrtErrno(), EINTR);
}

TEST_F(RuntimeSockets, TheThirtyThirdSocketIsRefusedAndBadDescriptorsAreEbadf) {
  std::vector<int> open;
  // The table has 32 places, numbered 100 to 131, shared by both socket types, which alternate
  // here.
  for (int i = 0; i < 32; ++i) {
    const int fd = qxcrt::socket(2, i % 2 ? 2 : 1, 0);
    ASSERT_EQ(fd, 100 + i);
    open.push_back(fd);
  }
  EXPECT_EQ(qxcrt::socket(2, 1, 0), -1);
  // Frees 103 in the middle of a full table; the next socket must take that very place, and family
  // 16 draws on the same table.
  ASSERT_EQ(QxCrtSocketClose(open[3]), 0);
  EXPECT_EQ(qxcrt::socket(16, 1, 0), 103);

  char buffer[4];
  QxCrtErrno() = 0;
  // 99 and 132 lie just outside the range on either side, and 143 further below is well past its
  // end.
  EXPECT_EQ(qxcrt::recv(99, buffer, 4, 0), -1);
  EXPECT_EQ(QxCrtErrno(), EBADF);
  QxCrtErrno() = 0;
  EXPECT_EQ(qxcrt::send(132, buffer, 4, 0), -1);
  EXPECT_EQ(QxCrtErrno(), EBADF);
  QxCrtErrno() = 0;
  EXPECT_EQ(QxCrtSocketClose(open[3] + 40), -1);
  EXPECT_EQ(QxCrtErrno(), EBADF);
  // 120 is within the range but closed, so the check must look at whether the place is in use and
  // not just at the number. poll fails as a whole here instead of marking the entry.
  ASSERT_EQ(QxCrtSocketClose(120), 0);
  qxcrt::pollfd entry{120, qxcrt::QXCRT_POLLIN, 0};
  EXPECT_EQ(qxcrt::poll(&entry, 1, 0), -1);
  EXPECT_EQ(QxCrtErrno(), EBADF);
  // Unsupported kinds are refused without an error number.
  QxCrtErrno() = 0;
  EXPECT_EQ(qxcrt::socket(10, 1, 0), -1);
  EXPECT_EQ(qxcrt::socket(2, 5, 0), -1);
  EXPECT_EQ(QxCrtErrno(), 0);
}

// Counts the calls of the reset hook registered below; the test sets it to 0 before each notice it
// measures.
int g_engineResets;
void countEngineReset() { ++g_engineResets; }
// Stands for an engine module above the runtime that keeps something between runs.
QX_RESET_HOOK(SocketsTestEngineModule, countEngineReset);

TEST_F(RuntimeSockets, UnloadAfterARunForgetsTheSocketTableAndRunsTheEngineModulesResets) {
  // Static, because the lambda captures nothing; cleared first, because a static outlives a
  // repeated run of the test.
  static std::vector<int> opened;
  opened.clear();
  harness::g_game = [](int, char**) {
    // Neither socket is closed by the game, so the unload notice has something to forget.
    opened.push_back(qxcrt::socket(2, 1, 6));
    opened.push_back(qxcrt::socket(2, 2, 17));
    return 0;
  };
  EXPECT_EQ(_QxAppEntry(nullptr), nullptr);
  ASSERT_EQ(opened, (std::vector<int>{100, 101}));
  EXPECT_NE(QxCrtSocketHandle(100), 0) << "the exit leaves open sockets to the loader";
  g_engineResets = 0;
  QxAppDllEntry(nullptr, 0, nullptr);  // the library's unload notice
  EXPECT_EQ(g_engineResets, 1);
  // A handle of 0 means the table no longer knows the descriptor, though it was never closed.
  EXPECT_EQ(QxCrtSocketHandle(100), 0);
  EXPECT_EQ(QxCrtSocketHandle(101), 0);
  // The next run's descriptors start from the first again.
  const int fd = qxcrt::socket(2, 1, 6);
  EXPECT_EQ(fd, 100);
  EXPECT_EQ(QxCrtSocketClose(fd), 0);
  // No application run lies between the two notices, only a socket opened and closed by the test
  // itself, so the hook must stay silent.
  g_engineResets = 0;
  QxAppDllEntry(nullptr, 0, nullptr);
  EXPECT_EQ(g_engineResets, 0) << "owed once per run";
}

TEST_F(RuntimeSockets, SelectLooksOnlyAtTheFirst256Descriptors) {
  int peer = -1;
  const int fd = connected(&peer);
  ASSERT_TRUE(socketside::sendAll(peer, "d", 1));
  qxcrt::fd_set readSet;
  qxcrt::QxFdZero(&readSet);
  qxcrt::QxFdSet(fd, &readSet);
  qxcrt::timeval wait{5, 0};
  // A count of 300 goes past what a set can hold; it must be cut to 256 and not refused, so
  // descriptor 100 is still found.
  ASSERT_EQ(qxcrt::select(300, &readSet, nullptr, nullptr, &wait), 1);
  EXPECT_TRUE(qxcrt::QxFdIsSet(fd, &readSet));
}

struct OptionCase {
  int level;
  int name;
  // The result and errno are checked apart because they don't go together: level 1 name 8 returns
  // 0 yet leaves EINVAL, while level 1 name 6 returns -1 and leaves errno at 0.
  int result;
  int error;  // errno afterwards (set to 0 before)
};
// Takes the fixture's SetUp and TearDown along, so each row gets a freshly started loader and an
// empty table.
class RuntimeSocketOptions : public RuntimeSockets, public ::testing::WithParamInterface<OptionCase> {};
TEST_P(RuntimeSocketOptions, AreAcceptedOrRefusedByLevelAndName) {
  const int fd = qxcrt::socket(2, 1, 0);
  const int32_t value = 1;
  QxCrtErrno() = 0;
  EXPECT_EQ(qxcrt::setsockopt(fd, GetParam().level, GetParam().name, &value, sizeof value), GetParam().result);
  EXPECT_EQ(QxCrtErrno(), GetParam().error);
}
INSTANTIATE_TEST_SUITE_P(Table, RuntimeSocketOptions,
                         ::testing::Values(OptionCase{0, 2, 0, 0}, OptionCase{0, 35, 0, 0}, OptionCase{1, 2, 0, 0},
                                           OptionCase{1, 13, 0, 0}, OptionCase{1, 8, 0, EINVAL},
                                           OptionCase{1, 7, 0, EINVAL}, OptionCase{1, 99, -1, EINVAL},
                                           OptionCase{6, 1, -1, EINVAL},
                                           // No options extension here: a broadcast request fails.
                                           OptionCase{1, 6, -1, 0}));

TEST_F(RuntimeSockets, NamesAddressesAndInterfaceQueries) {
  qxcrt::in_addr parsed{};
  EXPECT_EQ(qxcrt::inet_aton("127.0.0.1", &parsed), 1);
  EXPECT_EQ(parsed.s_addr, kLoopback);
  EXPECT_EQ(qxcrt::inet_aton("1.2.x.4", &parsed), 0);
  EXPECT_EQ(qxcrt::inet_addr("10.0.0.1"), 0x0100000Au);
  EXPECT_EQ(qxcrt::inet_addr("nonsense"), 0xFFFFFFFFu);
  EXPECT_STREQ(qxcrt::inet_ntoa(parsed), "127.0.0.1");
  EXPECT_EQ(qxcrt::htons(0x1234), 0x3412);
  EXPECT_EQ(qxcrt::htonl(0x01020304u), 0x04030201u);

  qxcrt::hostent* host = qxcrt::gethostbyname("localhost");
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(host->h_addrtype, 2);
  EXPECT_EQ(host->h_length, 4);
  uint32_t address = 0;
  // The address is stored as raw bytes in network order, so it is copied out and compared with the
  // constant as it stands.
  std::memcpy(&address, host->h_addr_list[0], 4);
  EXPECT_EQ(address, kLoopback);
  EXPECT_EQ(host->h_addr_list[1], nullptr);
  EXPECT_EQ(qxcrt::gethostbyname("no such host.."), nullptr);

  const int fd = qxcrt::socket(16, 2, 0);
  qxcrt::ifreq records[2] = {};
  // Offers 64 bytes for records; the call returns the number of bytes it filled, 32.
  qxcrt::ifconf list{64, records};
  EXPECT_EQ(qxcrt::ioctl(fd, 0x8912, &list), 32);
  EXPECT_STREQ(records[0].ifr_name, "en0");
  EXPECT_EQ(records[0].ifr_addr.sa_family, 2);
  // The record filled by the list query is passed back in, so its name says which interface is
  // asked about. Each reply is read before the next query uses the record again.
  EXPECT_EQ(qxcrt::ioctl(fd, 0x8913, &records[0]), 0);
  EXPECT_EQ(records[0].ifr_flags, 1);
  EXPECT_EQ(qxcrt::ioctl(fd, 0x891B, &records[0]), 0);
  qxcrt::sockaddr_in mask{};
  std::memcpy(&mask, &records[0].ifr_netmask, sizeof mask);
  EXPECT_STREQ(qxcrt::inet_ntoa(mask.sin_addr), "255.255.255.0");
  EXPECT_EQ(qxcrt::ioctl(fd, 0x1234, nullptr), -1);
  EXPECT_EQ(QxCrtSocketClose(fd), 0);
}

// Unknown codes and success share the result 0: codes 0 and 2 give it, and so does 1013, one past
// the last mapped code. Two codes may also share an error, as 3 and 1002 do with EALREADY.
struct ErrnoCase {
  uint32_t code;
  int error;
};
// Needs no fixture, as the mapping is checked without a loader or a bound table.
class RuntimeSocketErrno : public ::testing::TestWithParam<ErrnoCase> {};
TEST_P(RuntimeSocketErrno, MapsSocketCodes) { EXPECT_EQ(QxCrtSocketErrno(GetParam().code), GetParam().error); }
INSTANTIATE_TEST_SUITE_P(Table, RuntimeSocketErrno,
                         ::testing::Values(ErrnoCase{1, EINVAL}, ErrnoCase{3, EALREADY}, ErrnoCase{1002, EALREADY},
                                           ErrnoCase{5, EACCES}, ErrnoCase{1000, EAGAIN},
                                           ErrnoCase{1001, EINPROGRESS}, ErrnoCase{1003, ENOTSOCK},
                                           ErrnoCase{1004, EMSGSIZE}, ErrnoCase{1005, EADDRINUSE},
                                           ErrnoCase{1006, ENETDOWN}, ErrnoCase{1007, ECONNRESET},
                                           ErrnoCase{1008, EISCONN}, ErrnoCase{1009, ENOTCONN},
                                           ErrnoCase{1010, ESHUTDOWN}, ErrnoCase{1011, ETIMEDOUT},
                                           ErrnoCase{1012, ECONNREFUSED}, ErrnoCase{0, 0}, ErrnoCase{2, 0},
                                           ErrnoCase{1013, 0}));

}  // namespace
