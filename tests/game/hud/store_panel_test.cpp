// The store panel against the movie runtime stand-in and the purchase flow's queues: opening
// through the HUD focus, the slots and their prices, select then confirm, the answers (gems in one
// booking, bundles redeemed into cards and keys, failures, silence), availability, and the
// blocking wait for the server's catalogue with its resends and its bound.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "hud/store_panel.h"
#include "online/store_purchases.h"
#include "settlements/unlocks.h"
#include "settlements/wallet.h"
#include "shop_fixture.h"

namespace {

using namespace hudtest;

const std::string kPanel = "root.mov_Store";
const std::string kWrapper = kPanel + ".mov_Wrapper";

// Slots count from 0 in the code and from 1 in the movie: slotPath(0) ends in mov_StoreSlot01. The
// fixed "0" in the name suits single-digit slot numbers only.
std::string slotPath(int k) { return kWrapper + ".mov_StoreSlot0" + std::to_string(k + 1); }

// The movie is written as a text script: clips with their frame labels and text fields, then the
// calls it makes back to the HUD. Each parent clip is declared ahead of its children. The paths
// must match the ones the store looks up, as a misspelt clip would leave a slot without its label
// or button.
std::string storeMovie() {
  std::string s = "movie 1\nstage 1280 720\nclip " + kPanel + " w=800 h=600\nclip " + kWrapper + "\n";
  for (const char* field : {"txt_Title", "txt_ShopClosed"})
    s += "clip " + kWrapper + "." + field + "\ntext " + kWrapper + "." + field + ".content w=200 h=20\n";
  for (int k = 0; k < STORE_SLOTS; ++k) {
    const std::string slot = slotPath(k);
    s += "clip " + slot + " labels=FRAME_OFF,FRAME_ON,FRAME_DISABLED\nclip " + slot + ".mov_CardWrapper\n";
    s += cardClipLines(slot + ".mov_CardWrapper.obj_Card");
    const std::string bubble = slot + ".mov_BubbleWrapper";
    s += "clip " + bubble + "\nclip " + bubble + ".txt_SlotTitle\ntext " + bubble + ".txt_SlotTitle.content w=90 h=20\n";
    // Each button sits in a wrapper clip that needs a line of its own, so the part before the dot
    // is cut out first: "btn_WrapperBuy.btn_Buy" gives "btn_WrapperBuy".
    for (const char* button : {"btn_WrapperBuy.btn_Buy", "btn_WrapperConfirm.btn_Confirm"}) {
      const std::string wrapper = bubble + "." + std::string(button).substr(0, std::string(button).find('.'));
      const std::string b = bubble + "." + button;
      s += "clip " + wrapper + "\nclip " + b + "\nclip " + b + ".txt_BtnContent\n";
      s += "text " + b + ".txt_BtnContent.content w=60 h=20\n";
    }
  }
  // The HUD registers ahead of the store, and a call of StartLoadStep is answered with
  // Load_Complete at once, so loading can go on without a real movie.
  s += "on advance call=OBJ_HUD string=Register clip=root\n";
  s += "on advance call=OBJ_Store string=Register clip=" + kPanel + "\n";
  s += "on invoke root StartLoadStep call=OBJ_HUD string=Load_Complete\n";
  return s;
}

// The tests drive the panel from both ends: command() plays the movie's buttons, iapAnswer() plays
// the server, and frame() lets the store act on either. The link stays quiet unless liveLink() is
// called, and registration then reads the catalogue file from the data folder. That file must
// therefore be in place before loadStore().
class Store : public CardTest {
 protected:
  void SetUp() override {
    CardTest::SetUp();
    // The home world's save has been read, so finalised answers are settled as they come.
    IapSavedOrdersKnown();
    setStoreCurrency("USD");
    world().fakes().answer("GetDialogFadeSum", 0);
    // These cards have to exist before the catalogue is used, because a bundle whose card is not
    // in the card table is not offered.
    card(0, "Card_BundleA", 1, 1);
    card(1, "Card_BundleB", 2, 1);
    card(2, "Card_Inside", 3, 1);
    writeCatalogue(4);
  }
  // The first n of four bundles: 11 with a card and a key inside, then 12, 13 and 14.
  void writeCatalogue(size_t n) {
    std::vector<std::string> bundles = {
        bundleJson(11, "Card_BundleA", 105, itemJson("card", "Card_Inside") + "," + itemJson("unlock", "Key_Bundle")),
        bundleJson(12, "Card_BundleB", 250), bundleJson(13, "Card_BundleA", 300), bundleJson(14, "Card_BundleB", 400)};
    // n may be 4 at most. A larger number would pad the list with empty strings and so spoil the
    // JSON.
    bundles.resize(n);
    world().folder().write(SHOP_CATALOGUE_FILE, catalogueJson(bundles));
  }

