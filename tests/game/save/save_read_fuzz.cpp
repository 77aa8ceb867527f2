// Outside bytes as "state.bin": the reader must hand each loader exactly the data of one record of
// the input (the record's own name and length right before it) and nothing it did not read, must
// keep a file it cannot load aside unchanged, and must neither fault nor run past a buffer under
// the sanitizers.
// SaveReadFuzzOne is the libFuzzer entry when built by hand with clang and VARNOK_FUZZ_ONLY; here
// its corpus, tests/fuzz/corpus/game_save_read (saves written by the game, whole and damaged),
// replays as an ordinary test.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "frame/game_reset.h"
#include "fuzz_on_files.h"
#include "save/save_file.h"

namespace {

testsupport::TempFolder* g_folder = nullptr;
std::string g_input;

void check(bool ok) {
  if (!ok) std::abort();
}

const char* const kFuzzNames[] = {"alpha", "bulk", "counter", "x"};

// The data must sit in the input right after a record head of this length that names this loader,
// or any name when the input holds a list of records: a file whose digest vouches for its list
// loads each record under the name the list says was written.
template <int N>
void fuzzLoader(int32_t length, const uint8_t* data) {
  check(length >= 0);
  const char* name = kFuzzNames[N];
  const size_t nameBytes = std::strlen(name) + 1;
  const auto size = static_cast<size_t>(length);
  const bool listed = g_input.find(SAVE_RECORD_LIST_CHUNK) != std::string::npos;
  bool found = false;
  for (size_t at = SAVE_RECORD_HEAD_BYTES; at + size <= g_input.size() && !found; ++at) {
    const auto* head = reinterpret_cast<const uint8_t*>(g_input.data() + at - SAVE_RECORD_HEAD_BYTES);
    const uint32_t stored = static_cast<uint32_t>(head[60]) | static_cast<uint32_t>(head[61]) << 8 |
                            static_cast<uint32_t>(head[62]) << 16 | static_cast<uint32_t>(head[63]) << 24;
    found = stored == static_cast<uint32_t>(length) && (listed || std::memcmp(head, name, nameBytes) == 0) &&
            std::memcmp(g_input.data() + at, data, size) == 0;
  }
  check(found);
}

void bindOnce() {
  if (g_folder) return;
  g_folder = harness::bindOnFiles();
  QxCrtStart();
  GameResetAll();
  check(RegisterChunkLoader("alpha", fuzzLoader<0>) && RegisterChunkLoader("bulk", fuzzLoader<1>) &&
        RegisterChunkLoader("counter", fuzzLoader<2>) && RegisterChunkLoader("x", fuzzLoader<3>));
}

int saveReadFuzzOne(const uint8_t* data, size_t size) {
  bindOnce();
  g_input.assign(reinterpret_cast<const char*>(data), size);
  const std::filesystem::path folder = g_folder->path();
  for (const char* name : {SAVE_FILE_PREVIOUS, SAVE_FILE_READY, "state.damaged1.bin"})
    std::filesystem::remove(folder / name);
  std::ofstream(folder / SAVE_FILE_CURRENT, std::ios::binary | std::ios::trunc) << g_input;
  ReadSaveFile();
  // Reading changes no file it reads: one it cannot load is only kept aside, whole.
  const bool keptAside = !std::filesystem::exists(folder / SAVE_FILE_CURRENT);
  std::ifstream in(folder / (keptAside ? "state.damaged1.bin" : SAVE_FILE_CURRENT), std::ios::binary);
  check(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()) == g_input);
  return 0;
}

}  // namespace

#ifdef VARNOK_FUZZ_ONLY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return saveReadFuzzOne(data, size); }
#else
#include <gtest/gtest.h>

#include "support/corpus_replay.h"

TEST(SaveReadFuzzCorpus, ReplaysWithoutAFault) {
  EXPECT_GT(testsupport::replayCorpus("game_save_read", saveReadFuzzOne), 0);
  GameResetAll();
  QxCrtStop();
  harness::unbindFromFiles(g_folder);
}
#endif
