// The store pump with a scripted store extension (or none) and the game-server peer: the store
// identity (account id, persona, country and currency, the ticket), the extension's news, the
// calls' fallbacks without the extension, and what a level start clears.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "multiplayer/session.h"
#include "online/analytics.h"
#include "online/player_profile.h"
#include "store_fixture.h"

namespace {

using storetest::g_store;
using storetest::StoreTest;

// Adds a way to flush the link to the store fixture. The tests script g_store, run frames with
// pump, and then read the game's getters, its log, and what the peer recorded.
class StorePump : public StoreTest {
 protected:
  // Sends a message the peer only logs and waits until it has: the link keeps its messages in
  // order, so whatever the game sent before has then arrived too.
  bool everythingSentHasArrived() {
    // Counted before sending, so a marker from an earlier call cannot end the wait. The space
    // after the type number keeps it from matching a longer number that starts with the same
    // digits.
    const int before = peerSawCount("MESSAGE " + std::to_string(MESG_USERSTATE) + " ");
    MsgUserState marker;
    uint8_t buffer[SMALL_MESSAGE_BUFFER_BYTES] = {};
    BitStream writer(buffer, sizeof buffer);
    if (!WriteServerMessage(writer, marker)) return false;
    SendBitStream(&writer);
    return pumpUntil([&] { return peerSawCount("MESSAGE " + std::to_string(MESG_USERSTATE) + " ") > before; });
  }
};

// The cast to unsigned char is needed because std::tolower is undefined for negative values other
// than EOF, which a plain char above 0x7F can be.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

TEST_F(StorePump, TheStoreAccountBecomesThePlayerIdOnceItIsARealOne) {
  // Both 0 and all ones stand for no account: neither may become the player id, and neither may
  // stop the pump from asking again.
  for (uint64_t none : {uint64_t{0}, ~uint64_t{0}}) {
    SCOPED_TRACE(none);
    GameResetAll();
    SetPlayerId64(0);
    g_store = storetest::FakeStore{};
    g_store.userId = none;
    pump();
    pump();
    EXPECT_EQ(GetStoreUserId(), 0u);
    EXPECT_EQ(GetPlayerId64(), 0u);
    EXPECT_GE(g_store.userIdCalls, 2) << "asked again the next frame";
    g_store.userId = 0x0110000100000099ull;
    pump();
    EXPECT_EQ(GetStoreUserId(), 0x0110000100000099ull);
    EXPECT_EQ(GetPlayerId64(), 0x0110000100000099ull);
    // The analytics id is the account id written in decimal, here 76561197960265881.
    EXPECT_STREQ(GetAnalyticsUserId(), std::to_string(0x0110000100000099ll).c_str());
  }
}

TEST_F(StorePump, ThePersonaIsTakenOnceAndAMissingOneIsReportedOnce) {
  g_store.persona = "";
  for (int i = 0; i < 5; ++i) pump();
  EXPECT_TRUE(GetPlayerDisplayName().empty());
  // One snapshot of the log is searched, each search starting one past the last hit. Five frames
  // without a persona must leave exactly one such line.
  const std::string log = logText();
  size_t n = 0;
  for (size_t at = log.find("Steam knows nothing of your persona."); at != std::string::npos;
       at = log.find("Steam knows nothing of your persona.", at + 1))
    ++n;
  EXPECT_EQ(n, 1u);
  g_store.persona = "Ann";
  pump();
  EXPECT_EQ(GetPlayerDisplayName(), "Ann");
  g_store.persona = "Bob";
  pump();
  EXPECT_EQ(GetPlayerDisplayName(), "Ann") << "a persona once set stays for the run";
  EXPECT_NE(logText().find("Steam knows you as \"Ann\"."), std::string::npos);
}

TEST_F(StorePump, TheInfoRequestIsRepeatedEveryTenSecondsUntilAnswered) {
  startStorePeer();
  // With this fault the peer logs each request but does not answer, so the defaults stay visible
  // and the repeats can be counted.
  peer_.SetInfo("GB", "GBP", gsp::InfoFault::Silence);
  ASSERT_TRUE(pumpOnline());
  ASSERT_TRUE(IsStoreIdentityStarted());
  EXPECT_STREQ(GetCurrencySymbol(), "$") << "the defaults of a save without a store locale";
  EXPECT_STREQ(GetStoreCountry(), "US");
  ASSERT_TRUE(peer_.WaitFor("INFO 0110000100000042", 3000));
  // 25 seconds of frames: asked again after more than 10 and after more than 20.
  runFor(0, 1);
  for (int i = 0; i < 250; ++i) {
    pump(100);
    // The frames move the game's clock by 100 ms each but take almost no real time. This short
    // real pause lets the peer keep up with the link.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  ASSERT_TRUE(pumpUntil([&] { return peerSawCount("INFO ") >= 3; }));
  // An exact count needs the flush: without it a fourth request could still be on its way when the
  // peer's log is read.
  ASSERT_TRUE(everythingSentHasArrived());
  EXPECT_EQ(peerSawCount("INFO "), 3);
  EXPECT_NE(logText().find("Still not got my stuff through."), std::string::npos);

  peer_.SetInfo("GB", "GBP");
  // 110 frames of 100 ms are 11 seconds, just over the repeat interval, so at least one more
  // request goes out now that the peer answers.
  for (int i = 0; i < 110; ++i) pump(100);
  ASSERT_TRUE(pumpUntil([] { return std::string(GetCurrencySymbol()) == "\xC2\xA3"; }));
  EXPECT_STREQ(GetStoreCountry(), "GB");
  EXPECT_STREQ(GetStoreCurrency(), "GBP");
  const int asked = peerSawCount("INFO ");
  // 30 seconds of frames would hold two or more repeats if the answer had not ended them.
  for (int i = 0; i < 300; ++i) pump(100);
  ASSERT_TRUE(everythingSentHasArrived());
  EXPECT_EQ(peerSawCount("INFO "), asked) << "an answer ends the repeats";
}

// One answer of the peer and the locale expected after it. With savedLocale the game starts from
// JP and JPY instead of the defaults.
struct SymbolCase {
  const char* country;
  const char* currency;
  gsp::InfoFault fault;
  bool savedLocale;
  const char* symbol;  // after the answer
  const char* expectCurrency;
};

TEST_F(StorePump, EachKnownCurrencyHasItsSymbolAndAnyOtherKeepsTheOldOne) {
  // The two CHF rows differ only in where they start: from the defaults the symbol stays "$",
  // after the saved JPY locale it stays empty, and in both the currency code still becomes CHF.
  // The UnknownUser row expects the defaults although the peer was set to GB and GBP.
  const SymbolCase cases[] = {
      {"GB", "GBP", gsp::InfoFault::None, false, "\xC2\xA3", "GBP"},
      {"DE", "EUR", gsp::InfoFault::None, false, "\xE2\x82\xAC", "EUR"},
      {"RU", "RUB", gsp::InfoFault::None, false, "p.", "RUB"},
      {"BR", "BRL", gsp::InfoFault::None, false, "R$", "BRL"},
      {"CH", "CHF", gsp::InfoFault::None, false, "$", "CHF"},
      {"CH", "CHF", gsp::InfoFault::None, true, "", "CHF"},
      {"GB", "GBP", gsp::InfoFault::UnknownUser, false, "$", "USD"},
  };
  startStorePeer();
  for (const SymbolCase& c : cases) {
    SCOPED_TRACE(std::string(c.currency) + (c.savedLocale ? " after a saved locale" : ""));
    // Each row needs a connection and an identity of its own, so the old client is dropped and the
    // game reset before the peer's next answer is set.
    peer_.DropClient();
    GameResetAll();
    StartStoreService();
    g_store = storetest::FakeStore{};
    if (c.savedLocale) SetStoreLocale("JP", "JPY");
    peer_.SetInfo(c.country, c.currency, c.fault);
    // The wait is for the printed line and not for a changed symbol, since several rows expect the
    // symbol to stay as it was.
    const int answersBefore = printedCount("Got a message about me");
    ASSERT_TRUE(pumpOnline());
    ASSERT_TRUE(pumpUntil([&] { return printedCount("Got a message about me") > answersBefore; }));
    EXPECT_STREQ(GetCurrencySymbol(), c.symbol);
    EXPECT_STREQ(GetStoreCurrency(), c.expectCurrency);
  }
}

TEST_F(StorePump, TheTicketGoesOnceOverTheLiveLinkAndNeverIntoALog) {
  startStorePeer();
  // The identity starts before the link is up: the ticket waits for it.
  pump();
  ASSERT_TRUE(IsStoreIdentityStarted());
  EXPECT_FALSE(peer_.Saw("TICKET"));
  ASSERT_TRUE(pumpOnline());
  ASSERT_TRUE(peer_.WaitFor("TICKET", 3000));
  runFor(100, 1);
  for (int i = 0; i < 50; ++i) pump();
  // Real time for a second ticket to reach the peer, so that the count of one below means
  // something.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(peerSawCount("TICKET"), 1);
  // The peer received the ticket's bytes in its message; nothing the game wrote shows them.
  bool carried = false;
  for (const gsp::Bytes& frame : peer_.Frames()) {
    const std::string bytes(frame.begin(), frame.end());
    carried = carried || bytes.find(std::string("\xDE\xAD\xBE\xEF\x01", 5)) != std::string::npos;
  }
  EXPECT_FALSE(carried) << "the ticket is bit-packed, not byte-aligned: look for it decoded";
  // Lowercasing first catches a hex dump of the ticket in either case. The log and the console
  // output are separate, so both are searched.
  EXPECT_EQ(lower(logText()).find("deadbeef"), std::string::npos);
  for (const std::string& line : harness::g_output) EXPECT_EQ(lower(line).find("deadbeef"), std::string::npos) << line;
}

TEST_F(StorePump, TheExtensionsNewsIsPrintedOncePerNewText) {
  g_store.log = "Vantlet : Init\n";
  g_store.newLog = true;
  for (int i = 0; i < 5; ++i) pump();
  EXPECT_EQ(printedCount("STEAMNEWS: Vantlet : Init"), 1);
  g_store.log = "Vantlet : joining lobby id 0000000000000001\n";
  // The flag is raised again along with the new text; five frames after the first raise printed
  // the old text only once.
  g_store.newLog = true;
  pump();
  pump();
  EXPECT_EQ(printedCount("STEAMNEWS: Vantlet : joining lobby id"), 1);
}

// ---- without the extension ---------------------------------------------------------------------

TEST_F(StorePump, WithoutTheExtensionEveryCallGivesItsFallbackAndTheLinkStillRuns) {
  g_store.present = false;
  // Arbitrary non-zero values: a join request that cannot be taken must leave both outputs
  // untouched, so 7 and 8 have to survive the call.
  uint64_t friendId = 7, lobbyId = 8;
  EXPECT_EQ(VantletRunCallbacks(), 1);
  EXPECT_EQ(VantletCreateLobby(true, 2), 1);
  EXPECT_EQ(VantletLobbyIdInvalid(), 1);
  EXPECT_EQ(VantletGetLobbyId(), 0u);
  EXPECT_EQ(VantletJoinLobby(5), 1);
  EXPECT_EQ(VantletTakeJoinRequest(&friendId, &lobbyId), 1);
  EXPECT_EQ(friendId, 7u);
  EXPECT_EQ(lobbyId, 8u);
  // Text fallbacks are empty strings, not null, so callers can read them without a check, while
  // the ticket's fallback is null with size 0.
  EXPECT_STREQ(VantletTakeLog(), "");
  EXPECT_EQ(VantletGetLobbyMemberCount(), 0);
  VantletLeaveLobby();
  EXPECT_EQ(VantletActivateOverlay("LobbyInvite"), 1);
  EXPECT_EQ(VantletPopAuthorizedOrder(), 0u);
  EXPECT_EQ(VantletGetUserId(), 0u);
  EXPECT_STREQ(VantletGetPersonaName(), "");
  EXPECT_EQ(VantletGetAuthTicket(), nullptr);
  EXPECT_EQ(VantletGetAuthTicketSize(), 0u);
  EXPECT_FALSE(VantletLobbyJoinFailed());
  int reports = 0;
  // Each comparison adds 0 or 1, so this counts the exact event over all the calls above.
  for (const std::string& e : harness::g_events) reports += e == "AssertShow error loading extension: Vantlet";
  EXPECT_EQ(reports, 1) << "reported once, not once a call";

  startStorePeer();
  // No store account can supply the id here, so it is set by hand; the login then carries it as 16
  // hex digits.
  SetPlayerId64(0x0102030405060708ull);
  ASSERT_TRUE(pumpOnline());
  EXPECT_TRUE(peer_.Saw("LOGIN_V2 0102030405060708 "));
  // Without the extension the store identity does not start even with the link up, so neither the
  // info request nor the ticket is sent.
  EXPECT_FALSE(IsStoreIdentityStarted());
  for (int i = 0; i < 20; ++i) pump();
  EXPECT_FALSE(peer_.Saw("INFO"));
  EXPECT_FALSE(peer_.Saw("TICKET"));
}

TEST_F(StorePump, ALevelStartLeavesTheLobbyAndForgetsEveryMark) {
  g_store.joinRequestPending = true;
  g_store.requestFriend = 0x0110000100000777ull;
  g_store.requestLobby = 0x0184000000000009ull;
  pump();
  EXPECT_EQ(GetStorePendingJoinLobby(), 0x0184000000000009ull);
  // The status shows J while the join is pending, and both number fields end in the 9 of the lobby
  // id. After the bail the letter is H and the fields are zero.
  EXPECT_STREQ(GetStoreLobbyStatus(), "-_J_D[0]000009{00009");
  // Compared as a difference, because the frame above may already have made the extension leave a
  // lobby.
  const int leaves = g_store.leaveLobby;
  BailOnInvites();
  EXPECT_TRUE(printed("Bail on invites"));
  EXPECT_EQ(g_store.leaveLobby, leaves + 1);
  EXPECT_STREQ(GetStoreLobbyStatus(), "-_H_D[0]000000{00000");
}

}  // namespace
