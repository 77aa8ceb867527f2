// The purchase flow against the game-server peer over the live link, with a scripted store
// extension: the three kinds of request, the answers and the queues between them, the save that
// confirms, and every way a purchase could have been lost in silence.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "online/acquisitions.h"
#include "online/transactions.h"
#include "save/save_file.h"
#include "settlements/unlocks.h"
#include "store_fixture.h"

namespace {

using storetest::FakeStorePanel;
using storetest::g_store;
using storetest::StoreTest;

// Postings of a type: runs of one type merge into one record that counts them.
int countType(int32_t type) {
  int n = 0;
  for (const Transaction& t : GetTransactionChain())
    if (t.type == type) n += t.count;
  return n;
}

class Purchases : public StoreTest {
 protected:
  // Online with the peer; the purchase of bundle 7 is open and the player has authorised it.
  uint64_t authorisedOrder(int32_t bundle = 7) {
    startStorePeer();
    EXPECT_TRUE(pumpOnline());
    buy(bundle);
    EXPECT_TRUE(pumpUntil([&] { return peer_.Orders().size() == 1 && printed("awaiting our auth"); }));
    const uint64_t order = peer_.Orders().empty() ? 0 : peer_.Orders()[0];
    g_store.authorized.push_back(order);
    return order;
  }
};

TEST_F(Purchases, AnAuthorisedOrderIsFinalisedAwardedAndConfirmedOnlyAfterTheNextSave) {
  const uint64_t order = authorisedOrder();
  EXPECT_TRUE(peer_.Saw("IAP purchase 0110000100000042 7x1"));
  FakeStorePanel panel;
  ASSERT_TRUE(pumpUntil([] { return HasAwardedIapItem(); }));
  EXPECT_TRUE(peer_.Saw("IAP authorized " + std::to_string(order)));
  EXPECT_EQ(PeekAwardedIapItem(), gem());
  panel.update();
  EXPECT_EQ(panel.gems, 2);
  EXPECT_EQ(GetGems(), 2);
  EXPECT_EQ(countType(TRT_IAP), 1);
  // The wallet books no record for a store reward: the next checkpoint's state carries the gems.
  MarkTransactionCheckpoint();
  EXPECT_EQ(GetLastPostedTransactionState().gems, 2);
  runFor(200, 1);
  for (int i = 0; i < 20; ++i) pump();
  EXPECT_TRUE(peer_.ConfirmedOrders().empty()) << "nothing is confirmed before a save";
  EXPECT_EQ(IapUnconfirmedOrderCount(), 1);

  QueueSavedOrdersForConfirm();  // what a save put in place does
  ASSERT_TRUE(pumpUntil([&] { return peer_.ConfirmedOrders() == std::vector<uint64_t>{order}; }));
  EXPECT_EQ(IapUnconfirmedOrderCount(), 0);
}

// ---- the queues --------------------------------------------------------------------------------------

struct AnswerCase {
  const char* name;
  bool success;
  gsp::ItemPairs items;
  std::vector<uint32_t> awarded;  // in the order the panel takes them
  std::vector<uint32_t> failed;
  int iapPostings;
  bool confirmedAtOnce;
};

TEST_F(Purchases, EachAnswerFillsTheQueuesItNamesAndPostsOncePerElement) {
  const uint32_t a = 0xA1, b = 0xB2;
  const AnswerCase cases[] = {
      {"two pairs", true, {{a, 2}, {b, 1}}, {a, a, b}, {}, 2, false},
      {"a failure with items", false, {{a, 2}}, {}, {a, a}, 0, true},
      {"a failure without pairs", false, {}, {}, {}, 0, true},
  };
  startStorePeer();
  ASSERT_TRUE(pumpOnline());
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.name);
    peer_.SetPurchase(c.success, c.items);
    const size_t before = peer_.Orders().size();
    const int postingsBefore = countType(TRT_IAP);
    buy(3);
    ASSERT_TRUE(pumpUntil([&] { return peer_.Orders().size() == before + 1; }));
    const uint64_t order = peer_.Orders().back();
    g_store.authorized.push_back(order);
    const std::string confirm = "IAP confirm " + std::to_string(order);
    if (c.success) ASSERT_TRUE(pumpUntil([] { return HasAwardedIapItem(); }));
    else ASSERT_TRUE(pumpUntil([&] { return peer_.Saw(confirm); }));
    std::vector<uint32_t> awarded, failed;
    while (HasAwardedIapItem()) {
      awarded.push_back(PeekAwardedIapItem());
      PopAwardedIapItem();
    }
    while (HasFailedIapItem()) {
      failed.push_back(PeekFailedIapItem());
      PopFailedIapItem();
    }
    EXPECT_EQ(awarded, c.awarded);
    EXPECT_EQ(failed, c.failed);
    EXPECT_EQ(countType(TRT_IAP) - postingsBefore, c.iapPostings);
    if (c.confirmedAtOnce) {
      EXPECT_TRUE(pumpUntil([&] { return peer_.Saw("IAP confirm " + std::to_string(order)); }));
    } else {
      // Two elements of one order: it waits for one save and is confirmed once.
      EXPECT_EQ(IapUnconfirmedOrderCount(), 1);
      QueueSavedOrdersForConfirm();
      EXPECT_TRUE(pumpUntil([&] { return peer_.Saw("IAP confirm " + std::to_string(order)); }));
      runFor(50, 1);
      EXPECT_EQ(peerSawCount("IAP confirm " + std::to_string(order)), 1);
    }
  }
}

