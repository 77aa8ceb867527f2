/*
 * Turns the store's JSON document into a flat list of bundles and their items, and answers lookups
 * on it. The text comes from the server's asset answer or from the local file; both ways end in
 * ParseShopCatalogue, which checks the nesting first, builds the document second and then lets
 * parseBundles replace the lists. Records handed out point into those lists, so they hold only
 * until the next parse or reset. The message handler has to be registered before a request for its
 * answer to be taken.
 */
#include "hud/shop_catalogue.h"

#include <rapidjson/document.h>
#include <rapidjson/reader.h>

#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

#include "frame/game_log.h"
#include "frame/game_reset.h"
#include "frame/hashes.h"
#include "frame/seam_recorder.h"
#include "frame/svc_online.h"
#include "online/analytics_writer.h"
#include "online/server_link.h"
#include "online/server_messages.h"
#include "online/store_pump.h"
#include "qxcrt/qxcrt.h"
#include "settlements/unlocks.h"

namespace {

using ShopJsonDocument =
    rapidjson::GenericDocument<rapidjson::UTF8<>, rapidjson::MemoryPoolAllocator<QxJsonAllocator>, QxJsonAllocator>;
using ShopJsonValue = ShopJsonDocument::ValueType;

constexpr int kBundleKeySize = 64;

// A bundle as parsed: its items are an index range into the shared item list until the list is
// complete, when the public records get their pointers.
struct ParsedBundle {
  ShopBundle bundle;
  size_t firstItem;
};

struct CatalogueState {
  std::vector<ShopBundle, qxcrt::Allocator<ShopBundle>> bundles;
  std::vector<ShopBundleItem, qxcrt::Allocator<ShopBundleItem>> items;
  // Set by RequestCatalogue; cleared by an answer that carries the catalogue, or by a reset.
  bool requestPending;
  bool handlerRegistered;
  char bundleKey[kBundleKeySize];
};
CatalogueState g_shop;

void resetCatalogue() {
  // Assigning empty lists gives their memory back; the state is then built afresh.
  g_shop.bundles = {};
  g_shop.items = {};
  g_shop.requestPending = false;
  // Lets the next RegisterCatalogueHandler call add the callback again after a reset.
  g_shop.handlerRegistered = false;
  g_shop.bundleKey[0] = 0;
}
GAME_RESET_HOOK(ShopCatalogue, resetCatalogue);

// Counts how deep the document nests before it is built, so neither the parse nor the release of
// the document can recurse past SHOP_JSON_DEPTH_MAX.
struct DepthGuard : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, DepthGuard> {
  int depth = 0;
  bool tooDeep = false;
  // Keys and plain values arrive here through the base handler; they add no depth and are
  // accepted.
  bool Default() { return true; }
  bool open() {
    // Returning false stops the reader at once, and tooDeep tells that stop from a syntax error.
    // Sixteen levels pass, the seventeenth fails.
    if (++depth <= SHOP_JSON_DEPTH_MAX) return true;
    tooDeep = true;
    return false;
  }
  bool StartObject() { return open(); }
  bool StartArray() { return open(); }
  bool EndObject(rapidjson::SizeType) {
    --depth;
    return true;
  }
  bool EndArray(rapidjson::SizeType) {
    --depth;
    return true;
  }
};

const ShopJsonValue* member(const ShopJsonValue& object, const char* name) {
  // Has to come first: FindMember may be called on an object only.
  if (!object.IsObject()) return nullptr;
  auto it = object.FindMember(name);
  return it == object.MemberEnd() ? nullptr : &it->value;
}

// The typed reads: a value of another JSON type, or an integer outside 32 bits, is missing.
bool readInt(const ShopJsonValue& object, const char* name, int32_t* out) {
  const ShopJsonValue* v = member(object, name);
  if (!v || !v->IsInt()) return false;
  *out = v->GetInt();
  return true;
}

const char* readText(const ShopJsonValue& object, const char* name) {
  const ShopJsonValue* v = member(object, name);
  // The length is in bytes: 255 pass, 256 make the field missing. The returned pointer belongs to
  // the document and must not outlive it.
  if (!v || !v->IsString() || v->GetStringLength() > SHOP_TEXT_MAX) return nullptr;
  return v->GetString();
}

const ShopJsonValue* readArray(const ShopJsonValue& object, const char* name) {
  const ShopJsonValue* v = member(object, name);
  return v && v->IsArray() ? v : nullptr;
}

// Case is ignored. An unknown type is kept as 0, which later makes IsBundleOffered refuse the
// whole bundle.
int32_t itemType(const char* type) {
  if (strcasecmp(type, "card") == 0) return SHOP_ITEM_CARD;
  if (strcasecmp(type, "unlock") == 0) return SHOP_ITEM_UNLOCK;
  return 0;
}

// The last costs entry in the store's currency wins; 0 when none is.
int32_t costIn(const ShopJsonValue& costs, const char* currency) {
  // With entries USD 499, EUR 450 and USD 399, a store in USD gets 399. Entries lacking a code or
  // a cost are skipped, and the code's case has to match.
  int32_t cost = 0;
  for (const ShopJsonValue& entry : costs.GetArray()) {
    const char* code = readText(entry, "currency");
    int32_t value = 0;
    if (!code || !readInt(entry, "cost", &value)) continue;
    if (std::strcmp(code, currency) == 0) cost = value;
  }
  return cost;
}

// Reads one element into the record; false (with its log line, or silently for an inactive
// bundle) when the element is not a bundle the catalogue keeps.
bool readBundle(const ShopJsonValue& element, ShopBundle* bundle, const char** name) {
  if (!readInt(element, "id", &bundle->id)) {
    LogPrint(LOG_STEAM, "this bundle has no itemID\n");
    return false;
  }
  if (!readInt(element, "maxavailable", &bundle->maxAvailable)) {
    LogPrint(LOG_STEAM, "this bundle has no maxavailable\n");
    return false;
  }
  // A limit of -1 becomes SHOP_UNLIMITED, while 0 stays 0 and keeps the bundle from being offered.
  if (bundle->maxAvailable < 0) bundle->maxAvailable = SHOP_UNLIMITED;
  const ShopJsonValue* active = member(element, "active");
  // A bundle without this field counts as active; a value that is not a boolean counts as
  // inactive.
  if (active && !(active->IsBool() && active->GetBool())) return false;
  *name = readText(element, "name");
  if (!*name) {
    LogPrint(LOG_STEAM, "This active bundle [%i] has no name\n", bundle->id);
    return false;
  }
  const char* card = readText(element, "cardhashstring");
  if (!card) {
    LogPrint(LOG_STEAM, "This active bundle [%i] has no cardhashstring\n", bundle->id);
    return false;
  }
  bundle->cardHash = HashStringId(card);
  // parseBundles dereferences both arrays without a check of its own, so a bundle may be accepted
  // only once costs and items are known to be arrays.
  if (!readArray(element, "costs")) {
    LogPrint(LOG_STEAM, "This active bundle [%i %s] has no costs section\n", bundle->id, *name);
    return false;
  }
  if (!readArray(element, "items")) {
    LogPrint(LOG_STEAM, "This active bundle [%i %s] has no items section\n", bundle->id, *name);
    return false;
  }
  return true;
}

// The lists are cleared first, so a well-formed document without a Bundles array leaves the
// catalogue empty, unlike one that fails to parse. Refused elements are skipped and the others
// keep their order.
void parseBundles(const ShopJsonDocument& document) {
  g_shop.bundles.clear();
  g_shop.items.clear();
  const ShopJsonValue* list = readArray(document, "Bundles");
  if (!list) {
    LogPrint(LOG_STEAM, "No 'Bundles' object in the json\n");
    return;
  }
  const int32_t elements = static_cast<int32_t>(list->Size());
  LogPrint(LOG_STEAM, "JSON array looks like it has %i bundles\n", elements);
  const char* currency = GetStoreCurrency();
  std::vector<ParsedBundle, qxcrt::Allocator<ParsedBundle>> parsed;
  for (const ShopJsonValue& element : list->GetArray()) {
    if (static_cast<int32_t>(parsed.size()) >= SHOP_BUNDLES_MAX) {
      LogPrint(LOG_STEAM, "The catalogue holds more than %i bundles; the rest are dropped\n", SHOP_BUNDLES_MAX);
      break;
    }
    ShopBundle bundle{-1, 0, 0, 0, nullptr, 0};
    const char* name = nullptr;
    if (!readBundle(element, &bundle, &name)) continue;
    LogPrint(LOG_STEAM, "Got bundle %i [%s]\n", bundle.id, name);
    // strcmp must not get a null currency. A cost that stays 0 later keeps the bundle from being
    // offered.
    bundle.cost = costIn(*readArray(element, "costs"), currency ? currency : "");
    // Adding items can move the list's memory, so the bundle remembers a start index instead of a
    // pointer. If the first bundle keeps 2 items and the second 3, they start at 0 and 2.
    const size_t first = g_shop.items.size();
    for (const ShopJsonValue& entry : readArray(element, "items")->GetArray()) {
      const char* type = readText(entry, "type");
      const char* hashString = readText(entry, "hashstring");
      if (!type || !hashString) continue;
      // Entries without a type or hash string were skipped above and do not use up room.
      if (bundle.itemCount >= SHOP_BUNDLE_ITEMS_MAX) {
        LogPrint(LOG_STEAM, "Bundle [%i %s] lists more than %i items; the rest are dropped\n", bundle.id, name,
                 SHOP_BUNDLE_ITEMS_MAX);
        break;
      }
      g_shop.items.push_back({itemType(type), HashStringId(hashString)});
      ++bundle.itemCount;
    }
    parsed.push_back({bundle, first});
  }
  // The item list no longer grows: the bundles may point into it now.
  g_shop.bundles.reserve(parsed.size());
  for (ParsedBundle& p : parsed) {
    // A bundle without items gets null, not a pointer to the next bundle's first item.
    p.bundle.items = p.bundle.itemCount > 0 ? g_shop.items.data() + p.firstItem : nullptr;
    g_shop.bundles.push_back(p.bundle);
  }
  LogPrint(LOG_STEAM, "I have %i bundles out of a potential %i JSON objects\n",
           static_cast<int32_t>(g_shop.bundles.size()), elements);
}

void logParseError(const char* text, const char* why) {
  // The precision also bounds how far the text is read, which matters for one refused because of
  // its size.
  LogPrint(LOG_STEAM, "Error parsing json returned read from json store file, parsing [%.*s]\n",
           SHOP_PARSE_ERROR_SHOWN, text);
  LogPrint(LOG_STEAM, "The shop catalogue was not taken (%s); the previous one stays\n", why);
}

// A copy of the bytes with a NUL after them; null (logged) when it cannot be allocated.
char* terminatedCopy(const uint8_t* bytes, uint32_t size, const char* what) {
  char* text = static_cast<char*>(qxcrt::malloc(static_cast<size_t>(size) + 1));
  if (!text) {
    LogPrint(LOG_STEAM, "Can't allocate %u bytes for json %s\n", size + 1, what);
    return nullptr;
  }
  // memcpy must not get a null pointer even for 0 bytes, so an empty asset skips the copy.
  if (size) std::memcpy(text, bytes, size);
  text[size] = 0;
  return text;
}

}  // namespace

