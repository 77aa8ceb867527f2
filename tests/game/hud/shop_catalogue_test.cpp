// The shop catalogue: documents read into bundles (a table of small fixtures), what a bad document
// keeps, the bounds on what the server may send, the server's answer and the local copy, and the
// state of the sprite GUI's shop items.
#include <string>
#include <vector>

#include "hud/shop_catalogue.h"
#include "settlements/unlocks.h"
#include "shop_fixture.h"

// Found by the standard algorithms, which look in the record's own (global) namespace.
bool operator==(const ShopBundleItem& a, const ShopBundleItem& b) { return a.type == b.type && a.hash == b.hash; }

namespace {

using namespace hudtest;

// Bundles are read back through the public accessors in list order, so a comparison with ids()
// also catches a wrong order, a lost duplicate or an extra bundle.
class ShopCatalogue : public HudTest {
 protected:
  // The currency is set before a test parses anything, because a bundle keeps one cost, the one in
  // the store's currency. Documents built with bundleJson price in USD, so another currency here
  // would turn their costs to 0.
  void SetUp() override {
    HudTest::SetUp();
    setStoreCurrency("USD");
  }
  std::vector<int32_t> ids() const {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < GetShopBundleCount(); ++i) out.push_back(GetShopBundle(i)->id);
    return out;
  }
  // A null bundle gives an empty vector, so a wrong index shows up as a failed comparison and not
  // as a crash.
  std::vector<ShopBundleItem> items(int32_t index) const {
    const ShopBundle* b = GetShopBundle(index);
    return b ? std::vector<ShopBundleItem>(b->items, b->items + b->itemCount) : std::vector<ShopBundleItem>{};
  }
};

