// Outside texts in every analytics event: the bytes, cut at zero bytes, become the mission name,
// the failure reason, the card name, the store's country, currency and bundle key suffix, and the
// platform text. Every queued event must parse as one JSON object that names its event, and the reason must
// come back byte for byte.
// AnalyticsEventsFuzzOne is the libFuzzer entry when built by hand with clang and VARNOK_FUZZ_ONLY;
// here its corpus, tests/fuzz/corpus/game_online_analytics_events, replays as an ordinary test.
#include <rapidjson/document.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frame/boot_data.h"
#include "frame/hashes.h"
#include "frame/game_reset.h"
#include "frame/world.h"
#include "frame/card_index.h"
#include "fuzz_on_files.h"
#include "online/analytics.h"
#include "frame/svc_hud.h"
#include "online/analytics_events.h"
#include "online/store_pump.h"
#include "online/server_messages.h"
#include "support/game_fakes.h"

namespace {

testsupport::TempFolder* g_folder = nullptr;
testsupport::GameFakes* g_fakes = nullptr;
std::string g_platform;
char g_cardName[64];
// Bundle 3 of the store's catalogue holds the card.
constexpr char kCatalogue[] = R"({"Bundles":[{"id":3,"maxavailable":1,"name":"Fuzz","cardhashstring":"Card_Fuzz",
  "costs":[{"currency":"USD","cost":250}],"items":[{"type":"card","hashstring":"Card_Fuzz"}]}]})";

void check(bool ok) {
  if (!ok) std::abort();
}

const char* platform(int32_t) { return g_platform.c_str(); }
int32_t deviceInt(int32_t property) { return property == 28 ? 4 : -1; }
int64_t utc() { return 1'796'947'200'000; }

void bindOnce() {
  if (g_folder) return;
  g_folder = harness::bindOnFiles([](testsupport::TestTable& t) {
    t.set("zyrDeviceGetString", &platform).set("zyrDeviceGetInt", &deviceInt).set("zyrTimerGetUTC", &utc);
  });
  QxCrtStart();
  GameResetAll();
  check(WorldCreate());
  g_fakes = new testsupport::GameFakes();
  ParseShopCatalogue(kCatalogue);
  gBootTables.rewards[0].unlock = HashStringId("Card_Fuzz");
  gBootTables.rewards[0].name = g_cardName;
  RebuildCardIndex();
  InitAnalytics(0, 0);
  MakeAnalyticsIds(0);
}

int analyticsEventsFuzzOne(const uint8_t* data, size_t size) {
  bindOnce();
  if (size > 1 << 16) return 0;
  std::vector<std::string> texts;
  const char* bytes = reinterpret_cast<const char*>(data);
  for (size_t start = 0; start <= size && texts.size() < 7;) {
    const void* zero = std::memchr(bytes + start, 0, size - start);
    const size_t end = zero ? static_cast<size_t>(static_cast<const char*>(zero) - bytes) : size;
    texts.emplace_back(bytes + start, end - start);
    start = end + 1;
  }
  texts.resize(7);
  G->missionMap = 2;
  G->difficulty = static_cast<int32_t>(size % 3);
  std::snprintf(G->mapInfo[2].name, sizeof G->mapInfo[2].name, "%s", texts[0].c_str());
  G->mapInfo[2].missionType = static_cast<int32_t>(size % 4);
  std::snprintf(g_cardName, sizeof g_cardName, "%s", texts[2].c_str());
  // The store's codes come from the server's answer, which holds at most 15 bytes each.
  SetStoreLocale(texts[3].substr(0, STORE_CODE_TEXT_SIZE - 1).c_str(), texts[4].substr(0, STORE_CODE_TEXT_SIZE - 1).c_str());
  FormatStoreBundleKey(3, texts[5].c_str());
  g_platform = texts[6];

  ClearMissionEndFlag();
  AnalyticsGameStarted();
  AnalyticsClientDevice();
  AnalyticsLevelUp(static_cast<int32_t>(size));
  AnalyticsNewPlayer();
  AnalyticsMissionStarted();
  AnalyticsMissionFailed(texts[1].c_str());
  MsgIapResponse answer;
  answer.orderId = size;
  answer.items.push_back(ServerPair{3, 1});
  AnalyticsTransaction(answer);
  AnalyticsGameEnded();

  check(AnalyticsCollectQueueCount() == 8);
  for (int32_t i = 0; i < AnalyticsCollectQueueCount(); ++i) {
    size_t length = 0;
    const char* text = AnalyticsCollectEventAt(i, &length);
    rapidjson::Document doc;
    check(!doc.Parse(text, length).HasParseError());
    check(doc.IsObject() && doc.HasMember("eventName") && doc["eventName"].IsString());
    check(doc.HasMember("eventParams") && doc["eventParams"].IsObject());
    const rapidjson::Value& params = doc["eventParams"];
    if (params.HasMember("terminationReason"))
      check(std::string(params["terminationReason"].GetString(), params["terminationReason"].GetStringLength()) ==
            texts[1]);
  }
  SendCollectBatch();  // no service is configured: the batch is dropped
  return 0;
}

}  // namespace

#ifdef VARNOK_FUZZ_ONLY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return analyticsEventsFuzzOne(data, size); }
#else
#include <gtest/gtest.h>

#include "support/corpus_replay.h"

TEST(AnalyticsEventsFuzzCorpus, ReplaysWithoutAFault) {
  EXPECT_GT(testsupport::replayCorpus("game_online_analytics_events", analyticsEventsFuzzOne), 0);
  delete g_fakes;
  g_fakes = nullptr;
  gBootTables.rewards[0].name = nullptr;
  WorldDestroy();
  GameResetAll();
  QxCrtStop();
  harness::unbindFromFiles(g_folder);
}
#endif
