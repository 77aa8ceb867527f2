// The development-host link through the loader's real sockets, with a test host on 127.0.0.1: off
// unless the setting names a loopback host; messages split and joined across receives; blocks in
// chunks; tunable pushes; malformed frames refused with the connection closed; the "Debug Server"
// dialog; the on-screen warning list.
#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "frame/dev_link.h"
#include "frame/game_log.h"
#include "frame/game_reset.h"
#include "frame/svc_render.h"
#include "frame/svc_world_draw.h"
#include "frame/tunables.h"
#include "harness.h"
#include "loader_side.h"
#include "qxcrt/bind.h"
#include "qxcrt/sockets.h"
#include "resources/resmanager.h"
#include "util/factory.h"
#include "util/serial.h"
#include "sockets_loader_side.h"
#include "support/game_fakes.h"
#include "support/particle_files.h"
#include "support/temp_folder.h"

namespace {

constexpr int64_t kStartUtcMs = 1'796'947'200'000;
int64_t utcNow() { return kStartUtcMs; }
int64_t deviceYield(int32_t) { return socketside::loaderYield(); }

std::deque<uint16_t> g_typed;
uint16_t nextChar() {
  if (g_typed.empty()) return 0xFFFF;
  const uint16_t c = g_typed.front();
  g_typed.pop_front();
  return c;
}
std::vector<int32_t> g_keyboardProperty4;
int32_t keyboardSetInt(int32_t property, int32_t value) {
  if (property == 4) g_keyboardProperty4.push_back(value);
  return 0;
}

std::vector<std::vector<uint8_t>> g_textMessages;
int32_t recordText(const uint8_t* message, uint32_t size) {
  g_textMessages.emplace_back(message, message + size);
  return 1;
}

// A message: header (length | type << 24) and body.
std::vector<uint8_t> message(uint32_t type, const std::vector<uint8_t>& body) {
  const uint32_t header = static_cast<uint32_t>(body.size() + 4) | type << 24;
  std::vector<uint8_t> out(4);
  std::memcpy(out.data(), &header, 4);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}
std::vector<uint8_t> withLength(uint32_t type, uint32_t length, size_t bodyBytes) {
  std::vector<uint8_t> out(4 + bodyBytes, 0);
  const uint32_t header = (length & 0xFFFFFF) | type << 24;
  std::memcpy(out.data(), &header, 4);
  return out;
}
std::vector<uint8_t> tunable(const char* name, float value) {
  std::vector<uint8_t> body(36, 0);
  std::memcpy(body.data(), name, std::strlen(name));
  std::memcpy(body.data() + 32, &value, 4);
  return message(DEVLINK_TUNABLE, body);
}
std::vector<uint8_t> chunk(uint32_t type, uint32_t total, uint16_t count, uint16_t index, uint32_t size) {
  std::vector<uint8_t> body(12 + size, static_cast<uint8_t>(index + 1));
  std::memcpy(body.data(), &total, 4);
  std::memcpy(body.data() + 4, &size, 4);
  std::memcpy(body.data() + 8, &count, 2);
  std::memcpy(body.data() + 10, &index, 2);
  return message(type, body);
}
std::vector<uint8_t> concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The smallest resource a pushed group can hold.
class Pebble : public CQxResource {
 public:
  const char* GetClassName() const override { return "Pebble"; }
};
CQxManaged* makePebble() { return new Pebble(); }

class DevLink : public ::testing::Test {
 protected:
  void SetUp() override {
    harness::resetModule();
    QxCrtSocketsReset();
    ASSERT_TRUE(loaderside::startFiles(folder_.path()));
    ASSERT_TRUE(socketside::start());
    table_ = harness::fakeTable();
    socketside::addEntries(table_);
    loaderside::addFileEntries(table_);
    table_.set("zyrTimerGetUTC", &utcNow).set("zyrDeviceYield", &deviceYield);
    table_.set("zyrKeyboardGetChar", &nextChar).set("zyrKeyboardSetInt", &keyboardSetInt);
    ASSERT_EQ(QxAppBindLoaderTable(table_.table()), nullptr);
    QxCrtStart();
    GameResetAll();
    LogOpen(static_cast<uint64_t>(kStartUtcMs / 1000));
    g_typed.clear();
    g_keyboardProperty4.clear();
    g_textMessages.clear();
    SetDevLinkTextHandler(&recordText);
  }
  void TearDown() override {
    if (peer_ >= 0) socketside::closeFd(peer_);
    if (listener_ >= 0) socketside::closeFd(listener_);
    GameResetAll();
    LogClose();
    QxCrtStop();
    loaderside::stopFiles();
    socketside::stop();
    harness::resetModule();
  }

