// The game-server link against the test peer over real TLS on 127.0.0.1: logging in, queued
// messages, callbacks, framing across frames, the server's flags, the idle rule, and what happens
// when the server or the connection misbehaves.
#include <cstring>
#include <vector>

#include "frame/svc_online.h"
#include "frame/frame_state.h"
#include "link_fixture.h"
#include "online/data_files.h"
#include "online/server_link.h"
#include "online/server_messages.h"

namespace {

using linktest::g_utcMs;
using linktest::LinkTest;

// Writes a message as the bare body that both GameServerSend and the test peer take, without the
// length that precedes it on the wire.
std::vector<uint8_t> bodyOf(auto& message) {
  // The bits are counted first so that the buffer suits a message of whatever length; the spare
  // byte goes when the buffer is cut to what was written.
  std::vector<uint8_t> buffer(BitStream::GetByteCount(CountServerMessageBits(message)) + 1, 0);
  BitStream w(buffer.data(), static_cast<uint32_t>(buffer.size()));
  EXPECT_TRUE(WriteServerMessage(w, message));
  buffer.resize(w.GetByteCount());
  return buffer;
}

// The name must fit assetName with its terminating zero, since strcpy checks no length. Whether
// the message leaves at once or is queued depends on the state of the link.
void sendAssetGet(const char* name) {
  MsgAssetGet m;
  std::strcpy(m.assetName, name);
  const std::vector<uint8_t> body = bodyOf(m);
  GameServerSend(body.data(), static_cast<uint32_t>(body.size()));
}

TEST_F(LinkTest, LogsInOnceThePlayerIdIsKnownAndTakesTheServersFlags) {
  startPeer({{"off", "false"}, {"shop", "false"}, {"motd", "hello"}});
  // The link is started by hand here, because the first half of the test needs it to reach
  // LINK_LOGIN with no player id set.
  restoreOnlineFlags();
  StartGameServerLink();
  EXPECT_EQ(GetGameServerLinkState(), LINK_IDLE);
  ASSERT_TRUE(pumpUntil([] { return GetGameServerLinkState() == LINK_LOGIN; }));
  // Twenty more frames show that the link stays in LINK_LOGIN, and that the pump above did not
  // just catch it passing through.
  for (int i = 0; i < 20; ++i) frame();
  EXPECT_EQ(GetGameServerLinkState(), LINK_LOGIN);
  EXPECT_TRUE(printed("can't login yet, no LocalPlayerID"));
  EXPECT_FALSE(peer_.Saw("LOGIN_V2"));

  SetPlayerId64(0x0102030405060708ull);
  ASSERT_TRUE(pumpUntilOnline());
  // The peer logs the id as 16 hex digits; the space after them makes the match cover the whole
  // id. The game's own log line, checked last, drops the leading zero.
  EXPECT_TRUE(peer_.WaitFor("LOGIN_V2 0102030405060708 ", 2000));
  // One accepted connection means the wait for the id was spent on the same connection, without a
  // reconnect.
  EXPECT_EQ(peer_.Accepted(), 1);
  EXPECT_FALSE(GameServerOfflineAllowed());
  EXPECT_FALSE(IsShopEnabled());
  EXPECT_TRUE(UseLocalAssets());  // not named by the server: as it was
  EXPECT_TRUE(IsGameServerConnected());
  EXPECT_FALSE(IsGameServerQuiet());
  EXPECT_TRUE(printed("Recv kv : motd => hello"));
  EXPECT_NE(logText().find("Logging in with ID 102030405060708 / 72623859790382856"), std::string::npos);
}

TEST_F(LinkTest, MessagesSentBeforeLoginFollowItOneAFrameInOrder) {
  startPeer({{"off", "true"}});
  sendAssetGet("first.csv");
  sendAssetGet("second.csv");
  sendAssetGet("third.csv");
  EXPECT_EQ(GameServerQueuedCount(), 3u);
  startLink();
  ASSERT_TRUE(pumpUntil([] { return GetGameServerLinkState() == LINK_ONLINE; }));
  // The frame that logged in sent nothing queued; from the next one on, one a frame.
  std::vector<uint32_t> counts{GameServerQueuedCount()};
  // The limit of ten entries ends the loop if the queue does not drain, so a stuck queue fails the
  // comparison below and does not hang the test.
  while (counts.back() > 0 && counts.size() < 10) {
    frame();
    counts.push_back(GameServerQueuedCount());
  }
  EXPECT_EQ(counts, (std::vector<uint32_t>{3, 2, 1, 0}));
  // The third name is the last one queued, so once the peer has it the log can be checked for the
  // order of all four messages.
  ASSERT_TRUE(peer_.WaitFor("ASSET_GET third.csv", 2000));
  std::vector<std::string> order;
  for (const std::string& line : peer_.Log())
    if (line.rfind("LOGIN_V2", 0) == 0 || line.rfind("ASSET_GET", 0) == 0) order.push_back(line.substr(0, 12));
  // Twelve characters are enough to tell the lines apart: "ASSET_GET " and two letters of the
  // name, or "LOGIN_V2 " and three digits of the id.
  EXPECT_EQ(order, (std::vector<std::string>{"LOGIN_V2 010", "ASSET_GET fi", "ASSET_GET se", "ASSET_GET th"}));
}

// Both callbacks append here. It outlives a test, so the test that uses it clears it first.
std::vector<std::string> g_calls;
// Reads the whole message and so moves its reader on, which is what would disturb the second
// callback if the two shared a position.
void firstCallback(int32_t zero, BitStream* reader) {
  MsgIapResponse m;
  const bool read = ReadServerMessage(*reader, m);
  g_calls.push_back("first " + std::to_string(zero) + " " + std::to_string(read) + " " + std::to_string(m.orderId));
}
// Notes the reader's position before reading anything: 0 shows that the first callback's read left
// no trace. It adds two entries a call, the first callback one.
void secondCallback(int32_t, BitStream* reader) {
  g_calls.push_back("second at " + std::to_string(reader->GetPosition()));
  MsgIapResponse m;
  const bool read = ReadServerMessage(*reader, m);
  g_calls.push_back("second " + std::to_string(read) + " " + std::to_string(m.items.size()));
}

TEST_F(LinkTest, CallbacksOfOneIdEachReadTheMessageFromItsStart) {
  g_calls.clear();
  AddMessageCallback(MESG_IAP_RESPONSE, firstCallback);
  AddMessageCallback(MESG_IAP_RESPONSE, secondCallback);
  startPeer({});
  ASSERT_TRUE(logIn());
  MsgIapResponse answer;
  answer.orderId = 991;
  answer.state = 1;
  answer.success = true;
  answer.items.push_back({7, 1});
  answer.items.push_back({8, 2});
  peer_.Send(bodyOf(answer));
  // Three entries are one from the first callback and two from the second, so both have finished.
  ASSERT_TRUE(pumpUntil([] { return g_calls.size() == 3; }));
  EXPECT_EQ(g_calls, (std::vector<std::string>{"first 0 1 991", "second at 0", "second 1 2"}));
  EXPECT_TRUE(printed("calling callbacks for 26."));
  EXPECT_EQ(printedCount("calling a single callback 26."), 2);
}

TEST_F(LinkTest, AHeaderOneByteAFrameAndABodyOverOneReadAreAssembled) {
  startPeer({{"off", "false"}}, "localhost", gsp::Fault::OneBytePerWrite);
  ASSERT_TRUE(logIn());
  EXPECT_FALSE(GameServerOfflineAllowed());
  // Only the login is sent a byte at a time; the long list below goes out in normal writes.
  peer_.SetFault(gsp::Fault::None);

  std::vector<std::string> names;
  std::vector<uint64_t> hashes;
  for (int i = 0; i < 1000; ++i) {
    names.push_back("Balance/table_number_" + std::to_string(i) + ".csv");
    hashes.push_back(static_cast<uint64_t>(i) * 0x9E3779B97F4A7C15ull);
  }
  const gsp::Bytes body = gsp::HashListBody(names, hashes);
  // A body longer than two read chunks needs at least three reads, which the lower limit on frames
  // below depends on.
  ASSERT_GT(body.size(), 2u * GAME_SERVER_READ_CHUNK);
  peer_.Send(body);
  int frames = 0;
  ASSERT_TRUE(pumpUntil([&] {
    ++frames;
    return ServerAssetHashCount() == 1000;
  }));
  EXPECT_GE(frames, 4);  // the header, then at least three reads of the body
  EXPECT_TRUE(printed("Asset hash list has come down"));
}

TEST_F(LinkTest, StayOfflineWithNothingNeededIdlesUntilSomethingNeedsTheServer) {
  startPeer({});
  // With a player id set, a missing id cannot be what keeps the link idle.
  SetPlayerId64(5);
  StartGameServerLink();  // every flag starts set, "sta" among them
  for (int i = 0; i < 50; ++i) frame(100);
  EXPECT_EQ(GetGameServerLinkState(), LINK_IDLE);
  EXPECT_EQ(peer_.Accepted(), 0);
  SetServerConnectionNeeded(1);
  ASSERT_TRUE(pumpUntilOnline());
}

// The server answers "off" and "ass" with false, yet both read as true after the login, because
// "sta" overrides them. The second half follows the connection through its goodbye to idle and
// back.
TEST_F(LinkTest, StayOfflineForcesTheOtherFlagsAndDropsAnIdleConnection) {
  startPeer({{"off", "false"}, {"ass", "false"}, {"sta", "true"}});
  ASSERT_TRUE(logIn());
  EXPECT_TRUE(GameServerStayOffline());
  EXPECT_TRUE(GameServerOfflineAllowed());
  EXPECT_TRUE(UseLocalAssets());

  // Silent for more than 20 seconds with nothing needing the server: a goodbye, and the link idles.
  g_utcMs += 21'000;
  frame();
  EXPECT_EQ(GetGameServerLinkState(), LINK_GO_OFFLINE);
  EXPECT_TRUE(peer_.WaitFor("GOODBYE Staying offline when possible!", 2000));
  // LINK_GO_OFFLINE is a state of its own after the goodbye; these frames let the link pass from
  // it to LINK_IDLE.
  for (int i = 0; i < 10; ++i) frame();
  EXPECT_EQ(GetGameServerLinkState(), LINK_IDLE);

  SetServerConnectionNeeded(1);
  frame();
  EXPECT_NE(GetGameServerLinkState(), LINK_IDLE);
  ASSERT_TRUE(pumpUntilOnline());
  // The second accept shows that the idle link had really given up its first connection.
  EXPECT_EQ(peer_.Accepted(), 2);
}

// Only the first character counts, and its case matters: "tomato" is true, "True" is false. Empty
// and null texts are false.
TEST(ServerBool, IsTrueExactlyForTextsStartingWithALowerCaseT) {
  const std::pair<const char*, bool> cases[] = {{"true", true}, {"t", true},      {"tomato", true}, {"True", false},
                                                {"yes", false}, {"false", false}, {"", false},      {nullptr, false}};
  for (const auto& [text, expected] : cases) EXPECT_EQ(ParseServerBool(text), expected) << (text ? text : "null");
}

TEST_F(LinkTest, WithoutAHostTheLinkIdlesIsQuietAndNeverBails) {
  harness::g_settings.erase("ZYR/GameServerHost");
  RestoreServerFlags(0);  // "off" clear, as a save may leave it
  StartGameServerLink();
  // 400 frames of 250 ms make 100 seconds, well past the 15 after which a silent server makes the
  // game quit when "off" is clear.
  for (int i = 0; i < 400; ++i) frame(250);
  EXPECT_EQ(GetGameServerLinkState(), LINK_IDLE);
  EXPECT_EQ(GameServerSocket(), -1);
  EXPECT_TRUE(IsGameServerQuiet());
  EXPECT_EQ(gFrame.QuitRequested, 0);
  EXPECT_EQ(fakes_.calls("MultiplayerPanelQueueEvent"), 0);
}

// Other messages sent before the login wait in the queue; a goodbye does not, so none can turn up
// on a later connection.
TEST_F(LinkTest, AGoodbyeWhenNotOnlineIsDroppedNotQueued) {
  StartGameServerLink();
  SendGoodbye("Nobody is listening");
  EXPECT_EQ(GameServerQueuedCount(), 0u);
  EXPECT_NE(logText().find("Not online: the goodbye \"Nobody is listening\" is not sent."), std::string::npos);
}

TEST_F(LinkTest, TheShutdownGoodbyeGoesOutOnTheLiveConnectionAsItsExactBytes) {
  startPeer({});
  ASSERT_TRUE(logIn());
  // No frame runs after this call, so the goodbye must be sent within it, before the socket is
  // closed.
  ShutdownGameServerLink();
  ASSERT_TRUE(peer_.WaitFor("GOODBYE Game shutdown!", 2000));
  const std::vector<gsp::Bytes> frames = peer_.Frames();
  // The first four bytes hold the body's length, 17, low byte first; the 17 bytes of the body
  // follow.
  EXPECT_EQ(frames.back(), (gsp::Bytes{0x11, 0x00, 0x00, 0x00, 0x21, 0x38, 0x38, 0x0a, 0x6b, 0x2b, 0x03, 0x99, 0x43,
                                       0xab, 0xa3, 0x23, 0x7b, 0xbb, 0x73, 0x0b, 0x01}));
  EXPECT_EQ(GameServerSocket(), -1);
}

TEST_F(LinkTest, AKickAsksTheGameToQuit) {
  startPeer({});
  ASSERT_TRUE(logIn());
  peer_.Send(gsp::KickBody());
  ASSERT_TRUE(pumpUntil([] { return gFrame.QuitRequested != 0; }));
  EXPECT_TRUE(printed("Clan Server kicking client"));
  // A kick ends the game with exit code 0, unlike the bail-out after a lost network, which sets a
  // non-zero code.
  EXPECT_EQ(gFrame.ExitCode, 0);
}

}  // namespace
