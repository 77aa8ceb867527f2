// Outside bytes as the datagrams a LAN presence socket receives: each is a sender byte, a length
// byte and that many bytes (cut at the input's end), from the address 10.0.0.<sender>. However
// they come, the peer table holds each sender once, never more than its bound, and answers each
// new peer once; nothing is kept past the input. The socket is a fake that hands the input out, so
// the session's reading is what is tested. LanPresenceFuzzOne is the libFuzzer entry when built by
// hand with clang and VARNOK_FUZZ_ONLY; here its corpus, tests/fuzz/corpus/game_multiplayer_lan_presence,
// replays as an ordinary test.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>

#include "harness.h"
#include "multiplayer/session.h"
#include "qxcrt/bind.h"
#include "support/test_table.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

struct Datagrams {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t at = 0;
  int sends = 0;
};
Datagrams g_in;

zyrSocket socketCreate(int32_t, int32_t) { return 7; }
int32_t socketBind(zyrSocket, const zyrInetAddress*, int32_t) { return 0; }
int32_t socketClose(zyrSocket) { return 0; }
int32_t socketSendTo(zyrSocket, const void*, uint32_t length, int32_t, const zyrInetAddress*) {
  ++g_in.sends;
  return static_cast<int32_t>(length);
}
int32_t socketRecvFrom(zyrSocket, void* buffer, uint32_t size, int32_t, zyrInetAddress* from) {
  if (g_in.at + 2 > g_in.size) return -1;
  const uint8_t sender = g_in.data[g_in.at];
  size_t length = g_in.data[g_in.at + 1];
  g_in.at += 2;
  if (length > g_in.size - g_in.at) length = g_in.size - g_in.at;
  const size_t taken = length < size ? length : size;
  std::memcpy(buffer, g_in.data + g_in.at, taken);
  g_in.at += length;
  std::memset(from, 0, sizeof *from);
  from->address = 0x0000000Au | static_cast<uint32_t>(sender) << 24;
  return static_cast<int32_t>(taken);
}

bool g_bound = false;
testsupport::TestTable* g_table = nullptr;

int lanPresenceFuzzOne(const uint8_t* data, size_t size) {
  if (!g_bound) {
    harness::resetModule();
    g_table = new testsupport::TestTable(harness::fakeTable());
    g_table->set("zyrSocketCreate", &socketCreate);
    g_table->set("zyrSocketBind", &socketBind);
    g_table->set("zyrSocketClose", &socketClose);
    g_table->set("zyrSocketSendTo", &socketSendTo);
    g_table->set("zyrSocketRecvFrom", &socketRecvFrom);
    check(QxAppBindLoaderTable(g_table->table()) == nullptr);
    g_bound = true;
  }
  harness::g_settings["ZYR/LanPresenceAddress"] = "127.0.0.1:4170";
  SessionReset();
  g_in = {data, size, 0, 0};
  LanBroadcast();
  check(g_in.sends == 1);
  std::set<uint8_t> senders;
  size_t datagrams = 0;
  for (size_t at = 0; at + 2 <= size; at += 2 + data[at + 1], ++datagrams) senders.insert(data[at]);
  // A frame reads a bounded number of datagrams and ends at a known sender; every frame reads one.
  size_t frames = 0;
  while (g_in.at + 2 <= size) {
    PollLanPresence();
    check(++frames <= datagrams);
  }
  const size_t expected = senders.size() < kLanPeersMax ? senders.size() : kLanPeersMax;
  check(LanPeerCount() == expected);
  check(g_in.sends == 1 + static_cast<int>(expected));
  SessionReset();
  return 0;
}

}  // namespace

#ifdef VARNOK_FUZZ_ONLY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return lanPresenceFuzzOne(data, size); }
#else
#include <gtest/gtest.h>

#include "support/corpus_replay.h"

TEST(LanPresenceFuzzCorpus, ReplaysWithoutAFault) {
  EXPECT_GT(testsupport::replayCorpus("game_multiplayer_lan_presence", lanPresenceFuzzOne), 0);
  SessionReset();
  harness::resetModule();
  delete g_table;
  g_table = nullptr;
  g_bound = false;
}
#endif
