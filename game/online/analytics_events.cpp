/*
 * Turns moments of play into JSON object texts and hands each one to the collect queue. A builder
 * gets the writer from beginEvent, opens the root object and "eventParams", writes its values and
 * normally finishes through endEvent, which adds the name, the session and the player's current
 * counts, then queues the text. Values are read from the game state, the device and the store at
 * the moment of the call, so a builder has to run while they still describe what it reports. The
 * only state kept between calls is the flag that limits a level to one end event.
 */
#include "online/analytics_events.h"

#include <cstdio>
#include <cstring>

#include "frame/boot_data.h"
#include "frame/game_log.h"
#include "frame/game_reset.h"
#include "frame/svc_hud.h"
#include "frame/svc_online.h"
#include "frame/svc_settlements.h"
#include "frame/world.h"
#include "frame/card_index.h"
#include "gx/gx.h"
#include "multiplayer/session.h"
#include "online/analytics.h"
#include "online/analytics_writer.h"
#include "online/server_messages.h"
#include "online/store_pump.h"
#include "qxcrt/qxcrt.h"
#include "qxcrt/zyr_api.h"
#include "save/save_file.h"

namespace {

constexpr int kTextSize = 256;
// Room for any 64-bit decimal: at most 20 characters with the sign, plus the terminator.
constexpr int kNumberTextSize = 32;
constexpr int kPropertyPlatform = 0;
constexpr int kPropertyOsText = 13;
constexpr int kPropertyCpuCores = 28;
constexpr int kPropertyPhysicalMemory = 29;
constexpr int kMissionSingle = 1;
constexpr int kMissionMulti = 2;

struct EventState {
  bool missionEnded;  // an end event of this level has been queued
};
EventState g_events{};

// Also lets the next mission end be reported when ClearMissionEndFlag has not run since the last
// one.
void resetEvents() { g_events = EventState{}; }
GAME_RESET_HOOK(AnalyticsEvents, resetEvents);

// The platform's name, copied: the device's string answers share one buffer.
struct Platform {
  char text[kTextSize];
  Platform() { copyDeviceString(kPropertyPlatform, text); }
  // out must have room for kTextSize bytes; a longer answer is cut to 255 bytes and still
  // terminated. A null answer becomes an empty text, since "%s" must not be given a null pointer.
  static void copyDeviceString(int32_t property, char* out) {
    const char* value = zyrDeviceGetString(property);
    std::snprintf(out, kTextSize, "%s", value ? value : "");
  }
};

// Goes through unsigned types so that the upper bits are simply dropped: 4294967301 gives 5, and
// 3000000000 gives -1294967296.
int32_t low32(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value))); }

// The writer for an event's text, or null (with a log line) while the queues do not exist.
AnalyticsJsonWriter* beginEvent(const char* name) {
  // The writer is asked for only when the queues exist. On null the builder must return at once,
  // before it writes anything.
  AnalyticsJsonWriter* w = AnalyticsQueuesExist() ? BeginAnalyticsJson() : nullptr;
  if (!w) LogPrint(LOG_ANALYTICS, "The event %s came while the analytics queues do not exist; it is dropped.", name);
  return w;
}

void queueWritten() {
  size_t length = 0;
  const char* text = AnalyticsJsonText(&length);
  QueueCollectEvent(text, length);
}

// "eventName", the user block, the end of the event; then the text goes to the queue.
void AnalyticsUserBlock(AnalyticsJsonWriter& w) {
  WriteJsonMember(w, "sessionID", GetAnalyticsSessionId());
  WriteJsonMember(w, "userID", GetAnalyticsUserId());
  WriteJsonKey(w, "goalCounts");
  w.StartObject();
  // Without a game state the counts taken from G are sent as 0; belief and gems come from their
  // own getters.
  WriteJsonMember(w, "abodes", G ? G->abodes.activeCount : 0);
  WriteJsonMember(w, "belief", low32(GetBelief()));
  WriteJsonMember(w, "followers", G ? G->populationCount : 0);
  WriteJsonMember(w, "gems", low32(GetGems()));
  WriteJsonMember(w, "level", G ? G->populationLevelHighest : 0);
  WriteJsonMember(w, "plots", G ? G->plots.activeCount : 0);
  w.EndObject();
  // Closes the root object that the builder opened. The builder must have closed all its inner
  // objects before this point, or the queued text would be unbalanced.
  w.EndObject();
  queueWritten();
}