  std::string logText() const {
    std::ifstream in(folder_.file("verbose_" + std::to_string(kStartUtcMs / 1000 / 86400) + ".log"), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  static size_t openDescriptors() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
  }

  // A test host listening on 127.0.0.1, the setting pointing at it, and the link connected to it.
  void connect() {
    uint16_t port = 0;
    listener_ = socketside::listenLoopback(&port);
    ASSERT_GE(listener_, 0);
    harness::g_settings["ZYR/DevLinkHost"] = "127.0.0.1";
    harness::g_settings["ZYR/DevLinkPort"] = std::to_string(port);
    // The first attempt waits out the reconnect countdown.
    for (int i = 0; i <= DEVLINK_RECONNECT_FRAMES + 1; ++i) DevLinkUpdate();
    peer_ = socketside::acceptPeer(listener_);
    ASSERT_GE(peer_, 0);
    ASSERT_TRUE(pumpUntil([] { return IsDevLinkConnected() == 1; }));
  }
  // Frames until done() holds, for at most two seconds of real time.
  static bool pumpUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < end) {
      // The frame loop yields once a frame: that is when the socket's events arrive.
      socketside::loaderYield();
      DevLinkUpdate();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return done();
  }
  // Whether what the host has been sent (keep-alives and statuses) holds `wanted`, read until it
  // does or two seconds have passed; what came up to it is then used up.
  bool hostReceives(const std::vector<uint8_t>& wanted) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    do {
      uint8_t buffer[4096];
      ssize_t n;
      while ((n = ::recv(peer_, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) hostGot_.insert(hostGot_.end(), buffer, buffer + n);
      const auto at = std::search(hostGot_.begin(), hostGot_.end(), wanted.begin(), wanted.end());
      if (at != hostGot_.end()) {
        hostGot_.erase(hostGot_.begin(), at + static_cast<std::ptrdiff_t>(wanted.size()));
        return true;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    } while (std::chrono::steady_clock::now() < end);
    return false;
  }
  void push(const std::vector<uint8_t>& bytes) { ASSERT_TRUE(socketside::sendAll(peer_, bytes.data(), bytes.size())); }
  // The link's own end of the connection: the socket of this process whose address is the host's
  // peer.
  int linkSocket() const {
    sockaddr_in want{}, got{};
    socklen_t length = sizeof want;
    if (::getpeername(peer_, reinterpret_cast<sockaddr*>(&want), &length) != 0) return -1;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
      const int fd = std::atoi(entry.path().filename().c_str());
      length = sizeof got;
      if (fd == peer_ || ::getsockname(fd, reinterpret_cast<sockaddr*>(&got), &length) != 0) continue;
      if (got.sin_family == AF_INET && got.sin_port == want.sin_port && got.sin_addr.s_addr == want.sin_addr.s_addr)
        return fd;
    }
    return -1;
  }
  // Frames until every byte pushed has reached the link's end and the link has read it (it reads
  // and dispatches in one update), so that what it did not act on it never will.
  void updateUntilAllRead() {
    const int link = linkSocket();
    ASSERT_GE(link, 0);
    ASSERT_TRUE(pumpUntil([&] {
      int unsent = -1, unread = -1;
      return ::ioctl(peer_, SIOCOUTQ, &unsent) == 0 && unsent == 0 && ::ioctl(link, FIONREAD, &unread) == 0 &&
             unread == 0;
    }));
  }

  std::vector<uint8_t> hostGot_;
  testsupport::TempFolder folder_;
  testsupport::TestTable table_;
  testsupport::GameFakes fakes_;
  int listener_ = -1;
  int peer_ = -1;
};

TEST_F(DevLink, WithoutTheSettingNoSocketIsEverOpened) {
  const size_t before = openDescriptors();
  SendDevHostRequest(0x1000008u, 1);
  for (int i = 0; i < 300; ++i) DevLinkUpdate();
  EXPECT_EQ(IsDevLinkConnected(), -1);
  EXPECT_EQ(DevLinkSendStatus(3), -1);
  EXPECT_EQ(openDescriptors(), before);
  // A host set by code (the dialog, a boot step) counts for nothing either.
  SetDevLinkHost("127.0.0.1", DEVLINK_DEFAULT_PORT);
  for (int i = 0; i < 100; ++i) DevLinkUpdate();
  EXPECT_EQ(IsDevLinkConnected(), -1);
  EXPECT_EQ(openDescriptors(), before);
}

TEST_F(DevLink, OnlyALoopbackHostWithNonZeroEndsIsTaken) {
  struct Case {
    const char* host;
    int32_t connected;
    const char* logged;
  };
  const Case cases[] = {
      {"0.0.0.1", -1, nullptr},
      {"127.0.0.0", -1, nullptr},
      {"10.1.2.3", -1, "is not a loopback address"},
      {"192.168.0.7", -1, "is not a loopback address"},
      {"localhost", -1, "is not a numeric address"},
      {"127.0.0.1", 0, nullptr},
      {"127.3.2.1", 0, nullptr},
  };
  for (const Case& c : cases) {
    GameResetAll();
    LogOpen(static_cast<uint64_t>(kStartUtcMs / 1000));
    harness::g_settings["ZYR/DevLinkHost"] = c.host;
    const size_t before = openDescriptors();
    DevLinkUpdate();
    EXPECT_EQ(IsDevLinkConnected(), c.connected) << c.host;
    if (c.connected < 0) {
      EXPECT_EQ(openDescriptors(), before) << c.host;
    }
    if (c.logged) {
      EXPECT_NE(logText().find(std::string(c.host) + " " + c.logged), std::string::npos) << c.host;
    }
  }
}

TEST_F(DevLink, MessagesAreDispatchedWholeWhetherJoinedOrSplitAcrossReceives) {
  ASSERT_NO_FATAL_FAILURE(connect());
  SetConstant("ShowFrameRate", 0);
  // Two in one send: both land in the same frame.
  push(concat(tunable("ShowFrameRate", 2.5f), message(DEVLINK_STATUS, {0x02})));
  ASSERT_TRUE(pumpUntil([] { return !g_textMessages.empty(); }));
  EXPECT_EQ(GetConstant("ShowFrameRate"), 2.5f);
  ASSERT_EQ(g_textMessages.size(), 1u);
  EXPECT_EQ(g_textMessages[0].size(), 5u);

  // Half a message waits for its rest.
  const std::vector<uint8_t> whole = tunable("ShowFrameRate", 7.0f);
  push(std::vector<uint8_t>(whole.begin(), whole.begin() + 20));
  ASSERT_NO_FATAL_FAILURE(updateUntilAllRead());
  EXPECT_EQ(GetConstant("ShowFrameRate"), 2.5f);
  push(std::vector<uint8_t>(whole.begin() + 20, whole.end()));
  ASSERT_TRUE(pumpUntil([] { return GetConstant("ShowFrameRate") == 7.0f; }));

  // A name nobody registered changes nothing and keeps the link.
  push(tunable("NoSuchTunableAnywhere", 9.0f));
  ASSERT_NO_FATAL_FAILURE(updateUntilAllRead());
  EXPECT_EQ(IsDevLinkConnected(), 1);
  EXPECT_EQ(GetConstant("NoSuchTunableAnywhere"), AUTOREG_NO_VALUE);

  // A status goes back to the host as 8 bytes: length 8, type 1, the code.
  EXPECT_EQ(DevLinkSendStatus(3), 1);
  EXPECT_TRUE(hostReceives({8, 0, 0, 1, 3, 0, 0, 0}));
  // A request (the effect scripts' shortcut asking for the live script) is the word and its value.
  SendDevHostRequest(0x1000008u, 1);
  EXPECT_TRUE(hostReceives({8, 0, 0, 1, 1, 0, 0, 0}));
}

TEST_F(DevLink, ABlockInThreeChunksIsAppliedOnlyAfterTheLast) {
  ASSERT_NO_FATAL_FAILURE(connect());
  InitParticles();
  // A particle system under key 0x50544331, padded to 2.5 MB: the file ignores what follows it.
  const uint32_t total = 2'621'440;
  const uint32_t key = 0x50544331u;
  std::vector<uint8_t> block(4, 0);
  std::memcpy(block.data(), &key, 4);
  const std::vector<uint8_t> file = testsupport::SmallEffectFile("1.45 (release)", 0x1111);
  block.insert(block.end(), file.begin(), file.end());
  block.resize(total, 0);
  const uint32_t last = total - 2 * DEVLINK_CHUNK_BYTES;
  const auto part = [&](uint16_t index, uint32_t size) {
    std::vector<uint8_t> c = chunk(DEVLINK_BLOCK_PARTICLES, total, 3, index, size);
    std::memcpy(c.data() + c.size() - size, block.data() + index * DEVLINK_CHUNK_BYTES, size);
    return c;
  };
  push(part(0, DEVLINK_CHUNK_BYTES));
  push(part(1, DEVLINK_CHUNK_BYTES));
  ASSERT_NO_FATAL_FAILURE(updateUntilAllRead());
  EXPECT_EQ(ParticleSystemEmitterCount(key), 0);
  EXPECT_EQ(logText().find("Received 2621440 bytes"), std::string::npos);
  push(part(2, last));
  ASSERT_TRUE(pumpUntil([&] { return ParticleSystemEmitterCount(key) == 1; }));
  EXPECT_EQ(WarningMessageCount(), 0);
  const std::string log = logText();
  EXPECT_NE(log.find("Received 2621440 bytes of binary data of type 5"), std::string::npos);
  EXPECT_NE(log.find("RecvdEmitters==="), std::string::npos);
  EXPECT_NE(log.find(" - puff"), std::string::npos) << "the emitters are listed";
  EXPECT_EQ(IsDevLinkConnected(), 1);

  // A system without emitters is warned about; bytes that are no particle file are refused.
  std::vector<uint8_t> empty(4, 0);
  const ptc::Vec<uint8_t> emptyFile = ptc::WriteFile(testsupport::MakeFolder("", false, {}), ptc::WriteOptions{2, 1});
  empty.insert(empty.end(), emptyFile.begin(), emptyFile.end());
  std::vector<uint8_t> whole = chunk(DEVLINK_BLOCK_PARTICLES, static_cast<uint32_t>(empty.size()), 1, 0,
                                     static_cast<uint32_t>(empty.size()));
  std::memcpy(whole.data() + whole.size() - empty.size(), empty.data(), empty.size());
  push(whole);
  ASSERT_TRUE(pumpUntil([] { return WarningMessageCount() == 1; }));
  EXPECT_STREQ(WarningMessageText(0), "No emitters found in particle system");
  push(chunk(DEVLINK_BLOCK_PARTICLES, 64, 1, 0, 64));
  ASSERT_TRUE(pumpUntil([this] {
    return logText().find("Unable to extract particle system from recvd data") != std::string::npos;
  }));
  EXPECT_EQ(ParticleSystemEmitterCount(key), 1) << "the refused bytes change nothing loaded";
}

TEST_F(DevLink, AMalformedMessageClosesTheConnectionAndTheLinkComesBack) {
  ASSERT_NO_FATAL_FAILURE(connect());
  push(withLength(DEVLINK_TUNABLE, 2, 0));
  ASSERT_TRUE(pumpUntil([] { return IsDevLinkConnected() == 0; }));
  EXPECT_NE(logText().find("!!! Bad message length 2"), std::string::npos);
  // The host side sees its connection end.
  uint8_t byte;
  EXPECT_EQ(::recv(peer_, &byte, 1, 0), 0);
  socketside::closeFd(peer_);
  // After the countdown a new connection is made to the same host.
  for (int i = 0; i <= DEVLINK_RECONNECT_FRAMES + 1; ++i) DevLinkUpdate();
  peer_ = socketside::acceptPeer(listener_);
  ASSERT_GE(peer_, 0);
  EXPECT_TRUE(pumpUntil([] { return IsDevLinkConnected() == 1; }));
}

// Every frame that breaks the format is refused, and nothing is read or written outside the
// buffers (the sanitizer build runs this too).
TEST_F(DevLink, MalformedFramesAreRefused) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> noDollar = message(DEVLINK_FILE, {'a', '.', 't', 'x', 't', 0});
  std::vector<uint8_t> noZero = message(DEVLINK_FILE, {'a', '$', 'x'});
  std::vector<uint8_t> nameWithoutZero(36, 'n');
  std::vector<uint8_t> bigTotal = chunk(DEVLINK_BLOCK_GROUP, 0xFFFFFFFFu, 1, 0, 8);
  std::vector<uint8_t> scriptNoZero = message(DEVLINK_SCRIPT, {'s', 'c'});
  const std::vector<Case> cases = {
      {"length 0", withLength(DEVLINK_TUNABLE, 0, 0)},
      {"length 3", withLength(DEVLINK_TUNABLE, 3, 0)},
      {"longer than the buffer", withLength(DEVLINK_FILE, DEVLINK_RECEIVE_BYTES + 1, 0)},
      {"chunk index past the count", chunk(DEVLINK_BLOCK_GROUP, 16, 2, 2, 8)},
      {"chunk past the total", chunk(DEVLINK_BLOCK_GROUP, 16, 1, 0, 20)},
      {"second chunk past the total", concat(chunk(DEVLINK_BLOCK_GROUP, DEVLINK_CHUNK_BYTES + 8, 2, 0, 16),
                                             chunk(DEVLINK_BLOCK_GROUP, DEVLINK_CHUNK_BYTES + 8, 2, 1, 9))},
      {"chunk without its first", chunk(DEVLINK_BLOCK_GROUP, DEVLINK_CHUNK_BYTES + 8, 2, 1, 8)},
      {"total of 4 GB", bigTotal},
      {"chunk header cut short", message(DEVLINK_BLOCK_GROUP, {1, 2, 3})},
      {"tunable name without a zero", message(DEVLINK_TUNABLE, nameWithoutZero)},
      {"tunable cut short", message(DEVLINK_TUNABLE, {'a', 0})},
      {"file without $", noDollar},
      {"file without its zero", noZero},
      {"script without its zero", scriptNoZero},
      {"text message without its byte", message(DEVLINK_STATUS, {})},
  };
  for (const Case& c : cases) {
    GameResetAll();
    SetDevLinkTextHandler(&recordText);
    g_textMessages.clear();
    EXPECT_FALSE(DevLinkFeed(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()))) << c.name;
    EXPECT_TRUE(g_textMessages.empty()) << c.name;
  }
  // And the same reader takes good frames.
  GameResetAll();
  SetDevLinkTextHandler(&recordText);
  const std::vector<uint8_t> good = concat(message(DEVLINK_STATUS, {1}), message(DEVLINK_OLD_SCRIPT, {}));
  EXPECT_TRUE(DevLinkFeed(good.data(), static_cast<uint32_t>(good.size())));
  EXPECT_EQ(g_textMessages.size(), 1u);
}

