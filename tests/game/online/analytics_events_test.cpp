// The analytics events in the test world: each builder's exact text (member order included), the
// user block's counts, the new-player check, one mission end a level, the purchase event, and
// texts from outside that stay valid JSON.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "frame/boot_data.h"
#include "frame/hashes.h"
#include "frame/game_log.h"
#include "frame/world.h"
#include "frame/card_index.h"
#include "gx/gx.h"
#include "multiplayer/session.h"
#include "online/analytics.h"
#include "settlements/wallet.h"
#include "frame/svc_hud.h"
#include "online/analytics_events.h"
#include "online/store_pump.h"
#include "online/server_messages.h"
#include "save/save_file.h"
#include "support/test_world.h"

namespace {

// The user block of an event built before the identity texts are made, on an empty world.
const std::string kEmptyUserBlock =
    R"("sessionID":"","userID":"","goalCounts":{"abodes":0,"belief":0,"followers":0,"gems":0,"level":0,"plots":0}})";

// Each test starts with a new world, an open log, empty queues and fixed device answers, so a
// whole event text can be compared as one string. Tests call a builder, then read the result
// through taken() or one(), which also empty the queue for the next builder.
class AnalyticsEvents : public testsupport::GameTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WorldCreate());
    ASSERT_TRUE(LogOpen(static_cast<uint64_t>(world().utcMs() / 1000)));
    // Creates the queues the builders write to. With an id of 0 it makes no identity texts, which
    // is why kEmptyUserBlock has an empty sessionID and userID until a test calls
    // MakeAnalyticsIds.
    InitAnalytics(0, 0);
    // Property 0 comes back as "platform", 13 as "operatingSystem", 28 as "cpuCores" and 29 as
    // "physicalMemory". The -1 for 29 must reach the event unchanged.
    world().setDeviceString(0, "WINDOWS");
    world().setDeviceString(13, "Windows 6.2");
    world().setDeviceInt(28, 8);
    world().setDeviceInt(29, -1);
  }
  void TearDown() override {
    LogClose();
    WorldDestroy();
  }

  // The queued event texts, in order; the queue is emptied.
  static std::vector<std::string> taken() {
    std::vector<std::string> out;
    for (int32_t i = 0; i < AnalyticsCollectQueueCount(); ++i) {
      size_t length = 0;
      const char* text = AnalyticsCollectEventAt(i, &length);
      // Copied by length, so a zero byte inside an event would not cut it short, and copied before
      // SendCollectBatch empties the queue that the pointers came from.
      out.emplace_back(text, length);
    }
    SendCollectBatch();  // no service is configured: the batch is dropped
    return out;
  }
  static std::string one() {
    std::vector<std::string> all = taken();
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    // With no event the empty string makes the caller's comparison fail instead of reading all[0]
    // of an empty vector.
    EXPECT_EQ(all.size(), 1u);
    return all.empty() ? "" : all[0];
  }

  // Mission 5 of the tables, level 1: a multiplayer mission.
  static void setMission(int32_t type, int32_t level = 1) {
    G->missionMap = 5;
    // The level is also the index into time and progress below, so it must be a valid index of
    // both arrays. Tests that want a bad level set G->difficulty themselves afterwards.
    G->difficulty = level;
    MapInfo& m = G->mapInfo[5];
    std::snprintf(m.name, sizeof m.name, "%s", "Twin Peaks");
    // Type 2 is written as "MULTIPLAYER" and type 1 as "SINGLE"; type 0 leaves the missionType
    // member out.
    m.missionType = type;
    m.enemyFollowers = 12;
    m.time[level] = 600;
    // A start event reports 20 player followers, with the 12 opponents and the limit of 600 set
    // above. An end event reports 31 player and 4 opponent followers, and a remaining time of 600
    // - 250 = 350.
    m.progress[level] = MissionProgress{20, 31, 4, 250, 1};
  }
};

