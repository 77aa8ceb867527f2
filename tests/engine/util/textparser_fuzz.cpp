// Outside text through the tokenizer: every reader over one memory text, buffers cut short, and
// lists read into small destinations. Nothing may read past the text or write past a buffer, and
// every token comes back terminated. TextParserFuzzOne is the libFuzzer entry's body
// (tools/fuzz.sh engine_util_textparser SECONDS); here its corpus, tests/fuzz/corpus/engine_util_textparser,
// replays as an ordinary test.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "util/textparser.h"
#include "util/utf.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

int TextParserFuzzOne(const uint8_t* data, size_t size) {
  // The first byte picks buffer sizes; the rest is the text (zero-terminated copy).
  const uint8_t pick = size ? data[0] : 0;
  std::vector<char> text(data + (size ? 1 : 0), data + size);
  text.push_back(0);
  CQxTextParser parser;
  check(parser.PushMemory(text.data()));
  const size_t small = 1 + (pick & 7);
  for (int round = 0; round < 64 && parser.Top()->cursor[0]; ++round) {
    std::vector<char> buffer(small + 1, '\x55');
    switch ((pick >> 3) + round) {
      case 0: parser.ReadString(buffer.data(), small); break;
      case 1: parser.ReadBlock(buffer.data(), small); break;
      case 2: parser.PeekString(buffer.data(), small); break;
      default: {
        switch (round % 6) {
          case 0: parser.ReadString(buffer.data(), small); break;
          case 1: parser.ReadBlock(buffer.data(), small); break;
          case 2: {
            // Three elements of the widest type; the guard after them must survive.
            uint32_t words[4] = {0, 0, 0, 0x55555555};
            check(parser.ReadIntArray(words, pick % 6, 3) <= 3);
            check(words[3] == 0x55555555);
            buffer[0] = 0;
            break;
          }
          case 3: {
            float floats[3] = {0, 0, 7.0f};
            check(parser.ReadFloatArray(floats, 2) <= 2);
            check(floats[2] == 7.0f);
            buffer[0] = 0;
            break;
          }
          case 4: {
            int value = 0;
            parser.ReadInt(&value);
            buffer[0] = 0;
            break;
          }
          default: parser.PeekString(buffer.data(), small); break;
        }
      }
    }
    check(std::memchr(buffer.data(), 0, small) != nullptr);
    check(buffer[small] == '\x55');
  }
  // The same bytes through the UTF converters, sized exactly and one short.
  const int units = QxUtf8ToUtf16(text.data(), static_cast<int>(text.size() - 1), nullptr, 0);
  check(units >= 0 && units <= static_cast<int>(text.size()));
  std::vector<uint16_t> wide(units + 1, 0x5555);
  check(QxUtf8ToUtf16(text.data(), static_cast<int>(text.size() - 1), wide.data(), units) == units);
  check(wide[units] == 0x5555);
  if (units > 0)
    check(QxUtf8ToUtf16(text.data(), static_cast<int>(text.size() - 1), wide.data(), units - 1) == -1);
  const int bytes = QxUtf16ToUtf8(wide.data(), units, nullptr, 0);
  std::vector<char> narrow(bytes + 1, '\x55');
  check(QxUtf16ToUtf8(wide.data(), units, narrow.data(), bytes) == bytes);
  check(narrow[bytes] == '\x55');
  return 0;
}

#ifdef VARNOK_FUZZ_ONLY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return TextParserFuzzOne(data, size);
}
#else
#include <gtest/gtest.h>

#include "support/corpus_replay.h"

TEST(TextParserFuzzCorpus, ReplaysWithoutAFault) {
  EXPECT_GT(testsupport::replayCorpus("engine_util_textparser", TextParserFuzzOne), 0);
}
#endif