TEST_F(DevLink, APushedFileReachesOnlyARegisteredFileByItsEnding) {
  SetDevLinkTextHandler(&recordText);
  std::vector<uint8_t> body;
  for (char ch : std::string("../../etc/passwd$$$ShowFrameRate,4\n")) body.push_back(static_cast<uint8_t>(ch));
  body.push_back(0);
  const std::vector<uint8_t> bytes = message(DEVLINK_FILE, body);
  SetConstant("ShowFrameRate", 0);
  EXPECT_TRUE(DevLinkFeed(bytes.data(), static_cast<uint32_t>(bytes.size())));
  EXPECT_EQ(GetConstant("ShowFrameRate"), 0.0f) << "no registered file ends so, and no fallback takes the lines";
}

// Each group block is a push of its own: the push before last is released three frames after a new
// one began, and one that comes sooner takes it away at once, so a stream of pushes never holds
// more than two groups.
TEST_F(DevLink, PushedGroupsAreReleasedAndNeverPileUp) {
  QxFactoryInit(32);
  QxFactoryRegister("Pebble", makePebble, sizeof(Pebble));
  QxResManagerInit();
  CQxResGroup* group = new CQxResGroup();
  group->SetName("pushed");
  group->m_debugName = static_cast<char*>(qxcrt::malloc(QX_RES_PATH_SIZE));
  std::snprintf(group->m_debugName, QX_RES_PATH_SIZE, "pushed");
  std::snprintf(group->m_path, sizeof group->m_path, "pushed");
  QxResManager()->AddGroup(group);
  auto* pebble = new Pebble();
  pebble->SetName("model");
  group->AddRes("CQxModel", pebble);
  std::vector<uint8_t> block(4 + 4096, 0);
  uint32_t written = 0;
  ASSERT_TRUE(QxResManager()->WriteGroupToMemory(group, block.data() + 4, 4096, &written));
  QxResManager()->DestroyGroup(group);
  block.resize(4 + written);

  EXPECT_EQ(GetReceivedModelGroup(1), nullptr);
  for (int i = 0; i < 40; ++i) {
    ASSERT_TRUE(DevLinkReceiveBlock(DEVLINK_BLOCK_GROUP, static_cast<uint32_t>(block.size()), block.data())) << i;
    EXPECT_LE(DevLinkHeldGroups(), 2) << i;
  }
  // Only the latest push's group is the effect scripts' first model group.
  ASSERT_NE(GetReceivedModelGroup(1), nullptr);
  EXPECT_NE(GetReceivedModelGroup(1)->GetList("CQxModel"), nullptr);
  EXPECT_EQ(GetReceivedModelGroup(2), nullptr);
  EXPECT_EQ(GetReceivedModelGroup(0), nullptr);
  EXPECT_EQ(DevLinkHeldGroups(), 2);
  for (int frame = 0; frame < 3; ++frame) ReleaseReceivedGroups();
  EXPECT_EQ(DevLinkHeldGroups(), 1) << "the push before last went three frames after the last began";
  EXPECT_EQ(logText().find("Unable to extract"), std::string::npos);

  // A block that is no group is logged and holds nothing.
  const uint8_t junk[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  EXPECT_TRUE(DevLinkReceiveBlock(DEVLINK_BLOCK_GROUP, sizeof junk, junk));
  EXPECT_NE(logText().find("Unable to extract resource group from recvd data"), std::string::npos);
  GameResetAll();
  while (QxResManager()) QxResManagerTerminate();
  QxFactoryReset();
}

TEST_F(DevLink, WarningsAreListedOnceAndCapped) {
  AddWarningMessage("Unable to find emitter smoke");
  AddWarningMessage("Unable to find emitter smoke");
  AddWarningMessage(nullptr);
  EXPECT_EQ(WarningMessageCount(), 1);
  for (int i = 0; i < 300; ++i) AddWarningMessage(("w" + std::to_string(i)).c_str());
  EXPECT_EQ(WarningMessageCount(), DEVLINK_WARNINGS_MAX);
  DrawWarningMessages();  // no font: draws nothing, and nothing breaks
  ClearWarningMessages();
  EXPECT_EQ(WarningMessageCount(), 0);
}

TEST_F(DevLink, TheDialogTakesTypedOctetsAndWritesTheConfigFile) {
  harness::g_settings["ZYR/DevLinkHost"] = "127.0.0.1";
  DevLinkUpdate();
  OpenDevHostDialog();
  EXPECT_TRUE(IsDevHostDialogOpen());
  EXPECT_EQ(g_keyboardProperty4, (std::vector<int32_t>{1}));
  for (char c : std::string("10.2.")) g_typed.push_back(static_cast<uint16_t>(c));
  g_typed.push_back(13);
  for (int i = 0; i < 8; ++i) UpdateDevHostDialog();
  EXPECT_FALSE(IsDevHostDialogOpen());
  int32_t octets[4];
  GetDevHostDialogOctets(octets);
  EXPECT_EQ(octets[0], 10);
  EXPECT_EQ(octets[1], 2);
  EXPECT_EQ(g_keyboardProperty4, (std::vector<int32_t>{1, 0}));
  // The file device keeps names in lower case.
  std::ifstream in(folder_.file("dsconfig.txt"));
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "10.2.0.1");
  // The dialog cannot point the link away from this machine.
  EXPECT_EQ(IsDevLinkConnected(), -1);
  EXPECT_NE(logText().find("*** host IP 10.2.0.1"), std::string::npos);
}