TEST_F(Purchases, ThreeAuthorisedOrdersMakeThreeRequestsInOneFrame) {
  startStorePeer();
  ASSERT_TRUE(pumpOnline());
  for (int i = 0; i < 3; ++i) {
    buy(1);
    const size_t n = static_cast<size_t>(i) + 1;
    // The server's first answer names the order: from then on it is this game's to authorise.
    ASSERT_TRUE(pumpUntil([&] { return printedCount("awaiting our auth") == static_cast<int>(n); }));
  }
  for (uint64_t order : peer_.Orders()) g_store.authorized.push_back(order);
  UpdateIapQueue();
  EXPECT_TRUE(g_store.authorized.empty()) << "every authorised order is taken in the one frame";
  for (uint64_t order : peer_.Orders())
    EXPECT_TRUE(peer_.WaitFor("IAP authorized " + std::to_string(order), 3000)) << order;
}

// The store hands the game every authorised order of its app id, and one made by anyone (the
// stand-in store authorises an order without a session) must not reach the server as the
// player's: only an order the server named for a purchase of this game is forwarded, once.
TEST_F(Purchases, AnAuthorisationForAnOrderThisGameDidNotBeginIsNotForwarded) {
  const uint64_t order = authorisedOrder();
  const uint64_t stranger = order + 1000;
  g_store.authorized.push_back(stranger);
  g_store.authorized.push_back(order);  // the same authorisation again
  ASSERT_TRUE(pumpUntil([&] { return peer_.Saw("IAP authorized " + std::to_string(order)); }));
  for (int i = 0; i < 10 * (IAP_AUTHORISATION_WAIT_S + 2); ++i) pump(100);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  pump();
  EXPECT_EQ(peerSawCount("IAP authorized " + std::to_string(stranger)), 0);
  EXPECT_EQ(peerSawCount("IAP unknown order " + std::to_string(stranger)), 0);
  EXPECT_EQ(peerSawCount("IAP authorized " + std::to_string(order)), 1) << "forwarded once";
  const std::string log = logText();
  EXPECT_NE(log.find("The store authorised order " + std::to_string(stranger) +
                     ", which this game did not begin; it is not forwarded."),
            std::string::npos);
  EXPECT_NE(log.find("The store authorised order " + std::to_string(order) + ", which this game did not begin"),
            std::string::npos)
      << "the second authorisation of a begun order is dropped too";
}