TEST_F(AnalyticsEvents, TheSimpleEventsCarryTheirParametersInOrderAndTheUserBlockLast) {
  struct Case {
    const char* name;
    std::function<void()> build;
    std::string eventParams;
  };
  // Each expected text is compared whole, so a change in member order fails here even where the
  // JSON would mean the same.
  const std::vector<Case> cases = {
      {"gameStarted", [] { AnalyticsGameStarted(); }, R"({"clientVersion":"","platform":"WINDOWS"})"},
      {"gameEnded", [] { AnalyticsGameEnded(); }, R"({"platform":"WINDOWS"})"},
      {"levelUp", [] { AnalyticsLevelUp(7); }, R"({"levelUpName":"Period Level 7","platform":"WINDOWS"})"},
  };
  for (const Case& c : cases) {
    c.build();
    // The eventParams object is closed before eventName. The two braces that end kEmptyUserBlock
    // close goalCounts and then the event itself.
    EXPECT_EQ(one(), std::string(R"({"eventParams":)") + c.eventParams + R"(,"eventName":")" + c.name + "\"," +
                         kEmptyUserBlock);
  }
}

TEST_F(AnalyticsEvents, ClientDeviceGivesTheDisplaySizeTheSystemsTextsThenItsNumbers) {
  QxGxState state{};
  state.width = 1920;
  state.height = 1080;
  // The global pointer is aimed at a local variable, so it is put back right after the builder and
  // before any check; otherwise it would dangle once the test returns.
  QxGxState* const saved = QxGxStatePtr;
  QxGxStatePtr = &state;
  AnalyticsClientDevice();
  QxGxStatePtr = saved;
  EXPECT_EQ(one(), R"({"eventParams":{"nativeResolution":"1920x1080","operatingSystem":"Windows 6.2",)"
                   R"("platform":"WINDOWS","cpuCores":8,"physicalMemory":-1},"eventName":"clientDevice",)" +
                       kEmptyUserBlock);
}

TEST_F(AnalyticsEvents, TheUserBlockCarriesTheIdentityAndTheCountsWithMoneyAsItsLow32BitsSigned) {
  MakeAnalyticsIds(42);
  // The sum 2147483653 does not fit a signed 32-bit number; its low 32 bits read as signed give
  // 2147483653 - 4294967296 = -2147483643.
  ChangeBeliefRaw(2147483648LL + 5);  // 2^31 + 5
  // Here the low 32 bits are just 7, so the high part is lost and the event shows 7 gems.
  ChangeGems(4294967296LL + 7);       // 2^32 + 7
  // The counts for abodes and plots come from the number of allocated entries: two abodes and one
  // plot give 2 and 1 in goalCounts.
  G->abodes.Allocate();
  G->abodes.Allocate();
  G->plots.Allocate();
  G->populationCount = 17;
  G->populationLevelHighest = 3;
  AnalyticsGameEnded();
  // The session id contains the time at which it was made, so the test asks for it instead of
  // spelling it out.
  const std::string session = GetAnalyticsSessionId();
  EXPECT_EQ(one(), R"({"eventParams":{"platform":"WINDOWS"},"eventName":"gameEnded","sessionID":")" + session +
                       R"(","userID":"42","goalCounts":{"abodes":2,"belief":-2147483643,"followers":17,"gems":7,)"
                       R"("level":3,"plots":1}})");
}

TEST_F(AnalyticsEvents, NewPlayerIsQueuedOnlyWithoutASaveAndHasNoGoalCounts) {
  SetStoreLocale("GB", "GBP");
  MakeAnalyticsIds(9);
  AnalyticsNewPlayer();
  // The text ends right after userID with a single brace: this event has identity texts but no
  // goalCounts, so kEmptyUserBlock cannot be used.
  EXPECT_EQ(one(), R"({"eventParams":{"acquisitionChannel":"STEAM","country":"GB","platform":"WINDOWS"},)"
                   R"("eventName":"newPlayer","sessionID":")" +
                       std::string(GetAnalyticsSessionId()) + R"(","userID":"9"})");
  // The presence of the file is enough; its content is no valid save. The temporary stream closes
  // at the end of this statement, so the file is on disk before the next call looks for it.
  std::ofstream(world().folder().file(SAVE_FILE_CURRENT)) << "a save";
  AnalyticsNewPlayer();
  EXPECT_TRUE(taken().empty()) << "the installation already has a save";
}