void RequestCatalogue() {
  LogPrint(LOG_STEAM, "Attempting to get json data for shop from server\n");
  MsgAssetGet request;
  std::strcpy(request.assetName, SHOP_CATALOGUE_FILE);
  uint8_t buffer[SMALL_MESSAGE_BUFFER_BYTES] = {};
  BitStream writer(buffer, sizeof buffer);
  if (WriteServerMessage(writer, request)) SendBitStream(&writer);
  // Set even when the message could not be written, so a caller that waits on it needs its own
  // time limit.
  g_shop.requestPending = true;
}

void OnCatalogueAsset(int32_t, BitStream* reader) {
  if (!reader) return;
  MsgAssetData answer;  // its contents are an owned buffer, freed with the record
  if (!ReadServerMessage(*reader, answer)) {
    LogPrint(LOG_STEAM, "An asset answer could not be read; the shop catalogue is unchanged\n");
    return;
  }
  // The name is known only after the whole record has been read, so answers for other assets are
  // read here too and then dropped.
  if (std::strcmp(answer.assetName, SHOP_CATALOGUE_FILE) != 0) return;
  if (!answer.found) {
    qxcrt::printf("Asset request failed. Asset doesn't exist\n");
    return;
  }
  char* text = terminatedCopy(answer.contents.data, answer.contents.size, "data");
  if (!text) return;
  ParseShopCatalogue(text);
  // A document that fails to parse ends the request too; a waiting caller then goes on with the
  // previous list.
  g_shop.requestPending = false;
  qxcrt::free(text);
}