TEST_F(ShopCatalogue, DocumentsBecomeBundles) {
  // The vectors ids, maxAvailable and cost run in parallel, one entry for each bundle expected to
  // survive. The loop below stops at the shorter of ids and cost and indexes maxAvailable with the
  // same i, so maxAvailable must be at least that long.
  struct Case {
    const char* title;
    std::string json;
    std::vector<int32_t> ids;
    std::vector<int32_t> maxAvailable, cost;
    std::vector<std::string> logs, notLogged;
  };
  const std::string card = "Card_Shop";
  // Bundle 6 of the price case shows how a cost is chosen: 100 is taken first, the entries lacking
  // a cost or a currency and the one whose cost is the text "9" are passed over, 250 replaces 100,
  // and the GBP entry does not count. Bundle 5 ends at 0 because "usd" does not match "USD". In
  // the wrong-type case the id 4294967297 is 2^32 + 1, which would become 1 if it were cut to 32
  // bits, so it has to be refused rather than narrowed.
  const Case cases[] = {
      {"a negative stock is no limit", catalogueJson({bundleJson(1, card, 100, "", "", -1), bundleJson(2, card, 100, "", "", 7)}),
       {1, 2}, {SHOP_UNLIMITED, 7}, {100, 100}, {"Got bundle 1 [Bundle 1]", "I have 2 bundles out of a potential 2"}, {}},
      {"only an absent or true \"active\" keeps a bundle",
       catalogueJson({bundleJson(1, card, 100, "", ",\"active\":false"), bundleJson(2, card, 100),
                      bundleJson(3, card, 100, "", ",\"active\":true"), bundleJson(4, card, 100, "", ",\"active\":\"true\"")}),
       {2, 3}, {SHOP_UNLIMITED, SHOP_UNLIMITED}, {100, 100}, {"I have 2 bundles out of a potential 4"},
       {"Got bundle 1 ", "[1] has no", "Got bundle 4 "}},
      {"no price in the store's currency is 0; of several the last wins",
       R"({"Bundles":[{"id":5,"maxavailable":1,"name":"n","cardhashstring":"c","items":[],
          "costs":[{"currency":"GBP","cost":99},{"currency":"usd","cost":98}]},
         {"id":6,"maxavailable":1,"name":"n","cardhashstring":"c","items":[],
          "costs":[{"currency":"USD","cost":100},{"currency":"USD"},{"cost":7},{"currency":"USD","cost":"9"},
                   {"currency":"USD","cost":250},{"currency":"GBP","cost":1}]}]})",
       {5, 6}, {1, 1}, {0, 250}, {}, {}},
      {"each missing field costs its bundle only, with its line",
       R"({"Bundles":[{"maxavailable":1},{"id":2},{"id":3,"maxavailable":1},{"id":4,"maxavailable":1,"name":"Four"},
         {"id":5,"maxavailable":1,"name":"Five","cardhashstring":"c"},
         {"id":6,"maxavailable":1,"name":"Six","cardhashstring":"c","costs":[]},
         {"id":7,"maxavailable":1,"name":"Seven","cardhashstring":"c","costs":[],"items":[]}, 8, "nine"]})",
       {7}, {1}, {0},
       {"this bundle has no itemID", "this bundle has no maxavailable", "This active bundle [3] has no name",
        "This active bundle [4] has no cardhashstring", "This active bundle [5 Five] has no costs section",
        "This active bundle [6 Six] has no items section", "JSON array looks like it has 9 bundles",
        "I have 1 bundles out of a potential 9"},
       {}},
      {"a field of the wrong type counts as missing",
       R"({"Bundles":[{"id":"1","maxavailable":1,"name":"n","cardhashstring":"c","costs":[],"items":[]},
         {"id":2,"maxavailable":1.5,"name":"n","cardhashstring":"c","costs":[],"items":[]},
         {"id":3,"maxavailable":1,"name":7,"cardhashstring":"c","costs":[],"items":[]},
         {"id":4,"maxavailable":1,"name":"n","cardhashstring":"c","costs":{},"items":[]},
         {"id":5,"maxavailable":1,"name":"n","cardhashstring":"c","costs":[],"items":"x"},
         {"id":4294967297,"maxavailable":1,"name":"n","cardhashstring":"c","costs":[],"items":[]},
         {"id":9,"maxavailable":1,"name":"n","cardhashstring":"c","costs":[],"items":[]}]})",
       {9}, {1}, {0},
       {"this bundle has no maxavailable", "This active bundle [3] has no name",
        "This active bundle [4 n] has no costs section", "This active bundle [5 n] has no items section"},
       {}},
      {"a name longer than a text may be counts as missing",
       catalogueJson({"{\"id\":1,\"maxavailable\":1,\"name\":\"" + std::string(SHOP_TEXT_MAX + 1, 'x') +
                      "\",\"cardhashstring\":\"c\",\"costs\":[],\"items\":[]}"}),
       {}, {}, {}, {"This active bundle [1] has no name"}, {}},
      {"no Bundles array", R"({"bundles":[]})", {}, {}, {}, {"No 'Bundles' object in the json"}, {}},
      {"Bundles that is no array", R"({"Bundles":{"id":1}})", {}, {}, {}, {"No 'Bundles' object in the json"}, {}},
      {"a document that is no object", R"([1,2])", {}, {}, {}, {"No 'Bundles' object in the json"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // Bundle 99 fills the list first. The cases that expect no bundles then prove that a
    // well-formed document without usable bundles empties the list, unlike a document that fails
    // to parse, which leaves the list alone.
    ParseShopCatalogue(catalogueJson({bundleJson(99, card, 1)}).c_str());
    // Taken after bundle 99 has been parsed, so that its own log lines are not searched.
    const size_t from = world().logText().size();
    ParseShopCatalogue(c.json.c_str());
    EXPECT_EQ(ids(), c.ids);
    for (size_t i = 0; i < c.ids.size() && i < c.cost.size(); ++i) {
      EXPECT_EQ(GetShopBundle(static_cast<int32_t>(i))->maxAvailable, c.maxAvailable[i]) << i;
      EXPECT_EQ(GetShopBundle(static_cast<int32_t>(i))->cost, c.cost[i]) << i;
    }
    const std::string log = world().logText().substr(from);
    for (const std::string& line : c.logs) EXPECT_NE(log.find("Steam: " + line), std::string::npos) << line;
    // Matched without the "Steam: " prefix, so a fragment from the middle of a line will do. "[1]
    // has no" checks that an inactive bundle draws no complaint about missing fields, and the
    // space that ends "Got bundle 1 " keeps ids such as 10 from matching.
    for (const std::string& line : c.notLogged) EXPECT_EQ(log.find(line), std::string::npos) << line;
  }
}