TEST_F(AnalyticsEvents, MissionEventsDescribeTheCurrentMissionAndItsLevel) {
  // A start event takes followers and time limit from the mission's starting values, while the end
  // events further down take them from the progress record of the level.
  setMission(2);
  AnalyticsMissionStarted();
  EXPECT_EQ(one(), R"({"eventParams":{"missionID":"5","missionName":"Twin Peaks","platform":"WINDOWS",)"
                   R"("isTutorial":false},"customParams":{"opponentFollowers":12,"playerFollowers":20,)"
                   R"("timeLimit":600,"missionType":"MULTIPLAYER"},"eventName":"missionStarted",)" +
                       kEmptyUserBlock);
  setMission(1);
  AnalyticsMissionFailed("All followers died.");
  EXPECT_EQ(one(), R"({"eventParams":{"missionID":"5","missionName":"Twin Peaks","platform":"WINDOWS",)"
                   R"("terminationReason":"All followers died.","isTutorial":false},"customParams":)"
                   R"({"opponentFollowers":4,"playerFollowers":31,"remainingTime":350,"missionType":"SINGLE"},)"
                   R"("eventName":"missionFailed",)" +
                       kEmptyUserBlock);
  setMission(1);
  // The failure above already counted as the end of this level; without this call the completion
  // would be dropped and one() would find an empty queue.
  ClearMissionEndFlag();
  AnalyticsMissionCompleted();
  EXPECT_EQ(one(), R"({"eventParams":{"missionID":"5","missionName":"Twin Peaks","platform":"WINDOWS",)"
                   R"("isTutorial":false},"customParams":{"opponentFollowers":4,"playerFollowers":31,)"
                   R"("remainingTime":350,"missionType":"SINGLE"},"eventName":"missionCompleted",)" +
                       kEmptyUserBlock);
}

TEST_F(AnalyticsEvents, OnlyTheFirstEndOfALevelIsQueuedUntilTheNextLevelStarts) {
  setMission(1);
  AnalyticsMissionFailed("All followers died.");
  AnalyticsMissionAbandoned();
  AnalyticsMissionCompleted();
  AnalyticsMissionFailed(MISSION_FAILED_CONNECTION_LOST);
  AnalyticsMissionStarted();  // a start is no end
  std::vector<std::string> events;
  // Reads without emptying the queue, so the indexes go on counting: the checks further down find
  // their events at 2 and 3. The length pointer may be null when the caller does not need it.
  for (int32_t i = 0; i < AnalyticsCollectQueueCount(); ++i) events.emplace_back(AnalyticsCollectEventAt(i, nullptr));
  // Five calls leave two events: the first failure and the start. The abandon, the completion and
  // the second failure came after the level had already ended.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_NE(events[0].find(R"("eventName":"missionFailed")"), std::string::npos);
  EXPECT_NE(events[1].find(R"("eventName":"missionStarted")"), std::string::npos);

  // A versus match lost with the session gone is a failure of its own.
  ClearMissionEndFlag();
  AnalyticsMissionFailed(MISSION_FAILED_CONNECTION_LOST);
  AnalyticsMissionCompleted();
  ClearMissionEndFlag();
  AnalyticsMissionAbandoned();
  AnalyticsMissionFailed("Less gems than opponent when time limit reached.");
  // Two events from before plus one for each cleared flag: the lost connection, which blocks the
  // completion after it, and the abandon, which blocks the failure after it.
  ASSERT_EQ(AnalyticsCollectQueueCount(), 4);
  EXPECT_NE(std::string(AnalyticsCollectEventAt(2, nullptr))
                .find(R"("terminationReason":"Connection lost.","isTutorial":false})"),
            std::string::npos);
  EXPECT_NE(std::string(AnalyticsCollectEventAt(3, nullptr)).find(R"("eventName":"missionAbandoned")"),
            std::string::npos);
}