// Call it with only the root object still open; the text is queued on return, so nothing more can
// be added to the event.
void endEvent(AnalyticsJsonWriter& w, const char* name) {
  WriteJsonMember(w, "eventName", name);
  AnalyticsUserBlock(w);
}

// The events with "platform" as their only or last parameter.
void simpleEvent(const char* name, const char* firstKey, const char* firstValue) {
  AnalyticsJsonWriter* w = beginEvent(name);
  if (!w) return;
  const Platform platform;
  w->StartObject();
  WriteJsonKey(*w, "eventParams");
  w->StartObject();
  // A null firstKey leaves "platform" as the sole parameter, as "gameEnded" does.
  if (firstKey) WriteJsonMember(*w, firstKey, firstValue);
  WriteJsonMember(*w, "platform", platform.text);
  w->EndObject();
  endEvent(*w, name);
}

// ---- missions --------------------------------------------------------------------------------------

enum class MissionEvent { Started, Completed, Failed, Abandoned };

void missionEvent(MissionEvent kind, const char* reason) {
  const bool end = kind != MissionEvent::Started;
  // A second end of the same level is dropped without a log line, for example an abandon after a
  // completion. A start event is neither held back by the flag nor sets it.
  if (end && g_events.missionEnded) return;
  // Indexed by MissionEvent, so the order of the names must follow the order of the enum.
  static const char* const kNames[] = {"missionStarted", "missionCompleted", "missionFailed", "missionAbandoned"};
  const char* name = kNames[static_cast<int>(kind)];
  AnalyticsJsonWriter* w = beginEvent(name);
  if (!w) return;
  // A copy of the current mission's record; a mission or difficulty outside the tables reads as an
  // empty record rather than memory beyond them.
  MapInfo record{};
  const int32_t mission = G ? G->missionMap : 0;
  const int32_t d = G ? G->difficulty : 0;
  const bool inRange = G && mission >= 0 && mission < MAP_INFO_COUNT && d >= 0 && d < DIFFICULTY_COUNT;
  if (inRange) record = G->mapInfo[mission];
  // Outside the tables level 0 is used, which keeps the index inside the empty record: the event
  // then has an empty name and zero counts.
  const int32_t level = inRange ? d : 0;
  // Terminates the name in the copy, so a name that fills its whole array cannot be read past its
  // end.
  record.name[MAP_NAME_SIZE - 1] = '\0';
  const MissionProgress& slot = record.progress[level];

  char missionId[kNumberTextSize];
  // The id is the raw mission number even when it is outside the table: mission -1 is sent as
  // "-1".
  std::snprintf(missionId, sizeof missionId, "%d", mission);
  const Platform platform;
  w->StartObject();
  WriteJsonKey(*w, "eventParams");
  w->StartObject();
  WriteJsonMember(*w, "missionID", missionId);
  WriteJsonMember(*w, "missionName", record.name);
  WriteJsonMember(*w, "platform", platform.text);
  if (kind == MissionEvent::Failed) WriteJsonMember(*w, "terminationReason", reason);
  WriteJsonKey(*w, "isTutorial");
  w->Bool(false);
  w->EndObject();

  WriteJsonKey(*w, "customParams");
  w->StartObject();
  // An end event reads the results stored in the progress slot, so they must be stored before the
  // event is raised. A start event takes the opponent's count from the mission record instead.
  if (end) {
    WriteJsonMember(*w, "opponentFollowers", slot.endEnemyFollowers);
    WriteJsonMember(*w, "playerFollowers", slot.endFollowers);
    // A limit of 600 with 450 used gives 150; the result is negative when more time was used than
    // the limit.
    WriteJsonMember(*w, "remainingTime", record.time[level] - slot.secondsUsed);
  } else {
    WriteJsonMember(*w, "opponentFollowers", record.enemyFollowers);
    WriteJsonMember(*w, "playerFollowers", slot.startFollowers);
    WriteJsonMember(*w, "timeLimit", record.time[level]);
  }
  // Only the two known types have a text; any other leaves the member out, so the event stays
  // valid JSON.
  if (record.missionType == kMissionSingle) WriteJsonMember(*w, "missionType", "SINGLE");
  else if (record.missionType == kMissionMulti) WriteJsonMember(*w, "missionType", "MULTIPLAYER");
  w->EndObject();
  endEvent(*w, name);
  // Set only once the text has been handed over: an end event dropped for want of queues leaves
  // the flag clear, so a later one can still go out.
  if (end) g_events.missionEnded = true;
}

