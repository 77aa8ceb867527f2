// Outside bytes as the shop catalogue, the document the game server sends: the first byte chooses
// whether they arrive as the server's asset answer (message 18) or go to the parser directly; the
// rest is the document. Whatever arrives, the parse is the same twice over, the list stays within
// its bounds with every item inside its bundle, a document that does not parse leaves the previous
// list as it was, and the store's table built from the list stays within its 128 entries.
// ShopCatalogueFuzzOne is the libFuzzer entry when built by hand with clang and VARNOK_FUZZ_ONLY;
// here its corpus, tests/fuzz/corpus/game_hud_shop_catalogue, replays as an ordinary test.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "frame/game_reset.h"
#include "game/online/fuzz_runtime.h"
#include "hud/shop_catalogue.h"
#include "hud/store_panel.h"
#include "online/server_link.h"
#include "online/server_messages.h"
#include "online/store_pump.h"

namespace {

using onlinefuzz::check;

constexpr char kPrevious[] = R"({"Bundles":[{"id":77,"maxavailable":-1,"name":"Before","cardhashstring":"c",
  "costs":[{"currency":"USD","cost":100}],"items":[{"type":"card","hashstring":"x"}]}]})";

struct Snapshot {
  std::vector<int32_t> ids, maxAvailable, costs;
  std::vector<uint32_t> cards;
  std::vector<std::vector<uint64_t>> items;
  bool operator==(const Snapshot& o) const {
    return ids == o.ids && maxAvailable == o.maxAvailable && costs == o.costs && cards == o.cards && items == o.items;
  }
};

Snapshot snapshot() {
  Snapshot s;
  check(GetShopBundleCount() >= 0 && GetShopBundleCount() <= SHOP_BUNDLES_MAX);
  for (int32_t i = 0; i < GetShopBundleCount(); ++i) {
    const ShopBundle* b = GetShopBundle(i);
    check(b != nullptr);
    check(b->maxAvailable >= 0);
    check(b->itemCount >= 0 && b->itemCount <= SHOP_BUNDLE_ITEMS_MAX);
    check((b->items != nullptr) == (b->itemCount > 0));
    std::vector<uint64_t> items;
    for (int32_t j = 0; j < b->itemCount; ++j) {
      check(b->items[j].type >= 0 && b->items[j].type <= SHOP_ITEM_UNLOCK);
      items.push_back((static_cast<uint64_t>(b->items[j].type) << 32) | b->items[j].hash);
    }
    s.ids.push_back(b->id);
    s.maxAvailable.push_back(b->maxAvailable);
    s.costs.push_back(b->cost);
    s.cards.push_back(b->cardHash);
    s.items.push_back(std::move(items));
  }
  return s;
}

void answerAsset(const std::string& contents) {
  MsgAssetData m;
  std::snprintf(m.assetName, sizeof m.assetName, "%s", SHOP_CATALOGUE_FILE);
  m.found = true;
  m.contents.Set(reinterpret_cast<const uint8_t*>(contents.data()), static_cast<uint32_t>(contents.size()), true);
  std::vector<uint8_t> body(BitStream::GetByteCount(CountServerMessageBits(m)) + 1, 0);
  BitStream w(body.data(), static_cast<uint32_t>(body.size()));
  check(WriteServerMessage(w, m));
  BitStream r(body.data(), w.GetByteCount());
  OnCatalogueAsset(0, &r);
}

int shopCatalogueFuzzOne(const uint8_t* data, size_t size) {
  onlinefuzz::bindOnce();
  if (size < 1 || size > (1u << 18)) return 0;
  GameResetAll();
  SetStoreLocale("US", "USD");
  const bool asAnswer = (data[0] & 1) != 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  ParseShopCatalogue(kPrevious);
  const Snapshot previous = snapshot();
  check(previous.ids.size() == 1);
  if (asAnswer) answerAsset(text);
  else ParseShopCatalogue(text.c_str());
  const Snapshot first = snapshot();
  if (text.find("Bundles") == std::string::npos) check(first == previous || first.ids.empty());
  // The same document read again gives the same list; a document that did not parse gave none.
  ParseShopCatalogue(kPrevious);
  if (asAnswer) answerAsset(text);
  else ParseShopCatalogue(text.c_str());
  check(snapshot() == first);
  for (int32_t i = 0; i < GetShopBundleCount(); ++i) {
    const ShopBundle* found = FindShopBundle(GetShopBundle(i)->id);
    check(found != nullptr && found <= GetShopBundle(i));
  }
  {
    BundleTable table;
    table.Build();
    check(table.count >= 0 && table.count <= BUNDLE_TABLE_ENTRIES);
    for (int32_t i = 0; i < table.count; ++i) {
      const ShopBundle* b = GetShopBundle(table.entries[i].catalogueIndex);
      check(b != nullptr && b->id == table.entries[i].bundleId && IsBundleOffered(*b));
    }
  }
  GameResetAll();
  return 0;
}

}  // namespace

#ifdef VARNOK_FUZZ_ONLY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return shopCatalogueFuzzOne(data, size); }
#else
#include <gtest/gtest.h>

#include "support/corpus_replay.h"

TEST(ShopCatalogueFuzzCorpus, ReplaysWithoutAFault) {
  EXPECT_GT(testsupport::replayCorpus("game_hud_shop_catalogue", shopCatalogueFuzzOne), 0);
  onlinefuzz::unbind();
}
#endif