TEST_F(Purchases, AFinalisedOrderReceivedTwiceIsAwardedOnce) {
  const uint64_t order = authorisedOrder();
  peer_.SetPurchase(true, {{gem(), 2}}, gsp::PurchaseFault::DuplicateFinal);
  FakeStorePanel panel;
  ASSERT_TRUE(pumpUntil([] { return HasAwardedIapItem(); }));
  panel.update();
  ASSERT_TRUE(pumpUntil([&] { return printed("we are already trying to handle this order"); }));
  for (int i = 0; i < 20; ++i) {
    pump();
    panel.update();
  }
  EXPECT_EQ(peerSawCount("IAP authorized " + std::to_string(order)), 1);
  EXPECT_EQ(printedCount("we are already trying to handle this order"), 1);
  EXPECT_EQ(panel.gems, 2);
  EXPECT_EQ(countType(TRT_IAP), 1);
}

// ---- nothing lost in silence ---------------------------------------------------------------------

TEST_F(Purchases, APurchaseWaitsForTheLinkWithTheConnectionMarkSetAndIsSentOnceItIsUp) {
  // "sta": the link stays away unless something needs it.
  startStorePeer({{"sta", "true"}});
  RestoreServerFlags(0x20 | 0x800 | 0x4000);
  StartGameServerLink();
  for (int i = 0; i < 50; ++i) pump(100);
  ASSERT_EQ(GetGameServerLinkState(), LINK_IDLE);
  ASSERT_EQ(peer_.Accepted(), 0);
  buy(9);
  EXPECT_EQ(IapPendingPurchaseCount(), 1);
  // The purchase pump runs right after the link's step and must not clear the mark it needs.
  // The peer books the order before it logs the request's line, so both are waited for.
  ASSERT_TRUE(pumpUntil([&] { return peer_.Orders().size() == 1 && peer_.Saw("IAP purchase 0110000100000042 9x1"); }));
  EXPECT_EQ(IapPendingPurchaseCount(), 0);
}

struct OfflineCase {
  const char* name;
  bool serverConfigured;
  bool peerListening;
};

TEST_F(Purchases, APurchaseTheLinkCannotCarryEndsAsFailedItemsForThePanel) {
  const OfflineCase cases[] = {
      {"no server", false, false},
      {"sta and the server cannot be reached", true, false},
  };
  for (const OfflineCase& c : cases) {
    SCOPED_TRACE(c.name);
    GameResetAll();
    LogOpen(static_cast<uint64_t>(linktest::g_utcMs / 1000));
    StartStoreService();
    if (!c.serverConfigured) harness::g_settings.erase("ZYR/GameServerHost");
    else harness::g_settings["ZYR/GameServerPort"] = "1";  // nothing listens there
    RestoreServerFlags(0x20 | 0x800 | 0x4000);
    StartGameServerLink();
    const int32_t bundles[] = {4, 5};
    const int32_t counts[] = {1, 2};
    SendIapPurchaseRequest(2, bundles, counts);
    FakeStorePanel panel;
    for (int i = 0; i < 200 && panel.failed.empty(); ++i) {
      pump(50);
      panel.update();
    }
    EXPECT_EQ(panel.failed, (std::vector<uint32_t>{4, 5, 5}));
    EXPECT_EQ(IapPendingPurchaseCount(), 0);
    EXPECT_TRUE(logText().find("its items are marked as failed") != std::string::npos);
  }
}

TEST_F(Purchases, APurchaseWithoutAConnectionInTimeFails) {
  // The connects are taken but never answered: the link never comes online.
  startStorePeer({{"off", "true"}});
  peer_.SetFault(gsp::Fault::NoTlsAfterAccept);
  RestoreServerFlags(0x800 | 0x4000);
  StartGameServerLink();
  buy(6);
  FakeStorePanel panel;
  for (int i = 0; i < 400 && panel.failed.empty(); ++i) {
    pump(250);
    panel.update();
  }
  EXPECT_EQ(panel.failed, (std::vector<uint32_t>{6}));
}