TEST_F(ShopCatalogue, ItemsKeepTheirTypeWithoutRegardToCaseAndTwoBundlesOfOneIdAreBothKept) {
  // Six items go in and three come out. The entries without a hashstring, without a type and with
  // a number for a type are dropped, while "gem" is a readable but unknown type and is kept as
  // type 0.
  ParseShopCatalogue(catalogueJson({bundleJson(3, "Card_A", 100,
                                               itemJson("CARD", "Card_X") + "," + itemJson("Unlock", "Key_Y") + "," +
                                                   itemJson("gem", "GENERIC_GEM") + ",{\"type\":\"card\"}," +
                                                   "{\"hashstring\":\"Card_Z\"},{\"type\":1,\"hashstring\":\"Card_Z\"}"),
                                    bundleJson(3, "Card_B", 200)})
                         .c_str());
  ASSERT_EQ(ids(), (std::vector<int32_t>{3, 3}));
  EXPECT_EQ(items(0), (std::vector<ShopBundleItem>{{SHOP_ITEM_CARD, HashStringId("Card_X")},
                                                   {SHOP_ITEM_UNLOCK, HashStringId("Key_Y")},
                                                   {0, HashStringId("GENERIC_GEM")}}));
  // Ids need not be unique in the list: a search by id gives the earliest match, so the second
  // bundle 3 can be reached by index only.
  ASSERT_NE(FindShopBundle(3), nullptr);
  EXPECT_EQ(FindShopBundle(3), GetShopBundle(0)) << "the first of the two";
  EXPECT_EQ(FindShopBundle(3)->cardHash, HashStringId("Card_A"));
  EXPECT_EQ(FindShopBundle(4), nullptr);
}

TEST_F(ShopCatalogue, ABadDocumentKeepsThePreviousListAndLogsOnlyItsStart) {
  ParseShopCatalogue(catalogueJson({bundleJson(1, "c", 100), bundleJson(2, "c", 100)}).c_str());
  ASSERT_EQ(ids(), (std::vector<int32_t>{1, 2}));
  // The opening is 12 characters long and 300 spaces follow, so the marker starts at offset 312.
  // Finding it in the log would mean that the error line quotes the document without a limit.
  const std::string truncated = "{\"Bundles\":[" + std::string(300, ' ') + "MARKER_PAST_THE_SHOWN_PART";
  // A parser that recurses for each bracket without a depth limit could run out of stack on this
  // one.
  const std::string deep = "{\"Bundles\":[" + std::string(100000, '[');
  // The top object, "Bundles" and the bundle take three levels; the arrays inside take the rest.
  auto nested = [](int arrays) {
    return "{\"Bundles\":[{\"id\":1,\"x\":" + std::string(arrays, '[') + "1" + std::string(arrays, ']') + "}]}";
  };
  // With three levels already taken, SHOP_JSON_DEPTH_MAX - 2 arrays reach one level past the bound
  // and SHOP_JSON_DEPTH_MAX - 3 arrays reach it exactly, so the pair pins the limit from both
  // sides.
  const std::string justTooDeep = nested(SHOP_JSON_DEPTH_MAX - 2);
  const std::string deepEnough = nested(SHOP_JSON_DEPTH_MAX - 3);
  const std::string huge(SHOP_CATALOGUE_TEXT_MAX + 1, ' ');
  // The documents run one after another against the same list without setting it up again, so
  // damage done by one would also show in the rounds after it. The last two are an object that is
  // never closed and an empty text.
  for (const std::string& text : {truncated, deep, justTooDeep, huge, std::string("{\"Bundles\":[] trailing"),
                                  std::string("")}) {
    SCOPED_TRACE(text.substr(0, 40));
    ParseShopCatalogue(text.c_str());
    EXPECT_EQ(ids(), (std::vector<int32_t>{1, 2})) << "the previous list stays";
  }
  const std::string log = world().logText();
  EXPECT_NE(log.find("Error parsing json returned read from json store file, parsing [{\"Bundles\":["), std::string::npos);
  EXPECT_EQ(log.find("MARKER_PAST_THE_SHOWN_PART"), std::string::npos);
  EXPECT_NE(log.find("nested too deeply"), std::string::npos);
  EXPECT_NE(log.find("the document is too large"), std::string::npos);
  // The list becomes empty here, which tells a successful parse from a refused one: a refusal
  // would have left bundles 1 and 2 in place.
  ParseShopCatalogue(deepEnough.c_str());
  EXPECT_TRUE(ids().empty()) << "nesting within the bound parses (the bundle then lacks fields)";
}