  // The store registered with the movie, the HUD through its layout and showing gem spending.
  void loadStore(const std::string& text = storeMovie()) {
    // A failed ASSERT in a helper like this one returns from the helper only, and the test body
    // goes on. When a test fails, the first message is the one to trust.
    ASSERT_TRUE(load(text));
    ASSERT_TRUE(hud.store.registered);
    hud.eventFlags.Mark(5, 1.0);
    hud.eventFlags.Mark(6, 1.0);
    throughLayout();
    ASSERT_EQ(hud.visibilityMode, 2);
  }
  // Asked to open, the store gets the focus and opens; its entry step is waited out.
  void open() {
    // Opening takes two frames: the first gives the store the focus, the second moves it to
    // STORE_OPEN. The extra second lets the entry step end, so that commands sent afterwards meet
    // a settled panel.
    hud.store.HandleRequest(0);
    frame(0.1f);
    ASSERT_EQ(hud.focusPanel, HUD_FOCUS_STORE);
    frame(0.1f);
    ASSERT_EQ(hud.store.state, STORE_OPEN);
    frames(1.0f);
  }
  void frames(float seconds) {
    // Adding 0.1f over and over gathers rounding error, and a sum just short of the target would
    // cost one frame too many. The small margin prevents that: frames(0.3f) runs at t = 0, 0.1 and
    // 0.2, which is three frames.
    for (float t = 0; t < seconds - 1e-4f; t += 0.1f) frame(0.1f);
  }
  // Selects the slot, waits out the button's pause and confirms it.
  void buy(const char* select, const char* confirm) {
    // The store ignores a confirm within half a second of the select, so the wait of 0.6 seconds
    // is needed for the purchase to start at all.
    command(select);
    frames(0.6f);
    command(confirm);
  }
  void command(const char* name) {
    const movie::Value args[] = {movie::Value(name)};
    hud.OnFlashCallback(movie(), "OBJ_Store", args, 1);
  }
  // A live link: the server is heard from for ten seconds of the clock, and purchases wait for it.
  void liveLink() {
    // The host has to be set before the link starts.
    world().setSetting("ZYR", "GameServerHost", "localhost");
    StartGameServerLink();
    ASSERT_FALSE(IsGameServerQuiet());
  }
  // The message is written and read back through the real encoding, then handed to the purchase
  // code directly, so it works with a quiet link too. The first value of a pair may be a bundle
  // id, the gem item's hash or a card's hash, and the second is the count.
  static void iapAnswer(uint64_t order, bool success, const std::vector<ServerPair>& items) {
    MsgIapResponse m;
    m.orderId = order;
    m.state = 1;
    m.success = success;
    for (const ServerPair& p : items) m.items.push_back(p);
    std::vector<uint8_t> body(4096, 0);
    BitStream w(body.data(), static_cast<uint32_t>(body.size()));
    ASSERT_TRUE(WriteServerMessage(w, m));
    BitStream r(body.data(), w.GetByteCount());
    OnIapResponse(0, &r);
  }
  // A slot has two texts. The buy button carries the price, while the confirm button carries the
  // progress of a purchase: BUY, "...", YAY! or FAIL. Both come back with quotation marks around
  // them, hence the escaped quotes in the expected values.
  std::string confirmLabel(int k) const { return textOf(slotPath(k) + ".mov_BubbleWrapper.btn_WrapperConfirm.btn_Confirm.txt_BtnContent.content"); }
  std::string label(int k) const { return textOf(slotPath(k) + ".mov_BubbleWrapper.btn_WrapperBuy.btn_Buy.txt_BtnContent.content"); }
  // One entry is returned for each call in the log, so the size of the result counts the calls.
  // The log keeps growing until ClearCallLog, which matters when a panel is opened twice in one
  // test.
  std::vector<std::string> panelArgs(const char* function) const {
    std::vector<std::string> out;
    for (const Call& c : calls("Invoke", function)) {
      EXPECT_EQ(c.target, kPanel);
      out.push_back(c.args);
    }
    return out;
  }

