// The shop catalogue: the bundles the store panel can sell, read from the JSON document
// "iapstore.json". The store panel asks the game server for it (message 17, answered by message
// 18) each time it registers, and reads the data folder's copy when the link is quiet. Each parse
// that succeeds replaces the list whole; a parse that fails keeps the previous one.
//
// The document comes from outside, so it is read defensively: a field of the wrong JSON type
// counts as missing, texts longer than SHOP_TEXT_MAX bytes count as missing, nesting deeper than
// SHOP_JSON_DEPTH_MAX is a parse error (the document is never walked recursively deeper than
// that), and the number of bundles and of items a bundle has are bounded. A parse error logs at
// most the first SHOP_PARSE_ERROR_SHOWN characters of the text.
//
// It also answers the sprite GUI's shop pages: the state of a shop item "SHOP_ITEM_%i".
//
// Application thread only.
#pragma once
#include <cstdint>

class BitStream;

constexpr char SHOP_CATALOGUE_FILE[] = "iapstore.json";
// A "maxavailable" below 0 means no limit, stored as this.
constexpr int32_t SHOP_UNLIMITED = 0x0FFFFFFF;
constexpr int32_t SHOP_ITEM_CARD = 1;
constexpr int32_t SHOP_ITEM_UNLOCK = 2;
// Bounds on what the catalogue may hold; the real catalogue lists a handful of bundles.
constexpr uint32_t SHOP_CATALOGUE_TEXT_MAX = 1u << 20;  // bytes of the document
constexpr int SHOP_JSON_DEPTH_MAX = 16;                 // arrays and objects inside each other
constexpr uint32_t SHOP_TEXT_MAX = 255;                  // bytes of one string field
constexpr int32_t SHOP_BUNDLES_MAX = 512;                // bundles kept; later ones are dropped
constexpr int32_t SHOP_BUNDLE_ITEMS_MAX = 32;            // items kept of one bundle
constexpr int SHOP_PARSE_ERROR_SHOWN = 256;              // characters of a bad document logged

struct ShopBundleItem {
  int32_t type;  // SHOP_ITEM_CARD, SHOP_ITEM_UNLOCK, 0 any other type
  uint32_t hash;
};

struct ShopBundle {
  int32_t id;
  uint32_t cardHash;     // the card shown for the bundle
  int32_t maxAvailable;  // SHOP_UNLIMITED: no limit
  int32_t cost;          // hundredths of the store's currency; 0 when the currency has no price
  const ShopBundleItem* items;
  int32_t itemCount;
};

// Logs the request, sends message 17 for "iapstore.json" and marks the request pending.
void RequestCatalogue();
// The callback of message 18: a catalogue the server has is parsed and ends the request; one it
// does not have leaves the request pending. Answers for other assets are left to their owners.
void OnCatalogueAsset(int32_t, BitStream* reader);
// Registers OnCatalogueAsset with the server link once a run.
void RegisterCatalogueHandler();
bool IsCatalogueRequestPending();
// Reads and parses the data folder's "iapstore.json"; a missing, unreadable or oversized file is
// logged and leaves the list as it was.
void LoadLocalCatalogue();
// Parses a NUL-terminated document into the list (replacing it), or logs the error and keeps it.
void ParseShopCatalogue(const char* text);

int32_t GetShopBundleCount();
// The bundle at that place in document order; null outside the list.
const ShopBundle* GetShopBundle(int32_t index);
// The first bundle with that id; null when none.
const ShopBundle* FindShopBundle(int32_t bundleId);

// The bundle's item name and unlock keys: "BUNDLE_%d", or "BUNDLE_%d_%s" with a suffix. The text
// lives in one shared buffer until the next call; GetStoreBundleKeyText answers it again (the
// purchase analytics name a transaction by it).
const char* FormatStoreBundleKey(int32_t bundleId, const char* suffix);
const char* GetStoreBundleKeyText();

// The shop item "SHOP_ITEM_%i": 1 pending or not obtainable, 2 can be bought, 3 held.
constexpr int32_t SHOP_ITEM_BUYABLE = 2;
constexpr int32_t SHOP_ITEM_HELD = 3;
int32_t GetShopItemState(int32_t item);

// Frees the list at the game's shutdown.
void ShutdownShopCatalogue();