TEST_F(ShopCatalogue, BundlesAndItemsBeyondTheirBoundsAreDroppedWithOneLine) {
  std::vector<std::string> many;
  // Ids count from 1, so the bundle at index SHOP_BUNDLES_MAX - 1 must have the id
  // SHOP_BUNDLES_MAX. This shows that the surplus is cut from the end and the order is kept.
  for (int i = 1; i <= SHOP_BUNDLES_MAX + 88; ++i) many.push_back(bundleJson(i, "c", 100));
  std::string items;
  for (int i = 0; i < SHOP_BUNDLE_ITEMS_MAX + 5; ++i) items += (i ? "," : "") + itemJson("card", "Card_" + std::to_string(i));
  many[0] = bundleJson(1, "c", 100, items);
  ParseShopCatalogue(catalogueJson(many).c_str());
  EXPECT_EQ(GetShopBundleCount(), SHOP_BUNDLES_MAX);
  EXPECT_EQ(GetShopBundle(SHOP_BUNDLES_MAX - 1)->id, SHOP_BUNDLES_MAX);
  EXPECT_EQ(GetShopBundle(0)->itemCount, SHOP_BUNDLE_ITEMS_MAX);
  // Item names count from 0, so the last item kept is the one numbered SHOP_BUNDLE_ITEMS_MAX - 1,
  // and the five after it are gone.
  EXPECT_EQ(GetShopBundle(0)->items[SHOP_BUNDLE_ITEMS_MAX - 1].hash, HashStringId(("Card_" + std::to_string(SHOP_BUNDLE_ITEMS_MAX - 1)).c_str()));
  const std::string log = world().logText();
  const std::string line = "more than " + std::to_string(SHOP_BUNDLES_MAX) + " bundles; the rest are dropped";
  EXPECT_NE(log.find(line), std::string::npos);
  // The first and the last occurrence being at the same position means that the line appears
  // exactly once, although 88 bundles were dropped.
  EXPECT_EQ(log.find(line), log.rfind(line)) << "one line, not one a bundle";
  EXPECT_NE(log.find("lists more than " + std::to_string(SHOP_BUNDLE_ITEMS_MAX) + " items"), std::string::npos);
}

// ---- where the document comes from ----------------------------------------------------------------