  const uint32_t kGem = HashStringId(STORE_GEM_ITEM);
};

// ---- opening and the slots ----------------------------------------------------------------------

TEST_F(Store, OpensThroughTheFocusWithTheCataloguesBundlesInItsSlots) {
  // Replaces the file with four bundles that SetUp wrote, so that the last two slots stay empty.
  writeCatalogue(2);
  loadStore();
  EXPECT_EQ(GetShopBundleCount(), 2) << "the link is quiet: the local copy was read at registration";
  open();
  EXPECT_EQ(panelArgs("ANIM_EnterPanel").size(), 1u);
  // Costs are in hundredths of the currency unit: 105 is shown as $1.05.
  EXPECT_EQ(label(0), "\"$1.05\"");
  EXPECT_EQ(label(1), "\"$2.50\"");
  EXPECT_EQ(textOf(slotPath(0) + ".mov_BubbleWrapper.txt_SlotTitle.content"), "\"Card_BundleA\"");
  EXPECT_EQ(confirmLabel(0), "\"BUY\"");
  EXPECT_EQ(calls("GotoAndStop", "FRAME_ON", ".mov_StoreSlot01").size(), 1u);
  EXPECT_EQ(calls("GotoAndStop", "FRAME_OFF", ".mov_StoreSlot03").size(), 1u);
  EXPECT_EQ(calls("GotoAndStop", "FRAME_OFF", ".mov_StoreSlot04").size(), 1u);
  EXPECT_TRUE(calls("SetMember", "enabled", ".mov_StoreSlot03.mov_BubbleWrapper.btn_WrapperBuy.btn_Buy").empty())
      << "a slot without a bundle is skipped";
  EXPECT_EQ(calls("SetMember", "enabled", ".mov_StoreSlot01.mov_BubbleWrapper.btn_WrapperBuy.btn_Buy").back().args,
            "true");
  EXPECT_TRUE(logged("Steam: Got back Bundle 11 for index 0"));
  EXPECT_EQ(calls("Invoke", "SET_CardType", ".mov_StoreSlot01.mov_CardWrapper.obj_Card").size(), 1u);

  // The exit animation starts and the state closes on the next frame, but the store is not idle
  // yet. The focus is held until it is, so the wait of 1.1 seconds comes before the focus check.
  command("Cancel");
  frame(0.1f);
  EXPECT_EQ(panelArgs("ANIM_ExitPanel").size(), 1u);
  EXPECT_EQ(hud.store.state, STORE_CLOSED);
  frames(1.1f);
  EXPECT_TRUE(hud.store.IsIdle());
  EXPECT_EQ(hud.focusPanel, HUD_FOCUS_NONE) << "the focus comes back once the store is idle";
}

TEST_F(Store, SelectThenConfirmBuysTheSelectedBundleOnce) {
  loadStore();
  liveLink();  // a purchase waits for the link rather than failing at once
  open();
  command("Confirmed_TL");
  frames(0.3f);
  EXPECT_EQ(IapPendingPurchaseCount(), 0) << "a confirm before any select buys nothing";
  EXPECT_TRUE(logged("a confirm with no slot selected is ignored"));
  EXPECT_EQ(hud.store.state, STORE_OPEN);

  command("OK_TL");
  EXPECT_EQ(hud.store.slots.selectedSlot, 0);
  EXPECT_EQ(panelArgs("ANIM_BouncePanel").size(), 1u);
  // The movie is told the slot's index counted from 0, not the number in the clip's name.
  EXPECT_EQ(panelArgs("ANIM_ToConfirm"), std::vector<std::string>{"0"});
  command("Confirmed_BR");
  EXPECT_EQ(hud.store.requestedState, 0) << "ignored within half a second of the select";
  frames(0.6f);
  // The button's corner does not choose the bundle: BR belongs to the last slot, yet bundle 11 of
  // the first slot is what becomes pending.
  command("Confirmed_BR");  // while slot 0 is selected: slot 0's bundle is bought
  frame(0.1f);
  EXPECT_EQ(hud.store.state, STORE_WAITING);
  EXPECT_EQ(IapPendingPurchaseCount(), 1);
  EXPECT_EQ(hud.store.table.pendingBundles, StoreIdSet({11}));
  EXPECT_EQ(confirmLabel(0), "\"...\"");
  command("Confirmed_TL");
  command("OK_TR");
  frames(0.5f);
  EXPECT_EQ(IapPendingPurchaseCount(), 1) << "buttons do nothing while a purchase is waiting";
}

TEST_F(Store, ABundleAwardEndsTheWaitAndIsRedeemedIntoItsCardsAndKeys) {
  loadStore();
  liveLink();  // a purchase waits for the link rather than failing at once
  open();
  buy("OK_TL", "Confirmed_TL");
  frames(0.5f);
  ASSERT_EQ(hud.store.state, STORE_WAITING);
  iapAnswer(501, true, {{11, 1}});
  frame(0.1f);
  // An award is booked first as an item named after the bundle, BUNDLE_11, and then consumed to
  // hand out the contents. The acquired count therefore stays at 1 while the held count is back at
  // 0.
  EXPECT_EQ(GetItemAcquiredCount(HashStringId("BUNDLE_11")), 1);
  EXPECT_EQ(GetItemHeldCount(HashStringId("BUNDLE_11")), 0) << "redeemed in the same update";
  EXPECT_EQ(GetItemAcquiredCount(HashStringId("Card_Inside")), 1);
  EXPECT_EQ(hud.scrapbook.newCards.QueuedCount(HashStringId("Card_Inside")), 1);
  EXPECT_NE(GetClaimTime(HashStringId("Key_Bundle")), 0);
  frames(0.6f);
  EXPECT_EQ(hud.store.state, STORE_ANSWERED);
  EXPECT_EQ(confirmLabel(0), "\"YAY!\"");
  frames(1.2f);
  EXPECT_EQ(hud.store.state, STORE_CLOSED);
}

TEST_F(Store, AwardsArriveWhetherTheStoreIsOpenOrNot) {
  loadStore();
  // The three answers below arrive before a single frame runs, so one update has to sort gems,
  // bundles and loose cards apart.
  const int64_t gems = GetGems();
  iapAnswer(601, true, {{kGem, 3}});
  iapAnswer(602, true, {{11, 2}});
  const uint32_t stranger = HashStringId("Card_BundleB");
  iapAnswer(603, true, {{stranger, 1}});
  frame(0.1f);
  EXPECT_EQ(GetGems(), gems + 3);
  const std::string log = world().logText();
  EXPECT_NE(log.find("Network: Gem award of 3 / 3 gems"), std::string::npos);
  EXPECT_EQ(log.find("Gem award of"), log.rfind("Gem award of")) << "all gems of a frame in one booking";
  EXPECT_EQ(GetItemAcquiredCount(HashStringId("BUNDLE_11")), 2);
  EXPECT_EQ(GetItemAcquiredCount(HashStringId("Card_Inside")), 2) << "two bundles give their items twice";
  EXPECT_EQ(GetItemAcquiredCount(stranger), 1) << "a value that is no bundle is given as a card";
  EXPECT_EQ(hud.store.state, STORE_CLOSED) << "no state change while closed";
  EXPECT_EQ(hud.store.requestedState, 0);
  // The award is remembered even though the panel was closed when it came. Opening must clear it,
  // or an old award could be taken for the answer to a new purchase.
  EXPECT_EQ(hud.store.table.awardedBundles.count(11), 1u);
  open();
  EXPECT_TRUE(hud.store.table.awardedBundles.empty()) << "cleared each time the panel opens";
}

TEST_F(Store, AFailedPurchaseShowsFailForASecondThenCloses) {
  loadStore();
  liveLink();  // a purchase waits for the link rather than failing at once
  open();
  // TR is the second slot, which holds bundle 12, so the answer below has to name 12 to match the
  // pending purchase.
  buy("OK_TR", "Confirmed_TR");
  frames(1.0f);
  iapAnswer(701, false, {{12, 1}});
  frame(0.1f);  // the failure is taken
  frame(0.1f);  // and answered
  EXPECT_EQ(hud.store.state, STORE_ANSWERED);
  EXPECT_EQ(confirmLabel(1), "\"FAIL\"");
  EXPECT_TRUE(hud.store.table.pendingBundles.empty());
  EXPECT_EQ(GetItemAcquiredCount(HashStringId("BUNDLE_12")), 0);
  // The two waits enclose the one-second display: after 0.8 seconds FAIL is still up, and after
  // 1.2 seconds in all the panel has closed.
  frames(0.8f);
  EXPECT_EQ(hud.store.state, STORE_ANSWERED);
  frames(0.4f);
  EXPECT_EQ(hud.store.state, STORE_CLOSED);
}

TEST_F(Store, AnUnansweredPurchaseClosesAfterTenSecondsAndStaysPending) {
  loadStore();
  liveLink();  // a purchase waits for the link rather than failing at once
  open();
  buy("OK_TL", "Confirmed_TL");
  frame(0.1f);
  ASSERT_EQ(hud.store.state, STORE_WAITING);
  // Together with the next wait this encloses the limit: at 9.7 seconds the store is still
  // waiting, and at 10.1 it has closed. The timeout closes the panel only; bundle 11 stays in
  // pendingBundles, since the server may still answer.
  frames(9.7f);
  EXPECT_EQ(hud.store.state, STORE_WAITING);
  frames(0.4f);
  EXPECT_EQ(hud.store.state, STORE_CLOSED);
  EXPECT_EQ(panelArgs("ANIM_ExitPanel").size(), 1u);
  frames(1.2f);
  movie()->ClearCallLog();
  open();
  EXPECT_EQ(hud.store.table.pendingBundles, StoreIdSet({11}));
  EXPECT_EQ(confirmLabel(0), "\"...\"") << "the bundle still waits for its answer";
  // The late answer settles the purchase while the player is browsing. It clears the pending id
  // but must not move the panel into STORE_ANSWERED, because nobody is waiting in it.
  iapAnswer(801, true, {{11, 1}});
  frame(0.1f);
  EXPECT_TRUE(hud.store.table.pendingBundles.empty());
  EXPECT_EQ(hud.store.state, STORE_OPEN) << "an answer while browsing changes no state";
  EXPECT_EQ(confirmLabel(0), "\"...\"") << "shown once the slots are refreshed";
}

// ---- availability ---------------------------------------------------------------------------------

struct AvailabilityCase {
  // The title also becomes part of the test's name, so it may hold only letters, digits and
  // underscores, and each has to be different.
  const char* title;
  bool live;
  bool shopEnabled;
  bool emptyOffer;
  const char* open;
  // An empty text means that the closed message is not checked, as for the case with bundles on
  // offer.
  const char* text;
};

// GoogleTest finds this overload by the argument's type and prints the title instead of the raw
// bytes of the struct.
void PrintTo(const AvailabilityCase& c, std::ostream* out) { *out << c.title; }

class StoreAvailability : public Store, public ::testing::WithParamInterface<AvailabilityCase> {
 protected:
  // The server's settings, as its login response brings them over the link.
  static void serverSetting(const char* key, const char* value) {
    MsgLoginResponse m;
    ServerKeyValue kv{};
    std::snprintf(kv.key, sizeof kv.key, "%s", key);
    std::snprintf(kv.value, sizeof kv.value, "%s", value);
    m.pairs.push_back(kv);
    std::vector<uint8_t> body(1024, 0);
    BitStream w(body.data(), static_cast<uint32_t>(body.size()));
    ASSERT_TRUE(WriteServerMessage(w, m));
    const uint32_t length = w.GetByteCount();
    Source source;
    // The link expects the body's length first, in four bytes with the lowest first: a length of
    // 300 would go out as 44, 1, 0, 0.
    for (int i = 0; i < 4; ++i) source.bytes.push_back(static_cast<uint8_t>(length >> (8 * i)));
    source.bytes.insert(source.bytes.end(), body.begin(), body.begin() + length);
    // The link takes the length, then the body, one step at a time.
    for (int step = 0; step < 3; ++step) GameServerReceiveStep(&Source::read, &source);
  }

