// Outside bytes as typed text: the first byte chooses the entry kind (1 to 5) or, with its top bit,
// hands the rest to the debug command line as one line; otherwise every following byte is a key of
// the character queue, except that bytes 0xF0 to 0xFF stand for the edit characters and for pending
// key codes with no character waiting. The text must stay terminated inside its buffer, at most 200
// characters (it starts shorter), with the cursor inside it. Its corpus,
// tests/fuzz/corpus/game_multiplayer_text_entry, replays here as an ordinary test, followed by a run
// of seeded random inputs; LLVMFuzzerTestOneInput is the libFuzzer entry (tools/fuzz.sh builds
// it), on the same world made once.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frame/boot_data.h"
#include "frame/game_log.h"
#include "frame/frame_state.h"
#include "frame/world.h"
#include "gui/menu_state.h"
#include "hub_world.h"
#include "multiplayer/text_entry.h"
#include "support/corpus_replay.h"
#include "support/fixture_fuzz_run.h"
#include "support/test_world.h"

namespace {

hubtest::DeviceScope* g_scope = nullptr;
// The largest buffer an entry edits: the debug line, which tunable completion may fill.
constexpr size_t kBufferBytes = DEBUG_COMMAND_MAX;
// Guard bytes around the entry's buffer show a write past it.
constexpr size_t kGuard = 32;
constexpr uint8_t kGuardByte = 0xA5;

const uint16_t kSpecials[] = {KEY_CHAR_LEFT,   KEY_CHAR_RIGHT, KEY_CHAR_UP, KEY_CHAR_DOWN, KEY_CHAR_BACKSPACE,
                              KEY_CHAR_DELETE, KEY_CHAR_DELETE_ALT, KEY_CHAR_ESCAPE_CODE, KEY_CHAR_ESCAPE,
                              KEY_CHAR_TAB,    '\n',           '\r'};
const int32_t kPendingKeys[] = {9, 206, 11, 207, 10, 204, 12, 205, 3, 123, 1, 77};

int textEntryFuzzOne(const uint8_t* data, size_t size) {
  if (size < 1 || size > 2048) return 0;
  if (data[0] & 0x80) {
    const std::string line(reinterpret_cast<const char*>(data + 1), size - 1);
    HandleDebugCommandLine(line.c_str());
    return 0;
  }
  std::vector<uint8_t> memory(kGuard + kBufferBytes + kGuard, kGuardByte);
  char* buffer = reinterpret_cast<char*>(memory.data() + kGuard);
  std::memset(buffer, 0, kBufferBytes);
  const int32_t kind = 1 + data[0] % 5;
  BeginTextEntry(buffer, kind);
  for (size_t i = 1; i < size && IsKeyboardEntryActive(); ++i) {
    const uint8_t b = data[i];
    if (b >= 0xF0 && b < 0xF0 + std::size(kSpecials)) {
      g_scope->devices.chars.push_back(kSpecials[b - 0xF0]);
    } else if (b >= 0xFC) {
      gMenu.lastKey = kPendingKeys[(b - 0xFC + i) % std::size(kPendingKeys)];
    } else {
      g_scope->devices.chars.push_back(b);
    }
    UpdateTextEntry();
    if (gMenu.entryBuffer == buffer) {
      const size_t length = strnlen(buffer, kBufferBytes);
      if (length >= kBufferBytes || length > static_cast<size_t>(TEXT_ENTRY_MAX)) std::abort();
      if (gMenu.cursor < 0 || gMenu.cursor > static_cast<int32_t>(length)) std::abort();
    }
  }
  if (IsKeyboardEntryActive()) CommitTextEntry(true);
  UpdateTextEntry();
  g_scope->devices.chars.clear();
  for (size_t g = 0; g < kGuard; ++g)
    if (memory[g] != kGuardByte || memory[kGuard + kBufferBytes + g] != kGuardByte) std::abort();
  return 0;
}

class TextEntryFuzz : public testsupport::GameTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WorldCreate());
    ASSERT_TRUE(LogOpen(static_cast<uint64_t>(world().utcMs() / 1000)));
    g_scope = &scope_;
  }
  void TearDown() override {
    g_scope = nullptr;
    LogClose();
    WorldDestroy();
  }
  hubtest::DeviceScope scope_;
};

TEST_F(TextEntryFuzz, CorpusAndRandomKeysReplayWithoutAFault) {
  EXPECT_GT(testsupport::replayCorpus("game_multiplayer_text_entry", textEntryFuzzOne), 0);
  std::srand(98);
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 2000; ++i) {
    bytes.resize(1 + static_cast<size_t>(std::rand() % 300));
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(std::rand());
    textEntryFuzzOne(bytes.data(), bytes.size());
  }
}

}  // namespace

#ifdef VARNOK_FUZZ_ONLY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  testsupport::FixtureFuzzRun<TextEntryFuzz>::ForNextInput();
  return textEntryFuzzOne(data, size);
}
#endif