TEST_F(ShopCatalogue, TheServersAnswerIsParsedAndEndsTheRequest) {
  StartGameServerLink();
  RegisterCatalogueHandler();
  RegisterCatalogueHandler();  // once a run, however often the panel registers
  // Only the difference matters, since starting the link may have queued messages of its own.
  const uint32_t queued = GameServerQueuedCount();
  RequestCatalogue();
  EXPECT_TRUE(IsCatalogueRequestPending());
  EXPECT_EQ(GameServerQueuedCount(), queued + 1) << "the request waits for the link";
  EXPECT_TRUE(logged("Steam: Attempting to get json data for shop from server"));

  // The answer goes to every callback registered for the message, so the handler has to compare
  // the asset name itself. Without that check any other asset would end the request and replace
  // the list.
  answerAsset(catalogueJson({bundleJson(8, "c", 100)}), true, "other.json");
  EXPECT_TRUE(IsCatalogueRequestPending()) << "another asset's answer is not the catalogue";
  EXPECT_EQ(GetShopBundleCount(), 0);
  answerAsset("", false);
  EXPECT_TRUE(IsCatalogueRequestPending()) << "a server without the catalogue leaves the request pending";
  EXPECT_TRUE(world().saw("Asset request failed. Asset doesn't exist"));
  answerAsset(catalogueJson({bundleJson(8, "c", 100)}));
  EXPECT_FALSE(IsCatalogueRequestPending());
  EXPECT_EQ(ids(), std::vector<int32_t>{8}) << "parsed once, though the handler was registered twice";
  EXPECT_EQ(world().logText().find("Got bundle 8"), world().logText().rfind("Got bundle 8"));

  // A malformed answer is dropped whole.
  std::vector<uint8_t> body = {0x12, 0x00, 0xFF};
  // These three bytes are given straight to the handler, without the callbacks. Bundle 8 must
  // still be there afterwards, because a message that can't be read in full must not touch the
  // list.
  BitStream r(body.data(), static_cast<uint32_t>(body.size()));
  OnCatalogueAsset(0, &r);
  EXPECT_EQ(ids(), std::vector<int32_t>{8});
}

TEST_F(ShopCatalogue, TheLocalCopyIsReadFromTheDataFolder) {
  LoadLocalCatalogue();
  EXPECT_TRUE(logged("Steam: Cannot load file. Shit JSON filename dude."));
  EXPECT_EQ(GetShopBundleCount(), 0);
  // The folder starts without the file, so the first load fails and leaves the list empty; this
  // write is what lets the second one succeed.
  world().folder().write(SHOP_CATALOGUE_FILE, catalogueJson({bundleJson(4, "c", 100), bundleJson(5, "c", 100)}));
  LoadLocalCatalogue();
  EXPECT_EQ(ids(), (std::vector<int32_t>{4, 5}));
  // Ten bytes over the bound. The list of 4 and 5 from the previous load has to survive the
  // refusal.
  world().folder().write(SHOP_CATALOGUE_FILE, std::string(SHOP_CATALOGUE_TEXT_MAX + 10, ' '));
  LoadLocalCatalogue();
  EXPECT_EQ(ids(), (std::vector<int32_t>{4, 5})) << "an oversized file is not read";
  EXPECT_TRUE(logged("larger than"));
}

// ---- the sprite GUI's shop items ------------------------------------------------------------------

TEST_F(ShopCatalogue, AShopItemsStateFollowsItsCounts) {
  EXPECT_EQ(GetShopItemState(8), SHOP_ITEM_BUYABLE) << "never set up: the default limits let it be bought";
  // GetShopItemState takes the bare number, while the counts are kept under the hash of the full
  // name, so the 7 here and the 7 in the calls below must agree.
  const uint32_t item = HashStringId("SHOP_ITEM_7");
  SetupItemLimits(item, 1, 1);
  EXPECT_EQ(GetShopItemState(7), SHOP_ITEM_BUYABLE);
  ASSERT_TRUE(AcquireItem(item, 1));
  EXPECT_EQ(GetShopItemState(7), SHOP_ITEM_HELD);
  ASSERT_TRUE(ConsumeItem(item, 1));
  // Nothing is held any more, but the one acquisition allowed has been spent. The item is
  // therefore neither held nor buyable, and the state is 1.
  EXPECT_EQ(GetShopItemState(7), 1) << "used up and never to be had again";
}

}  // namespace
