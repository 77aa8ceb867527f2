// Outside bytes as a server message body, read as every message class. A read never passes the end
// of the body or of a field's buffer; a message that reads cleanly writes out again, and reads back
// to the same bytes.
// ServerMessagesFuzzOne is the libFuzzer entry when built by hand with clang and VARNOK_FUZZ_ONLY;
// here its corpus, tests/fuzz/corpus/game_online_server_messages, replays as an ordinary test.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_runtime.h"
#include "online/server_messages.h"

namespace {

using onlinefuzz::bindOnce;
using onlinefuzz::check;

template <typename M>
std::vector<uint8_t> encode(M& m) {
  std::vector<uint8_t> buffer(static_cast<size_t>(BitStream::GetByteCount(CountServerMessageBits(m))) + 1, 0);
  BitStream w(buffer.data(), static_cast<uint32_t>(buffer.size()));
  check(WriteServerMessage(w, m));
  buffer.resize(w.GetByteCount());
  return buffer;
}

template <typename M>
void readAs(const uint8_t* data, size_t size) {
  BitStream r(data, static_cast<uint32_t>(size));
  M m;
  if (!ReadServerMessage(r, m)) return;
  check(r.GetPosition() <= size * 8);
  const std::vector<uint8_t> once = encode(m);
  BitStream again(once.data(), static_cast<uint32_t>(once.size()));
  M back;
  check(ReadServerMessage(again, back));
  check(encode(back) == once);
}

int serverMessagesFuzzOne(const uint8_t* data, size_t size) {
  bindOnce();
  if (size > 1 << 20) return 0;
  readAs<MsgUserState>(data, size);
  readAs<MsgRejoinShard>(data, size);
  readAs<MsgAssetHashRequest>(data, size);
  readAs<MsgAssetHashAnswer>(data, size);
  readAs<MsgAssetGet>(data, size);
  readAs<MsgAssetData>(data, size);
  readAs<MsgKick>(data, size);
  readAs<MsgIapRequest>(data, size);
  readAs<MsgIapResponse>(data, size);
  readAs<MsgTransactionAuthRequest>(data, size);
  readAs<MsgTransactionAuthResponse>(data, size);
  readAs<MsgSteamTicket>(data, size);
  readAs<MsgSteamInfoRequest>(data, size);
  readAs<MsgSteamInfoAnswer>(data, size);
  readAs<MsgLoginResponse>(data, size);
  readAs<MsgGoodbye>(data, size);
  readAs<MsgLoginV2>(data, size);
  readAs<MsgAssetHashList>(data, size);
  readAs<MsgCoreSettings>(data, size);
  PeekServerMessageId(data, static_cast<uint32_t>(size));
  return 0;
}

}  // namespace

#ifdef VARNOK_FUZZ_ONLY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return serverMessagesFuzzOne(data, size); }
#else
#include <gtest/gtest.h>

#include "support/corpus_replay.h"

TEST(ServerMessagesFuzzCorpus, ReplaysWithoutAFault) {
  EXPECT_GT(testsupport::replayCorpus("game_online_server_messages", serverMessagesFuzzOne), 0);
  onlinefuzz::unbind();
}
#endif