TEST_F(AnalyticsEvents, AMissionOfAnUnknownTypeOrOutsideTheTablesStillGivesValidJson) {
  setMission(0);
  AnalyticsMissionStarted();
  // Both indexes are now out of range, the mission past the end of the table and the level below
  // zero. The builder must not read the tables with them.
  G->missionMap = MAP_INFO_COUNT + 3;
  G->difficulty = -1;
  ClearMissionEndFlag();
  AnalyticsMissionCompleted();
  const std::vector<std::string> events = taken();
  ASSERT_EQ(events.size(), 2u);
  // The brace directly after 600 shows that timeLimit is the last member, so an unknown type adds
  // neither an empty missionType nor a stray comma.
  EXPECT_NE(events[0].find(R"("timeLimit":600})"), std::string::npos) << "no missionType member";
  // The id is written as it stands, MAP_INFO_COUNT + 3 = 67, although no record belongs to it; the
  // name is then empty.
  EXPECT_NE(events[1].find(R"("missionID":"67","missionName":"")"), std::string::npos) << "an empty record";
  for (const std::string& e : events) {
    rapidjson::Document doc;
    EXPECT_FALSE(doc.Parse(e.c_str()).HasParseError()) << e;
  }
}

// Adds what a purchase event draws on: a card with a name and a gem amount, a catalogue whose
// bundle 77 holds that card, the store's country and currency, and a player id.
class AnalyticsPurchase : public AnalyticsEvents {
 protected:
  void SetUp() override {
    AnalyticsEvents::SetUp();
    gBootTables.rewards[3].unlock = kCard;
    gBootTables.rewards[3].name = name_;
    // Must come after the reward row is filled in, since the index is built from the rows as they
    // are at that moment. It leads from the card's hash to the name "Golden Idol".
    RebuildCardIndex();
    // The last row of the card's name counts; rows after the first empty one are not read.
    gBootTables.specialCards[0] = SpecialCardRow{0x1111, 1, 0, 0, 0, 0};
    gBootTables.specialCards[1] = SpecialCardRow{kCard, 40, 0, 0, 0, 0};
    // This row decides the 50 gems in the expected event: it replaces the 40 of row 1, and the 99
    // of row 4 is never reached because row 3 is empty.
    gBootTables.specialCards[2] = SpecialCardRow{kCard, 50, 0, 0, 0, 0};
    gBootTables.specialCards[4] = SpecialCardRow{kCard, 99, 0, 0, 0, 0};
    SetStoreLocale("US", "USD");
    catalogue("Card_GoldenIdol");
    // With the top bit set the id is 9223372036854775809 when printed unsigned; a signed
    // conversion would show a negative transactorID.
    SetPlayerId64(0x8000000000000001ull);
  }
  void TearDown() override {
    // The table is global but name_ belongs to the fixture, so the pointer is cleared before the
    // object is destroyed.
    gBootTables.rewards[3].name = nullptr;
    AnalyticsEvents::TearDown();
  }

  static MsgIapResponse answer(uint64_t order, std::vector<ServerPair> items) {
    MsgIapResponse a;
    a.orderId = order;
    a.state = 1;
    a.success = true;
    a.items.assign(items.begin(), items.end());
    return a;
  }

  // The store's catalogue with bundle 77, whose first item is the card of that name; the store
  // last formatted the bundle's key.
  static void catalogue(const char* firstItem) {
    // Only the first item's hash varies. The bundle's own cardhashstring stays Card_GoldenIdol, so
    // a test with another first item shows that name and gems follow the item and not the bundle.
    const std::string json = std::string(R"({"Bundles":[{"id":77,"maxavailable":-1,"name":"Idol","cardhashstring":)") +
                             R"("Card_GoldenIdol","costs":[{"currency":"USD","cost":499}],"items":[{"type":"card",)" +
                             R"("hashstring":")" + firstItem + R"("},{"type":"unlock","hashstring":"Key_Idol"}]}]})";
    ParseShopCatalogue(json.c_str());
    // The transactionName is the key formatted last, here "BUNDLE_77" without a suffix, so this
    // call has to come before the transaction is built.
    FormatStoreBundleKey(77, nullptr);
  }

  const uint32_t kCard = HashStringId("Card_GoldenIdol");
  char name_[16] = "Golden Idol";
};