TEST_F(Purchases, BadPurchaseRequestsAreRefusedAndQueueNothing) {
  startStorePeer();
  ASSERT_TRUE(pumpOnline());
  const int32_t ids[] = {1, -2};
  const int32_t counts[] = {1, 1};
  const int32_t zero[] = {0};
  SendIapPurchaseRequest(0, ids, counts);
  SendIapPurchaseRequest(1, nullptr, counts);
  SendIapPurchaseRequest(1, ids, nullptr);
  SendIapPurchaseRequest(IAP_PURCHASE_PAIRS_MAX + 1, ids, counts);
  SendIapPurchaseRequest(2, ids, counts);   // a negative bundle
  SendIapPurchaseRequest(1, ids, zero);     // a count of 0
  runFor(100, 1);
  for (int i = 0; i < 10; ++i) pump();
  EXPECT_TRUE(peer_.Orders().empty());
  EXPECT_FALSE(HasFailedIapItem()) << "a refused request was never a purchase";
  EXPECT_EQ(IapPendingPurchaseCount(), 0);
  EXPECT_NE(logText().find("Refusing a purchase request"), std::string::npos);
}

// ---- the orders chunk -----------------------------------------------------------------------------

TEST_F(Purchases, TheOrdersChunkKeepsUnconfirmedOrdersAndRefusesADamagedOne) {
  const uint64_t order = authorisedOrder();
  FakeStorePanel panel;
  ASSERT_TRUE(pumpUntil([] { return HasAwardedIapItem(); }));
  panel.update();
  int32_t length = -1;
  uint8_t* chunk = SaveIapOrders(&length);
  ASSERT_NE(chunk, nullptr);
  ASSERT_EQ(length, 12);
  uint64_t saved = 0;
  std::memcpy(&saved, chunk + 4, 8);
  EXPECT_EQ(chunk[0], 1);
  EXPECT_EQ(saved, order);
  const std::vector<uint8_t> bytes(chunk, chunk + length);
  qxcrt::free(chunk);

  GameResetAll();
  LogOpen(static_cast<uint64_t>(linktest::g_utcMs / 1000));
  // Damaged: a count the length does not hold, a short chunk, a count past the limit.
  std::vector<uint8_t> wrongCount = bytes;
  wrongCount[0] = 2;
  LoadIapOrders(static_cast<int32_t>(wrongCount.size()), wrongCount.data());
  LoadIapOrders(3, bytes.data());
  const uint8_t huge[4] = {0xFF, 0xFF, 0xFF, 0x7F};
  LoadIapOrders(4, huge);
  EXPECT_EQ(IapUnconfirmedOrderCount(), 0);
  EXPECT_NE(logText().find("no order is restored"), std::string::npos);

  LoadIapOrders(static_cast<int32_t>(bytes.size()), bytes.data());
  EXPECT_EQ(IapUnconfirmedOrderCount(), 1);
  LoadIapOrders(static_cast<int32_t>(bytes.size()), bytes.data());
  EXPECT_EQ(IapUnconfirmedOrderCount(), 1) << "a save read twice restores an order once";
}

// ---- unlock items ---------------------------------------------------------------------------------

TEST_F(Purchases, AnUnlockItemIsLimitedToOneThenClaimedAndAcquired) {
  const uint32_t key = 0x1234;
  EXPECT_TRUE(ClaimUnlockItem(key));
  EXPECT_EQ(GetItemAcquiredCount(key), 1);
  EXPECT_EQ(GetItemHeldCount(key), 1);
  // The limits it set up hold: the one unlock is all there may ever be.
  EXPECT_FALSE(CanAcquireItem(key, 1));
  EXPECT_FALSE(AcquireItem(key, 1));
  EXPECT_EQ(GetItemAcquiredCount(key), 1);
  EXPECT_EQ(GetClaimedKeyCount(), 1);
  EXPECT_EQ(GetClaimedKeyAt(0), key);
}

}  // namespace
