// Outside bytes as what the game server sends: the first byte chooses how many bytes each read
// delivers (1 to 64), the rest is fed through the link's read step and dispatch exactly as a live
// connection delivers it, with a callback on every id that reads the message again. Lengths are
// checked before anything is allocated, reads stay inside the message, and a reset ends the run.
// LinkReceiveFuzzOne is the libFuzzer entry when built by hand with clang and VARNOK_FUZZ_ONLY;
// here its corpus, tests/fuzz/corpus/game_online_link_receive, replays as an ordinary test.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "frame/game_reset.h"
#include "fuzz_runtime.h"
#include "online/server_link.h"
#include "online/server_messages.h"

namespace {

using onlinefuzz::bindOnce;
using onlinefuzz::check;

struct Feed {
  const uint8_t* data;
  size_t size;
  size_t at;
  size_t step;
};

int fromFeed(uint8_t* buffer, int size, void* context) {
  Feed& feed = *static_cast<Feed*>(context);
  check(size > 0);
  if (feed.at >= feed.size) return GAME_SERVER_SOURCE_NOTHING;
  size_t n = feed.size - feed.at;
  if (n > feed.step) n = feed.step;
  if (n > static_cast<size_t>(size)) n = static_cast<size_t>(size);
  std::memcpy(buffer, feed.data + feed.at, n);
  feed.at += n;
  return static_cast<int>(n);
}

void readAgain(int32_t, BitStream* reader) {
  check(reader->GetPosition() == 0);
  MsgIapResponse answer;
  ReadServerMessage(*reader, answer);
  check(reader->GetPosition() <= uint64_t{reader->CapacityBytes()} * 8);
}

int linkReceiveFuzzOne(const uint8_t* data, size_t size) {
  bindOnce();
  if (size == 0) return 0;
  GameResetAll();
  harness::g_settings["ZYR/GameServerMaxMessage"] = "65536";
  StartGameServerLink();
  for (int32_t id : {8, 15, 16, 19, 26, 32, 259, 515}) AddMessageCallback(id, readAgain);
  Feed feed{data + 1, size - 1, 0, static_cast<size_t>(1 + data[0] % 64)};
  // Every read takes at least one byte, so this ends; a reset ends it sooner.
  for (size_t steps = 0; feed.at < feed.size && steps <= feed.size + 1; ++steps) {
    GameServerReceiveStep(fromFeed, &feed);
    if (GetGameServerLinkState() == LINK_RESET) break;
  }
  GameResetAll();
  return 0;
}

}  // namespace

#ifdef VARNOK_FUZZ_ONLY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return linkReceiveFuzzOne(data, size); }
#else
#include <gtest/gtest.h>

#include "support/corpus_replay.h"

TEST(LinkReceiveFuzzCorpus, ReplaysWithoutAFault) {
  EXPECT_GT(testsupport::replayCorpus("game_online_link_receive", linkReceiveFuzzOne), 0);
  onlinefuzz::unbind();
}
#endif