 private:
  // Bytes as the server sent them.
  struct Source {
    std::vector<uint8_t> bytes;
    size_t at = 0;
    // Gives at most size bytes and moves on by what it gave, so the link can take the length and
    // the body in separate reads. Once the bytes are used up it reports that nothing is there.
    static int read(uint8_t* out, int size, void* context) {
      auto& from = *static_cast<Source*>(context);
      const int n = std::min<int>(size, static_cast<int>(from.bytes.size() - from.at));
      if (n == 0) return GAME_SERVER_SOURCE_NOTHING;
      std::memcpy(out, from.bytes.data() + from.at, static_cast<size_t>(n));
      from.at += static_cast<size_t>(n);
      return n;
    }
  };
};

TEST_P(StoreAvailability, TheMovieIsToldWhetherThereIsAShopAndWhy) {
  const AvailabilityCase& c = GetParam();
  // The file, the link and the server's setting all have to be ready before loadStore(), since
  // registration is when the catalogue is fetched.
  if (c.emptyOffer) world().folder().write(SHOP_CATALOGUE_FILE, catalogueJson({}));
  if (c.live) {
    liveLink();
    if (!c.shopEnabled) serverSetting("shop", "false");
    ASSERT_EQ(IsShopEnabled(), c.shopEnabled);
    // The server has no catalogue to give: registration reads the local copy at its bound.
    Store_CatalogueWaitSeconds = 0.5f;
  }
  loadStore();
  open();
  // The panel may report its state more than once, so the last report is the one that counts.
  const auto sent = panelArgs("CONTROL_SetStoreOpen");
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back(), c.open);
  if (*c.text) {
    EXPECT_EQ(textOf(kWrapper + ".txt_ShopClosed.content"), c.text);
  }
}