// ---- the purchase ------------------------------------------------------------------------------------

// The card's name when the card table holds the hash; empty otherwise.
const char* cardName(uint32_t hash) {
  const int32_t row = FindCardRow(hash);
  // Covers a hash without a row, a row outside the table and a row without a name. The result is
  // never null and is not the caller's to free.
  if (row < 0 || row >= REWARD_ROWS || !gBootTables.rewards[row].name) return "";
  return gBootTables.rewards[row].name;
}

// The "Gems" of the last special-card row named by the hash, up to the first empty row; 0 when none.
int32_t specialCardGems(uint32_t hash) {
  int32_t gems = 0;
  // The scan goes on after a match, so with rows A=5, B=7, A=9 the hash A gives 9. Hash 0 always
  // gives 0, because a row named 0 ends the scan.
  for (int row = 0; row < SPECIAL_CARD_ROWS && gBootTables.specialCards[row].name != 0; ++row)
    if (gBootTables.specialCards[row].name == hash) gems = gBootTables.specialCards[row].gems;
  return gems;
}

}  // namespace

void AnalyticsGameStarted() { simpleEvent("gameStarted", "clientVersion", GetAnalyticsClientVersion()); }
void AnalyticsGameEnded() { simpleEvent("gameEnded", nullptr, nullptr); }

void AnalyticsLevelUp(int32_t level) {
  // The longest text needs 25 bytes: 13 for the words and spaces, 11 for the lowest int32 and the
  // terminator.
  char text[kNumberTextSize + 16];
  std::snprintf(text, sizeof text, "Period Level %d", level);
  simpleEvent("levelUp", "levelUpName", text);
}

void AnalyticsClientDevice() {
  AnalyticsJsonWriter* w = beginEvent("clientDevice");
  if (!w) return;
  char resolution[2 * kNumberTextSize];
  // Reads 0 without a graphics state, so the resolution is then sent as "0x0".
  const int32_t width = QxGxStatePtr ? QxGx().width : 0;
  const int32_t height = QxGxStatePtr ? QxGx().height : 0;
  std::snprintf(resolution, sizeof resolution, "%dx%d", width, height);
  char os[kTextSize];
  // Copied out before Platform asks for its own text, which would overwrite the device's shared
  // buffer.
  Platform::copyDeviceString(kPropertyOsText, os);
  const Platform platform;
  w->StartObject();
  WriteJsonKey(*w, "eventParams");
  w->StartObject();
  WriteJsonMember(*w, "nativeResolution", resolution);
  WriteJsonMember(*w, "operatingSystem", os);
  WriteJsonMember(*w, "platform", platform.text);
  WriteJsonMember(*w, "cpuCores", zyrDeviceGetInt(kPropertyCpuCores));
  WriteJsonMember(*w, "physicalMemory", zyrDeviceGetInt(kPropertyPhysicalMemory));
  w->EndObject();
  endEvent(*w, "clientDevice");
}

void AnalyticsNewPlayer() {
  // Opened only to see whether it exists. The call must come before the first save is written;
  // after that it returns without an event.
  qxcrt::FILE* save = qxcrt::fopen(SAVE_FILE_CURRENT, "rb");
  if (save) {
    qxcrt::fclose(save);
    return;
  }
  AnalyticsJsonWriter* w = beginEvent("newPlayer");
  if (!w) return;
  const Platform platform;
  w->StartObject();
  WriteJsonKey(*w, "eventParams");
  w->StartObject();
  WriteJsonMember(*w, "acquisitionChannel", "STEAM");
  WriteJsonMember(*w, "country", GetStoreCountry());
  WriteJsonMember(*w, "platform", platform.text);
  w->EndObject();
  // Writes its own ending instead of calling endEvent, because this event carries no "goalCounts".
  WriteJsonMember(*w, "eventName", "newPlayer");
  WriteJsonMember(*w, "sessionID", GetAnalyticsSessionId());
  WriteJsonMember(*w, "userID", GetAnalyticsUserId());
  w->EndObject();
  queueWritten();
}

