// Outside text as "keyboard.txt" lines: the bytes (cut at a zero byte) go through the line handler
// five times, with the loader's key names. Nothing may be read or written outside the line and the
// binding table, an action never holds more than its four bindings, and a line changes the
// bindings of no action but the one it names.
// KeyBindingsFuzzOne is the libFuzzer entry when built by hand with clang and VARNOK_FUZZ_ONLY;
// here its corpus, tests/fuzz/corpus/game_frame_key_bindings, replays as an ordinary test.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "frame/game_reset.h"
#include "input/keyboard_state.h"
#include "frame/keyboard.h"
#include "fuzz_on_files.h"

namespace {

testsupport::TempFolder* g_folder = nullptr;

void check(bool ok) {
  if (!ok) std::abort();
}

void bindOnce() {
  if (g_folder) return;
  g_folder = harness::bindOnFiles([](testsupport::TestTable& table) { loaderside::addKeyNameEntry(table); });
  QxCrtStart();
}

std::string bindingText(int32_t action, int32_t slot) {
  char text[128];
  FormatKeyBinding(action, text, slot);
  return text;
}

int keyBindingsFuzzOne(const uint8_t* data, size_t size) {
  bindOnce();
  GameResetAll();
  const std::string line(reinterpret_cast<const char*>(data), size);
  int32_t named = -1;  // the one action the line may change, once it has changed one
  std::string before[KEY_ACTION_NAMED_COUNT];
  for (int round = 0; round < 5; ++round) {
    for (int32_t a = 0; a < KEY_ACTION_NAMED_COUNT; ++a) before[a] = bindingText(a, 0) + bindingText(a, 3);
    OnKeyboardFileLine(round, line.c_str());
    int32_t changed = -1;
    for (int32_t a = 0; a < KEY_ACTION_NAMED_COUNT; ++a) {
      if (bindingText(a, 0) + bindingText(a, 3) == before[a]) continue;
      check(changed < 0);  // one action at most
      changed = a;
    }
    if (named < 0) named = changed;
    check(changed < 0 || changed == named);
    check(bindingText(KEY_ACTION_NAMED_COUNT, 0).empty());  // nothing spills past the named actions
  }
  return 0;
}

}  // namespace

#ifdef VARNOK_FUZZ_ONLY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return keyBindingsFuzzOne(data, size); }
#else
#include <gtest/gtest.h>

#include "support/corpus_replay.h"

TEST(KeyBindingsFuzzCorpus, ReplaysWithoutAFault) {
  EXPECT_GT(testsupport::replayCorpus("game_frame_key_bindings", keyBindingsFuzzOne), 0);
  GameResetAll();
  QxCrtStop();
  harness::unbindFromFiles(g_folder);
}
#endif