// Each case but the last removes one condition for an open shop: a live link, the setting, or
// something to offer. The first two give the same message, and an empty offer has its own.
// QuietLink never applies its shopEnabled value, because the setting is sent over a live link
// only.
INSTANTIATE_TEST_SUITE_P(
    Cases, StoreAvailability,
    ::testing::Values(AvailabilityCase{"QuietLink", false, true, false, "false", "\"THERE IS NO SHOP\""},
                      AvailabilityCase{"ShopNotEnabled", true, false, false, "false", "\"THERE IS NO SHOP\""},
                      AvailabilityCase{"NothingOnOffer", true, true, true, "false", "\"STORE CLOSED. COME BACK LATER\""},
                      AvailabilityCase{"BundlesOnOffer", true, true, false, "true", ""}),
    [](const ::testing::TestParamInfo<AvailabilityCase>& info) { return std::string(info.param.title); });

// ---- the catalogue wait at registration ------------------------------------------------------------

TEST_F(Store, RegistrationWaitsForTheServersCatalogueAndAsksAgainEveryThreeSeconds) {
  liveLink();
  int pumps = 0;
  // Registration blocks inside loadStore(), so the answer can't be sent from the test body. It is
  // sent from within the wait instead, by the platform call that each round of the wait makes.
  world().fakes().onCall("SteamUpdate", [&] {
    if (++pumps == 200) answerAsset(catalogueJson({bundleJson(21, "Card_BundleA", 300)}));
  });
  loadStore();
  EXPECT_EQ(pumps, 200);
  ASSERT_EQ(GetShopBundleCount(), 1) << "the server's catalogue, not the local copy";
  EXPECT_EQ(GetShopBundle(0)->id, 21);
  EXPECT_FALSE(IsCatalogueRequestPending());
  // 200 pumps of a frame each: the request went out at 0, 3 and 6 seconds.
  const std::string log = world().logText();
  size_t requests = 0;
  // The search resumes one character past each hit, so every request is counted once. Three
  // requests mean that the wait lasted more than six seconds but less than nine.
  for (size_t at = log.find("Attempting to get json data"); at != std::string::npos;
       at = log.find("Attempting to get json data", at + 1))
    ++requests;
  EXPECT_EQ(requests, 3u);
}

