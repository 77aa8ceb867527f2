// Outside bytes as one of the five GUI text files the boot reads: the first byte picks the file
// (disclaimer, second disclaimer, warning, quote of the day, survey), the rest is its text. The
// three texts stay terminated inside their buffers and hold no more than the file gave; each
// stored quote line is a terminated copy no longer than a line may be; nothing is kept past the
// input. GuiTextFilesFuzzOne is the libFuzzer entry when built by hand with clang and
// VARNOK_FUZZ_ONLY; here its corpus, tests/fuzz/corpus/game_frame_gui_text_files, replays as an
// ordinary test.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "frame/boot_data.h"
#include "frame/config_files.h"
#include "frame/data_tables.h"
#include "frame/game_reset.h"
#include "fuzz_on_files.h"

namespace {

testsupport::TempFolder* g_folder = nullptr;

void check(bool ok) {
  if (!ok) std::abort();
}

struct TextFile {
  const char* name;
  ConfigLineHandler handler;
};
const TextFile kFiles[] = {{"GUI/disclaimer.txt", &AppendDisclaimerLine},
                           {"GUI/disclaimer2.txt", &AppendDisclaimer2Line},
                           {"GUI/warning.txt", &AppendWarningLine},
                           {"GUI/qotd.txt", &StoreQuoteLine},
                           {"GUI/qotdAdvanced.txt", &StoreAdvancedQuoteLine}};
constexpr size_t kFileCount = sizeof kFiles / sizeof kFiles[0];

void checkText(const char* text, size_t given) {
  const void* end = std::memchr(text, 0, TEXT_FILE_SIZE);
  check(end != nullptr);
  check(std::strlen(text) <= given);
}

void checkQuotes(char* const* slots) {
  for (int i = 0; i < QUOTE_LINES; ++i)
    if (slots[i]) check(std::strlen(slots[i]) <= CONFIG_LINE_MAX + 1);
}

int guiTextFilesFuzzOne(const uint8_t* data, size_t size) {
  if (!g_folder) {
    g_folder = harness::bindOnFiles();
    QxCrtStart();
    GameResetAll();
  }
  if (size == 0) return 0;
  const TextFile& file = kFiles[data[0] % kFileCount];
  const size_t given = size - 1;
  g_folder->write(std::string("BalanceFiles/Desktop/") + file.name,
                  std::string(reinterpret_cast<const char*>(data + 1), given));
  std::memset(gBootTables.disclaimerText, 0, TEXT_FILE_SIZE);
  std::memset(gBootTables.disclaimer2Text, 0, TEXT_FILE_SIZE);
  std::memset(gBootTables.warningText, 0, TEXT_FILE_SIZE);
  LoadDesktopFile(file.name, file.handler);
  checkText(gBootTables.disclaimerText, given);
  checkText(gBootTables.disclaimer2Text, given);
  checkText(gBootTables.warningText, given);
  checkQuotes(gBootTables.quoteLines);
  checkQuotes(gBootTables.advancedQuoteLines);
  // The quote copies are kept blocks, and the file device's spy keeps the mode of every open:
  // both forgotten with the input.
  for (int i = 0; i < QUOTE_LINES; ++i) gBootTables.quoteLines[i] = gBootTables.advancedQuoteLines[i] = nullptr;
  FreeKeptBlocks();
  loaderside::openModes().clear();
  return 0;
}

}  // namespace

#ifdef VARNOK_FUZZ_ONLY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return guiTextFilesFuzzOne(data, size); }
#else
#include <gtest/gtest.h>

#include "support/corpus_replay.h"

TEST(GuiTextFilesFuzzCorpus, ReplaysWithoutAFault) {
  EXPECT_GT(testsupport::replayCorpus("game_frame_gui_text_files", guiTextFilesFuzzOne), 0);
  GameResetAll();
  QxCrtStop();
  harness::unbindFromFiles(g_folder);
}
#endif