void RegisterCatalogueHandler() {
  // The store panel calls this before each request round; the flag keeps the callback from being
  // added twice.
  if (g_shop.handlerRegistered) return;
  AddMessageCallback(MESG_ASSET_DATA, &OnCatalogueAsset);
  g_shop.handlerRegistered = true;
}

bool IsCatalogueRequestPending() { return g_shop.requestPending; }

void LoadLocalCatalogue() {
  qxcrt::FILE* file = qxcrt::fopen(SHOP_CATALOGUE_FILE, "rb");
  if (!file) {
    LogPrint(LOG_STEAM, "Cannot load file. Shit JSON filename dude.\n");
    return;
  }
  long size = -1;
  if (qxcrt::fseek(file, 0, SEEK_END) == 0) size = qxcrt::ftell(file);
  // size is still -1 when the seek failed, and the first test catches that before the cast would
  // turn it into a huge number. The last test also rewinds the file, which the read below needs.
  if (size < 0 || static_cast<unsigned long>(size) > SHOP_CATALOGUE_TEXT_MAX || qxcrt::fseek(file, 0, SEEK_SET) != 0) {
    LogPrint(LOG_STEAM, "The shop catalogue file (%ld bytes) is unreadable or larger than %u bytes; not read\n", size,
             SHOP_CATALOGUE_TEXT_MAX);
    qxcrt::fclose(file);
    return;
  }
  char* text = static_cast<char*>(qxcrt::malloc(static_cast<size_t>(size) + 1));
  if (!text) {
    LogPrint(LOG_STEAM, "Can't allocate %u bytes for json file\n", static_cast<uint32_t>(size) + 1);
    qxcrt::fclose(file);
    return;
  }
  const size_t got = qxcrt::fread(text, 1, static_cast<size_t>(size), file);
  qxcrt::fclose(file);
  // Ends the text at what was really read, so a short read leaves no unset bytes in it. An empty
  // file gives an empty text, which fails to parse and keeps the list.
  text[got] = 0;
  ParseShopCatalogue(text);
  qxcrt::free(text);
}