TEST_F(Store, AServerThatNeverAnswersHoldsRegistrationForTheTunablesBoundOnly) {
  liveLink();
  Store_CatalogueWaitSeconds = 4.0f;
  const double before = world().nowMs();
  loadStore();
  // Four seconds plus two make six, and the remaining half second is slack for the frames in
  // between.
  EXPECT_LT(world().nowMs() - before, 6500.0) << "four seconds of waiting, then the layout's two";
  EXPECT_TRUE(logged("No shop catalogue from the server after 4.0 seconds; reading the local copy"));
  EXPECT_EQ(GetShopBundleCount(), 4) << "the local copy";
  // Giving up the wait does not withdraw the request. The server's list can still replace the
  // local one later, which the answer with bundle 31 shows.
  EXPECT_TRUE(IsCatalogueRequestPending()) << "a late answer is still taken";
  answerAsset(catalogueJson({bundleJson(31, "Card_BundleA", 300)}));
  EXPECT_EQ(GetShopBundle(0)->id, 31);
}

TEST_F(Store, TwoHundredBundlesFillTheTableAndTheSlotsShowTheFirstFour) {
  std::vector<std::string> bundles;
  // The price is 100 plus the id, so a label tells which bundle a slot shows.
  for (int id = 1; id <= 200; ++id) bundles.push_back(bundleJson(id, id % 2 ? "Card_BundleA" : "Card_BundleB", 100 + id));
  bundles.push_back(bundleJson(-5, "Card_BundleA", 100));        // no id above 0
  bundles.push_back(bundleJson(300, "Card_Unknown", 100));       // no card of the table
  bundles.push_back(bundleJson(301, "Card_BundleA", 0));         // no price
  bundles.push_back(bundleJson(302, "Card_BundleA", 100, "", "", 0));  // no stock
  bundles.push_back(bundleJson(303, "Card_BundleA", 100, itemJson("gem", "GENERIC_GEM")));
  // Moves the five bundles that can't be offered to the front. Left at the end they would fall
  // beyond the table's bound anyway, and the test would pass without any filtering.
  std::rotate(bundles.begin(), bundles.end() - 5, bundles.end());
  world().folder().write(SHOP_CATALOGUE_FILE, catalogueJson(bundles));
  loadStore();
  open();
  EXPECT_EQ(GetShopBundleCount(), 205);
  EXPECT_EQ(hud.store.table.count, BUNDLE_TABLE_ENTRIES);
  EXPECT_EQ(hud.store.table.entries[0].bundleId, 1) << "bundles that can not be offered are left out";
  // Ids start at 1 and the table keeps the catalogue's order, so its last entry, at index 127,
  // must be bundle 128.
  EXPECT_EQ(hud.store.table.entries[BUNDLE_TABLE_ENTRIES - 1].bundleId, BUNDLE_TABLE_ENTRIES);
  EXPECT_TRUE(logged("More than 128 bundles are on offer; the rest are not listed"));
  EXPECT_EQ(hud.store.slots.shownCount, 4);
  // The fourth slot shows bundle 4, whose cost of 104 reads $1.04.
  EXPECT_EQ(label(3), "\"$1.04\"");
}

// ---- bad calls --------------------------------------------------------------------------------------

TEST_F(Store, MalformedCallsOfTheMovieAreIgnored) {
  loadStore();
  open();
  // A number stands where the clip should be. Storing it would lose the clip registered earlier
  // and cut the panel off from its movie.
  const movie::Value noClip[] = {movie::Value("Register"), movie::Value(3)};
  hud.OnFlashCallback(movie(), "OBJ_Store", noClip, 2);
  const movie::Value number[] = {movie::Value(1)};
  hud.OnFlashCallback(movie(), "OBJ_Store", number, 1);
  // These are near misses of real commands: a known prefix with an unknown corner, a prefix with
  // no corner, and a name without its underscore. None may select a slot, and the frame that
  // follows would carry out any state change they had wrongly requested.
  for (const char* c : {"OK_XX", "OK_", "Confirmed", "Unknown", ""}) command(c);
  frame(0.1f);
  EXPECT_EQ(hud.store.state, STORE_OPEN);
  EXPECT_EQ(hud.store.slots.selectedSlot, STORE_NO_SLOT);
  EXPECT_TRUE(hud.store.clip.IsDisplayObject()) << "the registered clip stays";
}

}  // namespace
