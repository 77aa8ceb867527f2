// Outside tables as room events, over a small living world: the first bytes choose the kind key,
// the verb and its type, the payload's type and the sender, the rest is the payload. Nothing read
// may pass the payload's end, no value out of range may reach the world, and the world's pools stay
// sound. Its corpus, tests/fuzz/corpus/game_multiplayer_net_events, replays here as an ordinary
// test, followed by a run of seeded random tables; LLVMFuzzerTestOneInput is the libFuzzer entry
// (tools/fuzz.sh builds it), on the same world made once.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "frame/world.h"
#include "net_world.h"
#include "support/corpus_replay.h"
#include "support/fixture_fuzz_run.h"
#include "support/living_world.h"

namespace {

const wchar_t* const kKinds[] = {L"WhiteBoard", L"Peep", L"House", L"Land", L"Veg", L"GodPower", L"event", L"other"};
const wchar_t* const kVerbs[] = {L"create",     L"update", L"destroy", L"deconstruct", L"healthUpdate", L"RequestConv",
                                 L"EnemyEnter", L"DamageHouse", L"attack", L"use",     L"string",       L"int",
                                 L"float",      L"Clock",  L"PlayerGameState", L"Keepalive"};

int netEventsFuzzOne(const uint8_t* data, size_t size) {
  if (size < 4 || size > 4096) return 0;
  const uint8_t pick = data[0], verb = data[1], shape = data[2];
  const int32_t sender = data[3] % 4;  // 0 and 3 never joined, 1 is the local player
  const uint8_t* payload = data + 4;
  const size_t payloadSize = size - 4;
  room::Hashtable t;
  const wchar_t* kind = kKinds[pick % 8];
  const wchar_t* verbText = kVerbs[verb % 16];
  if (shape & 1) t.put(kind, room::Value(static_cast<int32_t>(verb)));
  else t.put(kind, room::Value(verbText));
  switch ((shape >> 1) & 3) {
    case 0: t.put(L"payload", room::Value(payload, payloadSize)); break;
    case 1: t.put(L"payload", room::Value(L"text")); break;
    case 2: break;
    default: t.put(L"payload", room::Value(static_cast<double>(payloadSize))); break;
  }
  if (shape & 8) t.put(L"key", room::Value(verbText));
  if (shape & 16) t.put(L"value", payloadSize >= 4 ? room::Value(static_cast<int32_t>(payload[0] | payload[1] << 8))
                                                   : room::Value(L"v"));
  if (shape & 32) t.put(L"mysessiontime", room::Value(static_cast<double>(payloadSize) * 1e300));
  if (shape & 64) t.put(L"event", room::Value(verbText));
  OnNetworkEvent(sender == 0 ? 2 : sender, t, 100);
  if (G) {
    if (G->followers.HasLoop() || G->swamps.HasLoop()) std::abort();
    for (FollowerAgent* a = G->followers.First(); a; a = G->followers.Next(a))
      if (!(a->body.position[0] >= 0.0f && a->body.position[0] < 1024.0f) || a->allegiance < 0 ||
          a->allegiance >= kNetAllegianceMax || a->netOwner < 0 || a->netOwner >= kNetAllegianceMax)
        std::abort();
  }
  return 0;
}

class NetEventsFuzz : public testsupport::LivingWorldTest {
 protected:
  void SetUp() override {
    SessionReset();
    SetLocalPlayerNr(1);
    StartSession();
    AddPlayer(1, "host");
    AddPlayer(2, "guest");
    SetMultiplayerGameRunning(true);
  }
  void TearDown() override { SessionReset(); }
};

TEST_F(NetEventsFuzz, CorpusAndRandomTablesReplayWithoutAFault) {
  EXPECT_GT(testsupport::replayCorpus("game_multiplayer_net_events", netEventsFuzzOne), 0);
  std::srand(97);
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 3000; ++i) {
    bytes.resize(4 + static_cast<size_t>(std::rand() % 96));
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(std::rand());
    netEventsFuzzOne(bytes.data(), bytes.size());
  }
}

}  // namespace

#ifdef VARNOK_FUZZ_ONLY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  testsupport::FixtureFuzzRun<NetEventsFuzz>::ForNextInput();
  return netEventsFuzzOne(data, size);
}
#endif
