// The game-server link when the server misbehaves or cannot be trusted: bad lengths, closes and
// malformed answers, refused connects and their back-off, certificates that fail the check, a shard
// redirect, and the bail-out when a server that forbade offline play goes silent.
#include <string>
#include <vector>

#include "link_fixture.h"
#include "online/server_messages.h"
#include "frame/frame_state.h"

namespace {

using linktest::g_utcMs;
using linktest::LinkTest;

struct LengthCase {
  const char* title;
  uint32_t length;
};

TEST_F(LinkTest, BadLengthsResetTheConnectionBeforeAnythingIsAllocated) {
  constexpr uint32_t kMax = 1u << 20;
  harness::g_settings["ZYR/GameServerMaxMessage"] = std::to_string(kMax);
  const LengthCase cases[] = {{"zero", 0}, {"all ones", 0xFFFFFFFFu}, {"one over the maximum", kMax + 1}};
  for (const LengthCase& c : cases) {
    SCOPED_TRACE(c.title);
    startPeer({{"off", "true"}}, "localhost", gsp::Fault::BadLength, c.length);
    linktest::g_largestAllocation = 0;
    startLink(1);
    const std::string refused = "Refusing a message length of " + std::to_string(c.length) + " bytes";
    ASSERT_TRUE(pumpUntil([&] { return printed(refused); }));
    EXPECT_LT(linktest::g_largestAllocation, size_t{kMax});
    EXPECT_FALSE(GameServerSettingsReceived());
    // The reset connects again.
    ASSERT_TRUE(pumpUntil([&] { return peer_.Accepted() >= 2; }));
    peer_.Stop();
    GameResetAll();
  }
}

TEST_F(LinkTest, AConnectionClosedInsideAMessageResetsAndConnectsAgain) {
  startPeer({}, "localhost", gsp::Fault::HeaderThenClose);
  startLink(1);
  ASSERT_TRUE(pumpUntil([&] { return printed("socket was closed."); }));
  ASSERT_TRUE(pumpUntil([&] { return peer_.Accepted() >= 2; }));
  peer_.SetFault(gsp::Fault::None);
  peer_.DropClient();
  ASSERT_TRUE(pumpUntilOnline());
}

TEST_F(LinkTest, AMalformedAnswerIsDroppedWithALogLineAndTheLinkStaysUp) {
  startPeer({{"off", "false"}}, "localhost", gsp::Fault::ShortBody);
  startLink(1);
  ASSERT_TRUE(pumpUntil([&] { return printed("Dropping a malformed message 32"); }));
  EXPECT_FALSE(GameServerSettingsReceived());
  EXPECT_TRUE(GameServerOfflineAllowed());
  EXPECT_EQ(GetGameServerLinkState(), LINK_ONLINE);
  EXPECT_NE(logText().find("Dropped a malformed message (id 32"), std::string::npos);
}

TEST_F(LinkTest, AnotherClassNameIsReportedAndTheSettingsAreTakenAllTheSame) {
  startPeer({{"off", "false"}}, "localhost", gsp::Fault::BadClassName);
  ASSERT_TRUE(logIn());
  EXPECT_FALSE(GameServerOfflineAllowed());
  EXPECT_TRUE(printed("Bad Class Serialisation, trying to deserialise a \"MESG_NOT_A_LOGIN\" as a \"MESG_LOGIN_RESPONSE\""));
}

TEST_F(LinkTest, RefusedConnectsCloseTheirSocketsAndBackOff) {
  harness::g_settings["ZYR/GameServerPort"] = std::to_string(socketside::closedPort());
  startLink(1);
  size_t descriptors = 0;  // once the first refusal has set up whatever the socket device keeps
  std::vector<int32_t> backoffs;
  int failures = 0;
  ASSERT_TRUE(pumpUntil(
      [&] {
        const int now = printedCount("connect to localhost failed");
        if (now == failures) return false;
        failures = now;
        if (failures == 2) descriptors = linktest::openDescriptors();
        backoffs.push_back(GameServerBackoffMs());
        if (failures >= 100) return true;
        g_utcMs += GameServerBackoffMs();  // straight to the next attempt
        return false;
      },
      30000, 0));
  EXPECT_EQ(GameServerSocket(), -1);
  EXPECT_EQ(linktest::openDescriptors(), descriptors);
  ASSERT_GE(backoffs.size(), 6u);
  EXPECT_EQ(std::vector<int32_t>(backoffs.begin(), backoffs.begin() + 6),
            (std::vector<int32_t>{1000, 2000, 4000, 8000, 10000, 10000}));
  // A retry waits for its back-off.
  const int before = printedCount("connecting ");
  for (int i = 0; i < 20; ++i) frame(100);
  EXPECT_EQ(printedCount("connecting "), before);
  EXPECT_EQ(gFrame.QuitRequested, 0);  // "off" is set: no bail-out
}

struct TrustCase {
  const char* title;
  const char* certificate;
  gsp::Fault fault;
};

TEST_F(LinkTest, AServerThatFailsTheCheckGetsNoLogin) {
  const TrustCase cases[] = {
      {"a CA the game does not trust", "untrusted", gsp::Fault::None},
      {"a certificate for another name", "other-name", gsp::Fault::None},
      {"no TLS after the connection is taken", "localhost", gsp::Fault::NoTlsAfterAccept},
  };
  for (const TrustCase& c : cases) {
    SCOPED_TRACE(c.title);
    startPeer({}, c.certificate, c.fault);
    startLink(1);
    bool wasOnline = false;
    ASSERT_TRUE(pumpUntil(
        [&] {
          wasOnline = wasOnline || GetGameServerLinkState() == LINK_ONLINE;
          return printed("connect to localhost failed: TLS handshake");
        },
        10000, 100));
    EXPECT_FALSE(wasOnline);
    EXPECT_FALSE(peer_.Saw("LOGIN_V2"));
    EXPECT_TRUE(peer_.Frames().empty());
    peer_.Stop();
    GameResetAll();
    harness::g_output.clear();
  }
}

TEST_F(LinkTest, WithoutAReadableCaFileTheLinkDoesNotConnect) {
  startPeer({});
  useServer("localhost", linktest::caFile("no-such-ca.pem"));
  startLink(1);
  for (int i = 0; i < 50; ++i) frame(100);
  EXPECT_EQ(peer_.Accepted(), 0);
  EXPECT_NE(logText().find("cannot be read; the link will not connect"), std::string::npos);
}

TEST_F(LinkTest, AShardRedirectMustPassTheSameCertificateCheck) {
  startPeer({});
  ASSERT_TRUE(logIn());
  peer_.Send(gsp::RejoinShardBody("localhost", true));
  ASSERT_TRUE(pumpUntil([&] { return printed("Rejoin Shard : ON RIGHT SHARD"); }));
  EXPECT_EQ(GetGameServerLinkState(), LINK_ONLINE);

  // A host name too long for its field is not taken.
  peer_.Send(gsp::RejoinShardBody(std::string(70, 'h'), false));
  ASSERT_TRUE(pumpUntil([&] { return printed("Dropping a malformed message 15"); }));
  EXPECT_STREQ(GetGameServerCurrentHost(), "localhost");

  // The certificate names localhost, not the address: the new connection is refused.
  peer_.Send(gsp::RejoinShardBody("127.0.0.1", false));
  ASSERT_TRUE(pumpUntil([&] { return printed("Rejoin Shard : NEED TO JOIN SHARD 127.0.0.1"); }));
  EXPECT_TRUE(peer_.WaitFor("GOODBYE Rejoining shard!", 2000));
  EXPECT_STREQ(GetGameServerCurrentHost(), "127.0.0.1");
  ASSERT_TRUE(pumpUntil([&] { return printed("connect to 127.0.0.1 failed: TLS handshake"); }, 10000, 100));
  int logins = 0;
  for (const std::string& line : peer_.Log()) logins += line.rfind("LOGIN_V2", 0) == 0;
  EXPECT_EQ(logins, 1);
}

enum class Silence { Refuses, AcceptsWithoutTls };

class BailOut : public LinkTest, public ::testing::WithParamInterface<Silence> {
 protected:
  // After a login that answered "off" with the value: the server stops answering, and the link has
  // seen its connection go.
  void logInThenSilence(const char* off) {
    startPeer({{"off", off}});
    ASSERT_TRUE(logIn());
    if (GetParam() == Silence::Refuses) peer_.StopListening();
    else peer_.SetFault(gsp::Fault::NoTlsAfterAccept);
    peer_.DropClient();
    ASSERT_TRUE(pumpUntil([] { return GetGameServerLinkState() != LINK_ONLINE; }));
  }
};

// After a login that forbade offline play the server goes silent: the HUD is warned after 11
// seconds without contact and the game quits, with a non-zero exit code, after more than 15.
TEST_P(BailOut, WarnsAfterElevenSecondsAndQuitsAfterFifteen) {
  logInThenSilence("false");
  ASSERT_FALSE(GameServerOfflineAllowed());
  // The last contact: the last frame in a state that counts as contact while no connect had failed
  // (the first connect after the loss may still reach the server).
  int64_t lost = g_utcMs;
  int64_t warnedAt = -1;
  int64_t quitAt = -1;
  ASSERT_TRUE(pumpUntil(
      [&] {
        const LinkState state = GetGameServerLinkState();
        const bool contact = state != LINK_CONNECTING && state != LINK_IDLE && state != LINK_TLS_HANDSHAKE;
        if (contact && GameServerBackoffMs() == 0 && warnedAt < 0) lost = g_utcMs;
        if (warnedAt < 0 && fakes_.calls("MultiplayerPanelQueueEvent") > 0) warnedAt = g_utcMs - lost;
        if (quitAt < 0 && gFrame.QuitRequested) quitAt = g_utcMs - lost;
        return quitAt >= 0;
      },
      20000, 100));
  EXPECT_GE(warnedAt, 10'000);
  EXPECT_LE(warnedAt, 12'100);
  EXPECT_GT(quitAt, 15'000);
  EXPECT_LE(quitAt, 17'100);
  EXPECT_EQ(fakes_.lastArgs("MultiplayerPanelQueueEvent"), std::vector<double>{HUD_EVENT_NETWORK_LOST});
  EXPECT_EQ(fakes_.calls("MultiplayerPanelQueueEvent"), 1);
  EXPECT_EQ(gFrame.ExitCode, GAME_SERVER_BAIL_EXIT_CODE);
  EXPECT_TRUE(IsGameServerQuiet());
  const std::string log = logText();
  EXPECT_NE(log.find("Bailing soon as we've lost network."), std::string::npos);
  EXPECT_NE(log.find("Bailing now as things went wrong."), std::string::npos);
  EXPECT_TRUE(printed("bailing now. Bye"));
}

TEST_P(BailOut, NeverHappensWhileOfflinePlayIsAllowed) {
  logInThenSilence("true");
  runFor(40'000, 100);
  EXPECT_EQ(gFrame.QuitRequested, 0);
  EXPECT_EQ(fakes_.calls("MultiplayerPanelQueueEvent"), 0);
  EXPECT_TRUE(IsGameServerQuiet());
}

INSTANTIATE_TEST_SUITE_P(Server, BailOut, ::testing::Values(Silence::Refuses, Silence::AcceptsWithoutTls),
                         [](const auto& info) {
                           return info.param == Silence::Refuses ? std::string("Refuses")
                                                                 : std::string("AcceptsWithoutTls");
                         });

}  // namespace