// Must run at each level start; otherwise the flag left by the last level would suppress this
// level's end event.
void ClearMissionEndFlag() { g_events.missionEnded = false; }
void AnalyticsMissionStarted() { missionEvent(MissionEvent::Started, nullptr); }
void AnalyticsMissionCompleted() { missionEvent(MissionEvent::Completed, nullptr); }
void AnalyticsMissionFailed(const char* reason) { missionEvent(MissionEvent::Failed, reason); }
void AnalyticsMissionAbandoned() { missionEvent(MissionEvent::Abandoned, nullptr); }

// The checks that can refuse the order come before beginEvent, so no half-written event is left
// behind.
void AnalyticsTransaction(const MsgIapResponse& answer) {
  if (answer.items.empty()) {
    LogPrint(LOG_ANALYTICS, "The order %lld names no item; no transaction event.",
             static_cast<long long>(answer.orderId));
    return;
  }
  const auto bundleId = static_cast<int32_t>(answer.items[0].first);
  const ShopBundle* bundle = FindShopBundle(bundleId);
  if (!bundle) return;
  char orderText[kNumberTextSize], bundleText[kNumberTextSize], playerText[kNumberTextSize];
  // Sent as text, a 64-bit id keeps all its digits even in JSON readers that hold numbers as
  // doubles, which are exact only up to 2^53.
  std::snprintf(orderText, sizeof orderText, "%lld", static_cast<long long>(answer.orderId));
  std::snprintf(bundleText, sizeof bundleText, "%d", bundleId);
  std::snprintf(playerText, sizeof playerText, "%llu", static_cast<unsigned long long>(GetPlayerId64()));
  // Only the bundle's first item is looked up; 0 stands for a bundle without items and yields 0
  // gems.
  const uint32_t firstItem = bundle->items && bundle->itemCount > 0 ? bundle->items[0].hash : 0;
  const char* itemName = cardName(firstItem);
  const int32_t gems = specialCardGems(firstItem);

  AnalyticsJsonWriter* w = beginEvent("transaction");
  if (!w) return;
  const Platform platform;
  w->StartObject();
  WriteJsonKey(*w, "eventParams");
  w->StartObject();
  WriteJsonMember(*w, "paymentCountry", GetStoreCountry());
  WriteJsonMember(*w, "platform", platform.text);
  WriteJsonMember(*w, "productID", bundleText);
  WriteJsonMember(*w, "transactionID", orderText);
  WriteJsonMember(*w, "transactionName", GetStoreBundleKeyText());
  WriteJsonMember(*w, "transactionServer", "VALVE");
  WriteJsonMember(*w, "transactionType", "PURCHASE");
  WriteJsonMember(*w, "transactorID", playerText);

  WriteJsonKey(*w, "productsReceived");
  w->StartObject();
  WriteJsonKey(*w, "virtualCurrencies");
  // Each array entry is an object with one named member, {"virtualCurrency":{...}}, hence the two
  // closings before the array ends. The entry is written even when the amount is 0; "items" below
  // has the same shape.
  w->StartArray();
  w->StartObject();
  WriteJsonKey(*w, "virtualCurrency");
  w->StartObject();
  WriteJsonMember(*w, "virtualCurrencyName", "Gems");
  WriteJsonMember(*w, "virtualCurrencyType", "IAP");
  WriteJsonMember(*w, "virtualCurrencyAmount", gems);
  w->EndObject();
  w->EndObject();
  w->EndArray();
  WriteJsonKey(*w, "items");
  w->StartArray();
  w->StartObject();
  WriteJsonKey(*w, "item");
  w->StartObject();
  WriteJsonMember(*w, "itemName", itemName);
  WriteJsonMember(*w, "itemType", "Card");
  WriteJsonMember(*w, "itemAmount", 1);
  w->EndObject();
  w->EndObject();
  w->EndArray();
  w->EndObject();

  WriteJsonKey(*w, "productsSpent");
  w->StartObject();
  WriteJsonKey(*w, "realCurrency");
  w->StartObject();
  WriteJsonMember(*w, "realCurrencyType", GetStoreCurrency());
  // The price comes from the catalogue's bundle, not from the order's answer.
  WriteJsonMember(*w, "realCurrencyAmount", bundle->cost);
  w->EndObject();
  w->EndObject();
  // Closes "eventParams"; the root stays open for endEvent.
  w->EndObject();
  endEvent(*w, "transaction");
}