void ParseShopCatalogue(const char* text) {
  if (!text) return;
  // Looks at most one byte past the limit: 1048576 bytes pass, 1048577 are refused, and a far
  // longer text is not walked to its end.
  const size_t length = strnlen(text, static_cast<size_t>(SHOP_CATALOGUE_TEXT_MAX) + 1);
  if (length > SHOP_CATALOGUE_TEXT_MAX) {
    logParseError(text, "the document is too large");
    return;
  }
  constexpr unsigned kFlags = rapidjson::kParseIterativeFlag;
  DepthGuard guard;
  rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>, QxJsonAllocator> reader;
  // This pass builds nothing. It lets the guard see the structure, so a document nested too deeply
  // is refused before its tree is made.
  rapidjson::StringStream check(text);
  if (!reader.Parse<kFlags>(check, guard)) {
    logParseError(text, guard.tooDeep ? "nested too deeply" : "not well-formed");
    return;
  }
  ShopJsonDocument document;
  document.Parse<kFlags>(text);
  if (document.HasParseError()) {
    logParseError(text, "not well-formed");
    return;
  }
  // Both passes have succeeded, so the old lists may be given up now.
  parseBundles(document);
}

int32_t GetShopBundleCount() { return static_cast<int32_t>(g_shop.bundles.size()); }

const ShopBundle* GetShopBundle(int32_t index) {
  if (index < 0 || index >= GetShopBundleCount()) return nullptr;
  return &g_shop.bundles[static_cast<size_t>(index)];
}

const ShopBundle* FindShopBundle(int32_t bundleId) {
  // Duplicate ids are not filtered out by the parse; a later bundle with the same id is reached
  // only by its index.
  for (const ShopBundle& bundle : g_shop.bundles)
    if (bundle.id == bundleId) return &bundle;
  return nullptr;
}

// Bundle 12 gives BUNDLE_12. Hash or copy the text at once: the store panel's item lookups write
// into the same buffer.
const char* FormatStoreBundleKey(int32_t bundleId, const char* suffix) {
  if (suffix)
    std::snprintf(g_shop.bundleKey, sizeof g_shop.bundleKey, "BUNDLE_%d_%s", bundleId, suffix);
  else
    std::snprintf(g_shop.bundleKey, sizeof g_shop.bundleKey, "BUNDLE_%d", bundleId);
  return g_shop.bundleKey;
}

const char* GetStoreBundleKeyText() { return g_shop.bundleKey; }

int32_t GetShopItemState(int32_t item) {
  // The sprite GUI's tests still script the shop's answer as they did before the shop existed.
  int32_t scripted = 0;
  if (SeamOverride("GetShopItemState", &scripted, item)) return scripted;
  char name[32];
  std::snprintf(name, sizeof name, "SHOP_ITEM_%i", item);
  const uint32_t hash = HashStringId(name);
  // Asked before the held count, so an item that is both pending and held answers 1.
  if (IsUnlockPending(hash)) return 1;
  if (GetItemHeldCount(hash) != 0) return SHOP_ITEM_HELD;
  return CanAcquireItem(hash, 1) ? SHOP_ITEM_BUYABLE : 1;
}

void ShutdownShopCatalogue() { resetCatalogue(); }