TEST_F(AnalyticsPurchase, TheTransactionDescribesTheFirstItemOfTheOrder) {
  // The order id is printed as a signed number, so 0xFFFFFFFFFFFFFFFE becomes -2, unlike the
  // player id. The second pair, {12, 3}, must leave no trace in the event.
  AnalyticsTransaction(answer(0xFFFFFFFFFFFFFFFEull, {{77, 1}, {12, 3}}));
  EXPECT_EQ(one(), R"({"eventParams":{"paymentCountry":"US","platform":"WINDOWS","productID":"77",)"
                   R"("transactionID":"-2","transactionName":"BUNDLE_77","transactionServer":"VALVE",)"
                   R"("transactionType":"PURCHASE","transactorID":"9223372036854775809",)"
                   R"("productsReceived":{"virtualCurrencies":[{"virtualCurrency":{"virtualCurrencyName":"Gems",)"
                   R"("virtualCurrencyType":"IAP","virtualCurrencyAmount":50}}],"items":[{"item":)"
                   R"({"itemName":"Golden Idol","itemType":"Card","itemAmount":1}}]},"productsSpent":)"
                   R"({"realCurrency":{"realCurrencyType":"USD","realCurrencyAmount":499}}},"eventName":"transaction",)" +
                       kEmptyUserBlock);
}

TEST_F(AnalyticsPurchase, AnOrderWithoutAKnownBundleQueuesNothingAndAnUnknownItemHasNoNameOrGems) {
  // Bundle 12 is not in the catalogue and order 6 has no items at all; neither may queue an event.
  AnalyticsTransaction(answer(5, {{12, 1}}));
  AnalyticsTransaction(answer(6, {}));
  EXPECT_EQ(AnalyticsCollectQueueCount(), 0);
  EXPECT_NE(world().logText().find("The order 6 names no item; no transaction event."), std::string::npos);
  // The bundle is known again but its first item is not, so the event is still queued, with 0 gems
  // and an empty name.
  catalogue("Card_NotInTheTable");
  AnalyticsTransaction(answer(7, {{77, 1}}));
  const std::string e = one();
  EXPECT_NE(e.find(R"("virtualCurrencyAmount":0)"), std::string::npos) << e;
  EXPECT_NE(e.find(R"("itemName":"")"), std::string::npos) << e;
}

TEST_F(AnalyticsEvents, TextsFromOutsideAreEscapedSoEveryEventStaysValidJson) {
  // Holds what a JSON writer can trip over: quotes, a backslash, control characters, a tab and two
  // bytes that are not valid UTF-8. It has no zero byte, so it passes whole through the C string
  // calls.
  const std::string nasty = std::string("Say \"hi\"\\ \x01\x1f\ttab \xff\xfe end");
  setMission(1);
  std::snprintf(G->mapInfo[5].name, sizeof G->mapInfo[5].name, "%s", nasty.c_str());
  // A store code holds at most 15 bytes.
  SetStoreLocale(nasty.substr(0, STORE_CODE_TEXT_SIZE - 1).c_str(), "USD");
  AnalyticsMissionFailed(nasty.c_str());
  AnalyticsNewPlayer();
  const std::vector<std::string> events = taken();
  ASSERT_EQ(events.size(), 2u);
  // The comparison stops before the bytes 0xff and 0xfe. Control characters without a short form
  // are written as four upper-case hex digits, the tab as \t.
  EXPECT_NE(events[0].find(R"("missionName":"Say \"hi\"\\ \u0001\u001F\ttab )"), std::string::npos) << events[0];
  for (const std::string& e : events) {
    rapidjson::Document doc;
    ASSERT_FALSE(doc.Parse(e.c_str(), e.size()).HasParseError()) << e;
  }
  rapidjson::Document doc;
  doc.Parse(events[0].c_str(), events[0].size());
  // Parsing undoes the escapes, so the reason must equal the original, including the two bytes
  // that are not UTF-8.
  EXPECT_EQ(std::string(doc["eventParams"]["terminationReason"].GetString()), nasty);
}

TEST_F(AnalyticsEvents, EventsBeforeTheQueuesExistAreDroppedWithALogLine) {
  // SetUp has already made the queues, so they are taken away again here; the builders must then
  // cope without them.
  ShutdownAnalytics();
  AnalyticsLevelUp(2);
  AnalyticsNewPlayer();
  EXPECT_EQ(AnalyticsCollectQueueCount(), 0);
  EXPECT_NE(world().logText().find("The event levelUp came while the analytics queues do not exist; it is dropped."),
            std::string::npos);
}

}  // namespace