TEST_F(DevLink, EscapeAndCancelDiscardTheTypedDigits) {
  harness::g_settings["ZYR/DevLinkHost"] = "127.0.0.1";
  DevLinkUpdate();
  OpenDevHostDialog();
  for (char c : std::string("99")) g_typed.push_back(static_cast<uint16_t>(c));
  g_typed.push_back(27);
  for (int i = 0; i < 4; ++i) UpdateDevHostDialog();
  EXPECT_FALSE(IsDevHostDialogOpen());
  EXPECT_STREQ(GetDevLinkHost(), "127.0.0.1");

  // The pointer: a press on Cancel and a release elsewhere does nothing; press and release on it
  // closes.
  OpenDevHostDialog();
  g_typed.push_back('5');
  UpdateDevHostDialog();
  DevHostDialogPointer(0, 100, 270);
  DevHostDialogPointer(1, 300, 100);
  EXPECT_TRUE(IsDevHostDialogOpen());
  DevHostDialogPointer(0, 100, 270);
  DevHostDialogPointer(1, 100, 270);
  EXPECT_FALSE(IsDevHostDialogOpen());
  UpdateDevHostDialog();
  EXPECT_STREQ(GetDevLinkHost(), "127.0.0.1");
  EXPECT_EQ(IsDevLinkConnected(), 0);
}

}  // namespace
